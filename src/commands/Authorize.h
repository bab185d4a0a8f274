#pragma once
// The log-in form and the authorization prompt. The same form serves Login (the password is
// proven to the device and remembered) and Authorize (a password for one command's credential
// block: nothing is sent and the device's own record is not changed).

#include "commands/Form.h"
#include "inventory/DeviceRecord.h"
#include "resources/UserPrompt.h"

#include <optional>
#include <string>

namespace commands {

struct LoginFormState {
    enum class Mode { Login, Authorize };
    Mode mode = Mode::Login;
    std::string device;   // the model name, "   IP:" and the dotted address
    std::string userName; // shown, never edited
    std::string password; // masked, starts empty
    bool applyToAll = false;
    bool applyToAllEnabled = false; // more than one row is selected
    static constexpr int kUserNameField = 0;
    static constexpr int kPasswordField = 1;
};

// The form for `device`, in `mode`, with `selectedCount` rows selected.
LoginFormState LoginFormFor(const inventory::DeviceRecord& device, LoginFormState::Mode mode,
                            int selectedCount);

// The OK rule of the form: a user name and a password shorter than 20 characters each, else the
// message and the form stays.
OkVerdict LoginOkRule(const LoginFormState& state, const inventory::DeviceRecord& device,
                      res::UserPrompt& prompt);

// The authorization prompt: the form in Authorize mode on a copy of `device`. On OK the copy
// holds the typed password (and the unchanged user name); nothing on Cancel.
std::optional<inventory::DeviceRecord> AuthorizePrompt(const inventory::DeviceRecord& device,
                                                       int selectedCount, res::UserPrompt& prompt,
                                                       Form<LoginFormState>& form);

} // namespace commands
