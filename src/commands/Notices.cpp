/*
 * Formats device messages from a catalogue text with the model name and the four octets of the
 * address. It also turns a failed settings save into a warning carrying the failure detail; a
 * successful save shows nothing.
 */
#include "commands/Notices.h"

#include "resources/StringTable.h"

namespace commands {

std::string DeviceMessage(int textId, const inventory::DeviceRecord& device) {
    const auto octets = platform::Octets(device.ipAddress);
    const std::string model(platform::FieldText(device.modelName));
    return res::Format(textId, model.c_str(), octets[0], octets[1], octets[2], octets[3]);
}

void ReportSaveFailure(const platform::Result<>& saved, res::UserPrompt& prompt) {
    if (saved) {
        return;
    }
    prompt.Message(res::Format(res::kSettingsNotSaved, saved.failure().detail.c_str()),
                   res::Icon::Warning, res::Buttons::Ok);
}

} // namespace commands
