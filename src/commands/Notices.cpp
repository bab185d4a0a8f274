#include "commands/Notices.h"

#include "resources/StringTable.h"

namespace commands {

void ReportSaveFailure(const platform::Result<>& saved, res::UserPrompt& prompt) {
    if (saved) {
        return;
    }
    prompt.Message(res::Format(res::kSettingsNotSaved, saved.failure().detail.c_str()),
                   res::Icon::Warning, res::Buttons::Ok);
}

} // namespace commands
