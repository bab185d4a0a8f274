#pragma once
// What a command function returns: how it ended, or the failure that stopped it.

#include "platform/Result.h"

namespace commands {

enum class Completion {
    Done,         // the command ran
    Cancelled,    // the user cancelled a form or a question
    NotAvailable, // the command is not offered now (disabled menu item); nothing happened
};

using CommandResult = platform::Result<Completion>;

} // namespace commands
