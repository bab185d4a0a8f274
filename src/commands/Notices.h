#pragma once
// Messages the commands share.

#include "inventory/DeviceRecord.h"
#include "platform/Result.h"
#include "resources/UserPrompt.h"

#include <string>

namespace commands {

// A catalogue text about one device, filled with its model name ("%s") and the four octets of
// its address ("%d.%d.%d.%d"), in that order.
std::string DeviceMessage(int textId, const inventory::DeviceRecord& device);

// A settings file that could not be written: the user learns which file, why, and that the
// previous settings were kept. Nothing is shown for a success.
void ReportSaveFailure(const platform::Result<>& saved, res::UserPrompt& prompt);

} // namespace commands
