#pragma once
// What the one-shot device commands share: the focused and selected devices as table slots, the
// credentials of a record copy, and the write-back of the few fields a command may change on the
// live record (each followed by a redraw of its row).

#include "commands/Fleet.h"
#include "protocol/DeviceCommands.h"

#include <optional>
#include <vector>

namespace commands {

// The table slot of a list row, or nothing outside the list.
std::optional<int> SlotOfRow(Fleet& fleet, int row);
// The focused device's slot, or nothing.
std::optional<int> FocusedSlot(Fleet& fleet);
// The selected rows' slots in list order.
std::vector<int> SelectedSlots(Fleet& fleet);

// The credential block's text parts, from a record.
protocol::Credentials CredentialsOf(const inventory::DeviceRecord& record);

// The live record is told to be dropped at the next search unless the device answers again
// (it restarts or changes its address).
void MarkForExpiry(Fleet& fleet, int slot);
// The row of `slot` shows its record's marks again.
void RedrawSlot(Fleet& fleet, int slot);

} // namespace commands
