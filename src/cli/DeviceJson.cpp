/*
 * Renders DeviceRecords as JSON objects and as an aligned text table. TableToJson and PrintTable
 * both walk the table in display order through ItemAt(position, ascending), so the row numbers
 * match what the window lists. DumpJson serialises without failing on device bytes that are not
 * valid UTF-8.
 */
#include "cli/DeviceJson.h"

#include "inventory/DeviceText.h"

#include <algorithm>
#include <vector>

namespace cli {

using inventory::DeviceRecord;
using inventory::FieldText;
using platform::FormatIpv4;

nlohmann::json RecordToJson(const DeviceRecord& record, int row) {
    nlohmann::json extras = nlohmann::json::array();
    // addressCount counts the main address plus extras, and at most two extras are emitted. A
    // count of 3 or more gives extraAddresses[0] and [1]. A count of 0 or 1 gives an empty array.
    for (std::int32_t i = 1; i < record.addressCount && i <= 2; ++i) {
        extras.push_back(FormatIpv4(record.extraAddresses[static_cast<std::size_t>(i - 1)]));
    }
    return {
        {"row", std::to_string(row + 1)},
        {"caution", inventory::CautionText(record)},
        {"modelName", std::string(FieldText(record.modelName))},
        {"ipAddress", FormatIpv4(record.ipAddress)},
        {"macAddress", platform::FormatMac(record.macAddress)},
        {"kernelMajor", record.kernelMajor},
        {"kernelMinor", record.kernelMinor},
        {"apInfo", std::string(FieldText(record.apInfo))},
        {"gateway", FormatIpv4(record.gateway)},
        {"netmask", FormatIpv4(record.netmask)},
        {"portStatus", std::string(FieldText(record.portStatus))},
        {"portOption", record.portOption},
        {"dupIp", record.dupIp},
        {"dupMac", record.dupMac},
        {"missedSearches", record.missedSearches},
        {"userName", std::string(FieldText(record.userName))},
        {"password", std::string(FieldText(record.password))},
        {"loggedIn", record.loggedIn},
        {"locateSince",
         record.Locating() ? static_cast<std::int64_t>(record.locateSince) : std::int64_t{-1}},
        {"dhcp", record.dhcp},
        {"hostName", std::string(FieldText(record.hostName))},
        {"manual", record.manual},
        {"addressCount", record.addressCount},
        {"extraAddresses", extras},
        {"modelCategory", record.modelCategory},
        {"reserved89", record.reserved89},
    };
}

nlohmann::json TableToJson(const inventory::DeviceTable& table, bool ascending) {
    nlohmann::json rows = nlohmann::json::array();
    for (int position = 0; position < table.count(); ++position) {
        // The same position is used for lookup and numbering, so "row" follows display order
        // rather than storage order.
        rows.push_back(RecordToJson(*table.ItemAt(position, ascending), position));
    }
    return rows;
}

// Each column starts at its header's width and grows to its widest cell. Every column but the last
// is padded to that width and followed by two spaces. Example: widths [5, 3] with cells "ab" and
// "x" give "ab     x".
void PrintTable(std::ostream& out, const inventory::DeviceTable& table, bool ascending) {
    const auto headers = inventory::ColumnHeaders();
    std::vector<std::array<std::string, inventory::kColumnCount>> rows;
    std::array<std::size_t, inventory::kColumnCount> widths{};
    for (std::size_t c = 0; c < headers.size(); ++c) {
        widths[c] = headers[c].size();
    }
    for (int position = 0; position < table.count(); ++position) {
        rows.push_back(inventory::RowTexts(*table.ItemAt(position, ascending), position));
        for (std::size_t c = 0; c < widths.size(); ++c) {
            widths[c] = std::max(widths[c], rows.back()[c].size());
        }
    }
    auto line = [&](auto cell) {
        std::string text;
        for (std::size_t c = 0; c < widths.size(); ++c) {
            std::string value(cell(c));
            if (c + 1 < widths.size()) {
                value.resize(widths[c], ' ');
                value += "  ";
            }
            text += value;
        }
        // Trailing spaces are trimmed so that a line whose last cells are empty does not end in
        // padding.
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        out << text << '\n';
    };
    line([&](std::size_t c) { return headers[c]; });
    for (const auto& row : rows) {
        line([&](std::size_t c) { return std::string_view(row[c]); });
    }
}

std::string DumpJson(const nlohmann::json& value, bool pretty) {
    // An indent of 2 or -1 chooses pretty or compact output. ensure_ascii false writes UTF-8
    // characters as they are, and `replace` substitutes invalid sequences instead of throwing.
    return value.dump(pretty ? 2 : -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace cli
