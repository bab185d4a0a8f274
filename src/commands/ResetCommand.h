#pragma once
// Reset (32800) and the reset request that other commands send after they changed a device.

#include "commands/Authorize.h"
#include "commands/Command.h"
#include "commands/Fleet.h"
#include "commands/Form.h"
#include "resources/UserPrompt.h"

namespace commands {

// The reset request for the device at `slot`, built from `copy` (its address, MAC and
// credentials). A copy that is not logged in is authorized first (Cancel: nothing is sent). The
// live record is marked to expire unless the device answers again. NotAvailable without an
// endpoint.
CommandResult SendReset(Fleet& fleet, int slot, inventory::DeviceRecord copy,
                        res::UserPrompt& prompt, Form<LoginFormState>& login);

// The command: the authorization form always (with "Apply for all selected devices" when several
// rows are selected), the restart message, then the reset of the focused device and, when asked,
// of every other selected one: a logged-in device with its own stored credentials, the others
// with the typed ones.
CommandResult Reset(Fleet& fleet, res::UserPrompt& prompt, Form<LoginFormState>& login);

} // namespace commands
