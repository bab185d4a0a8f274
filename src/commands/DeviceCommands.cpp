/*
 * Turns list rows into table slots through the table's position mapping in the presenter's current
 * sort order. It also holds the small changes to a live record that the device commands share,
 * where a changed row is redrawn through the presenter.
 */
#include "commands/DeviceCommands.h"

#include <algorithm>

namespace commands {

// A row below zero or at or past the table's count gives nothing, so callers never index the table
// with a row that has no slot.
std::optional<int> SlotOfRow(Fleet& fleet, int row) {
    const auto& table = fleet.table();
    if (row < 0 || row >= table.count()) {
        return std::nullopt;
    }
    // Rows and slots map onto each other the same way in both directions.
    return table.PositionOf(row, fleet.presenter().ascending());
}

std::optional<int> FocusedSlot(Fleet& fleet) {
    return SlotOfRow(fleet, fleet.selection().focused);
}

std::vector<int> SelectedSlots(Fleet& fleet) {
    std::vector<int> rows = fleet.selection().selected;
    // Sorting the rows first gives the slots in list order. Rows without a slot are dropped, so
    // the result can be shorter than the selection.
    std::sort(rows.begin(), rows.end());
    std::vector<int> slots;
    for (const int row : rows) {
        if (const auto slot = SlotOfRow(fleet, row)) {
            slots.push_back(*slot);
        }
    }
    return slots;
}

protocol::Credentials CredentialsOf(const inventory::DeviceRecord& record) {
    return {platform::FieldText(record.userName), platform::FieldText(record.password)};
}

void MarkForExpiry(Fleet& fleet, int slot) {
    fleet.table().at(slot).missedSearches = 3;
}

void RedrawSlot(Fleet& fleet, int slot) {
    fleet.presenter().OnRecordRefreshed(slot);
}

} // namespace commands
