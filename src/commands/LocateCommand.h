#pragma once
// Locate (32799): a toggle on the focused device. Switching on sends one locate frame and marks
// the row with "< "; the engine's tick repeats the frame every 3 s while the mark stands.
// Switching off sends nothing: the device stops when the repeats stop.

#include "commands/Command.h"
#include "commands/Fleet.h"

namespace commands {

CommandResult Locate(Fleet& fleet);

} // namespace commands
