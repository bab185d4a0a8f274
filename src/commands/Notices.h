#pragma once
// Messages the commands share.

#include "platform/Result.h"
#include "resources/UserPrompt.h"

namespace commands {

// A settings file that could not be written: the user learns which file, why, and that the
// previous settings were kept. Nothing is shown for a success.
void ReportSaveFailure(const platform::Result<>& saved, res::UserPrompt& prompt);

} // namespace commands
