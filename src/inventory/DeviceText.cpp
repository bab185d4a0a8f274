/*
 * Builds the text cells of a list row, the column headers from the string table, and the caution
 * marks, which are joined into one cell in a fixed order and are never repeated.
 */
#include "inventory/DeviceText.h"

#include "inventory/DeviceRecord.h"
#include "resources/StringTable.h"

namespace inventory {

std::array<std::string_view, kColumnCount> ColumnHeaders() {
    return {res::Text(res::kColumnNo),         res::Text(res::kColumnCaution),
            res::Text(res::kColumnModel),      res::Text(res::kColumnIpAddress),
            res::Text(res::kColumnMacAddress), res::Text(res::kColumnHostName),
            res::Text(res::kColumnKernel),     res::Text(res::kColumnApInformation)};
}

void AddMark(std::string& cell, std::string_view mark) {
    // Checking with find first means a mark already present is not appended twice.
    if (cell.find(mark) == std::string::npos) {
        cell += mark;
    }
}

void RemoveMark(std::string& cell, std::string_view mark) {
    // Only the first occurrence is erased; a cell without the mark is left unchanged.
    if (const auto at = cell.find(mark); at != std::string::npos) {
        cell.erase(at, mark.size());
    }
}

std::string CautionText(const DeviceRecord& record) {
    std::string cell;
    if (record.dhcp != 0) {
        AddMark(cell, res::Text(res::kMarkDhcp));
    }
    if (record.dupIp != 0) {
        AddMark(cell, res::Text(res::kMarkDupIp));
    }
    if (record.dupMac != 0) {
        AddMark(cell, res::Text(res::kMarkDupMac));
    }
    if (record.loggedIn != 0) {
        AddMark(cell, res::Text(res::kMarkLoggedIn));
    }
    if (record.Locating()) {
        AddMark(cell, res::Text(res::kMarkLocating));
    }
    return cell;
}

std::array<std::string, kColumnCount> RowTexts(const DeviceRecord& record, int row) {
    // The number column is 1-based, so list position 0 shows "1".
    return {std::to_string(row + 1),
            CautionText(record),
            std::string(FieldText(record.modelName)),
            AddressText(record),
            MacText(record),
            std::string(FieldText(record.hostName)),
            KernelText(record),
            std::string(FieldText(record.apInfo))};
}

} // namespace inventory
