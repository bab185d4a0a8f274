#pragma once
// The texts of a device row: the list columns and the marks of the "Caution" column.

#include "inventory/DeviceRecord.h"

#include <array>
#include <string>
#include <string_view>

namespace inventory {

inline constexpr int kColumnCount = 8;

// Header texts of the list columns, in column order.
std::array<std::string_view, kColumnCount> ColumnHeaders();

// The marks in their fixed order: DHCP, duplicate IP, duplicate MAC, logged in, locating.
std::string CautionText(const DeviceRecord& record);

// Adds a two-character mark to a cell unless the cell holds it already; removes one.
void AddMark(std::string& cell, std::string_view mark);
void RemoveMark(std::string& cell, std::string_view mark);

// All cells of a row; `row` is the 0-based list position.
std::array<std::string, kColumnCount> RowTexts(const DeviceRecord& record, int row);

} // namespace inventory
