/*
 * Toggles locating on the focused device: when off, it sends one locate frame and stamps the
 * record with the clock's time; when on, it resets the stamp to kNotLocating without sending;
 * either way the row is redrawn.
 */
#include "commands/LocateCommand.h"

#include "commands/DeviceCommands.h"

namespace commands {

CommandResult Locate(Fleet& fleet) {
    const auto slot = FocusedSlot(fleet);
    auto& engine = fleet.engine();
    if (!slot || !engine.HasEndpoint()) {
        return Completion::NotAvailable;
    }
    inventory::CommandBracket bracket(engine);
    inventory::DeviceRecord& record = fleet.table().at(*slot);
    if (record.Locating()) {
        record.locateSince = inventory::kNotLocating;
    } else {
        engine.SendLocate(record);
        record.locateSince = engine.clock().Now();
    }
    RedrawSlot(fleet, *slot);
    return Completion::Done;
}

} // namespace commands
