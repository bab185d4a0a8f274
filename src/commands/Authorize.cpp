/*
 * Builds the log-in form for both modes and checks its OK rule, which shows a message and moves
 * the focus to the field to fix. AuthorizePrompt runs that form on a copy of the device and
 * returns the copy with the typed credentials only when OK is accepted.
 */
#include "commands/Authorize.h"

#include "commands/Notices.h"
#include "resources/StringTable.h"

namespace commands {
namespace {

// The user name and password fields hold at most 19 characters.
constexpr std::size_t kCredentialLimit = 20;

} // namespace

LoginFormState LoginFormFor(const inventory::DeviceRecord& device, LoginFormState::Mode mode,
                            int selectedCount) {
    LoginFormState state;
    state.mode = mode;
    state.device = DeviceMessage(res::kDeviceAndAddress, device);
    // The user name comes from the record, and the password field is left empty.
    state.userName = std::string(platform::FieldText(device.userName));
    // The apply-to-all box is enabled only when more than one row is selected.
    state.applyToAllEnabled = selectedCount > 1;
    return state;
}

OkVerdict LoginOkRule(const LoginFormState& state, const inventory::DeviceRecord& device,
                      res::UserPrompt& prompt) {
    // The size test uses >=, so 19 characters is the longest accepted. The user name is checked
    // before the password.
    if (state.userName.size() >= kCredentialLimit) {
        prompt.Message(DeviceMessage(res::kUserNameInvalid, device), res::Icon::Warning,
                       res::Buttons::Ok);
        return OkVerdict::Refuse(LoginFormState::kUserNameField);
    }
    if (state.password.size() >= kCredentialLimit) {
        prompt.Message(res::Text(res::kPasswordTooLong), res::Icon::Warning, res::Buttons::Ok);
        return OkVerdict::Refuse(LoginFormState::kPasswordField);
    }
    return OkVerdict::Accept();
}

std::optional<inventory::DeviceRecord> AuthorizePrompt(const inventory::DeviceRecord& device,
                                                       int selectedCount, res::UserPrompt& prompt,
                                                       Form<LoginFormState>& form) {
    const LoginFormState start =
        LoginFormFor(device, LoginFormState::Mode::Authorize, selectedCount);
    std::optional<inventory::DeviceRecord> copy;
    // The copy is taken and filled only when the OK rule accepts, so a refused attempt leaves no
    // half-filled record.
    const bool ok = form.Run(start, [&](const LoginFormState& state) {
        const OkVerdict verdict = LoginOkRule(state, device, prompt);
        if (verdict.accepted) {
            copy = device;
            platform::SetFieldText(copy->userName, state.userName);
            platform::SetFieldText(copy->password, state.password);
        }
        return verdict;
    });
    if (!ok) {
        return std::nullopt;
    }
    return copy;
}

} // namespace commands
