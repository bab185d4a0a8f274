#include "commands/Notices.h"

#include "resources/StringTable.h"

#include <string>

namespace commands {

void ReportSaveFailure(const platform::Result<>& saved, res::UserPrompt& prompt) {
    if (saved) {
        return;
    }
    std::string text(res::Text(res::kSettingsNotSaved));
    const auto at = text.find("%s");
    if (at != std::string::npos) {
        text.replace(at, 2, saved.failure().detail);
    }
    prompt.Message(text, res::Icon::Warning, res::Buttons::Ok);
}

} // namespace commands
