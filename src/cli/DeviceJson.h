#pragma once
// Machine-readable and plain-text views of the device table for portelle-cli. The JSON keys are
// the record's field names plus `row` and `caution`; scripts rely on them, so they stay stable.

#include "inventory/DeviceTable.h"

#include <nlohmann/json.hpp>

#include <ostream>

namespace cli {

nlohmann::json RecordToJson(const inventory::DeviceRecord& record, int row);

// One object per row, in display order.
nlohmann::json TableToJson(const inventory::DeviceTable& table, bool ascending);

// The list columns as an aligned text table.
void PrintTable(std::ostream& out, const inventory::DeviceTable& table, bool ascending);

// JSON text safe for any bytes the devices sent (invalid UTF-8 is replaced).
std::string DumpJson(const nlohmann::json& value, bool pretty = true);

} // namespace cli
