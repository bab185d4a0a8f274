// The log-in form's rule and the authorization prompt, with a scripted form.

#include "commands/Authorize.h"

#include <gtest/gtest.h>

namespace {

using commands::LoginFormState;
using commands::ScriptedForm;

// Builds the one record these tests share: model QS7616, user admin, stored password "stored",
// address 10.77.16.5. The expected device line, the user name message and the untouched password
// below are all built from these values.
inventory::DeviceRecord Device() {
    inventory::DeviceRecord device{};
    platform::SetFieldText(device.modelName, "QS7616");
    platform::SetFieldText(device.userName, "admin");
    platform::SetFieldText(device.password, "stored");
    device.ipAddress = platform::MakeIpv4(10, 77, 16, 5);
    return device;
}

// LoginFormFor joins the model and the dotted address into the device line, and leaves the
// password empty even though the record holds "stored". The third argument decides whether the
// apply-to-all box is enabled: 1 leaves it off and 2 turns it on.
TEST(Authorize, FormShowsTheDeviceAndItsUserName) {
    const auto form = commands::LoginFormFor(Device(), LoginFormState::Mode::Login, 1);
    EXPECT_EQ(form.device, "QS7616   IP:10.77.16.5");
    EXPECT_EQ(form.userName, "admin");
    EXPECT_EQ(form.password, "");
    EXPECT_FALSE(form.applyToAllEnabled);
    EXPECT_TRUE(commands::LoginFormFor(Device(), LoginFormState::Mode::Login, 2).applyToAllEnabled);
}

// The limit is 19 characters for each field: 19 is accepted, 20 is refused. A refusal returns the
// field to focus and shows exactly one message. The user name message names the model and the
// address from the record.
TEST(Authorize, OkRuleLimitsUserNameAndPasswordToNineteenCharacters) {
    struct Case {
        std::string userName;
        std::string password;
        int refusedField; // -1: accepted
        const char* message;
    };
    const Case cases[] = {
        {"admin", std::string(19, 'p'), -1, nullptr},
        {"admin", std::string(20, 'p'), LoginFormState::kPasswordField,
         "The characters of password is too long!"},
        {std::string(19, 'u'), "", -1, nullptr},
        {std::string(20, 'u'), "x", LoginFormState::kUserNameField,
         "The user name for QS7616 ( 10.77.16.5 ) is invalid!"},
    };
    // A new prompt and a new state for each case, so every case's messages are checked on their
    // own.
    for (const Case& c : cases) {
        res::ScriptedPrompt prompt;
        LoginFormState state;
        state.userName = c.userName;
        state.password = c.password;
        const auto verdict = commands::LoginOkRule(state, Device(), prompt);
        // The two values are streamed so a failure shows which case broke.
        EXPECT_EQ(verdict.accepted, c.refusedField < 0) << c.userName << "/" << c.password;
        if (c.refusedField >= 0) {
            EXPECT_EQ(verdict.focusField, c.refusedField);
            EXPECT_EQ(prompt.Texts(), std::vector<std::string>{c.message});
        } else {
            EXPECT_TRUE(prompt.shown.empty());
        }
    }
}

// AuthorizePrompt returns an optional record built from the device. The const original still reads
// "stored" afterwards, so the typed password lands only in the result. The form is shown once, in
// Authorize mode, and a count of 3 enables apply-to-all.
TEST(Authorize, PromptGivesACopyWithTheTypedPasswordAndChangesNothingElse) {
    const inventory::DeviceRecord device = Device();
    res::ScriptedPrompt prompt;
    // The callback plays the user: it types the password into the state the form shows.
    ScriptedForm<LoginFormState> form([](LoginFormState& state) { state.password = "typed"; });
    const auto copy = commands::AuthorizePrompt(device, 3, prompt, form);
    ASSERT_TRUE(copy);
    EXPECT_EQ(platform::FieldText(copy->password), "typed");
    EXPECT_EQ(platform::FieldText(copy->userName), "admin");
    EXPECT_EQ(platform::FieldText(device.password), "stored");
    ASSERT_EQ(form.shown.size(), 1u);
    EXPECT_EQ(form.shown[0].mode, LoginFormState::Mode::Authorize);
    EXPECT_TRUE(form.shown[0].applyToAllEnabled);

    // A refused OK followed by Cancel gives nothing.
    ScriptedForm<LoginFormState> cancelled(std::vector<LoginFormState>{
        {LoginFormState::Mode::Authorize, "", "admin", std::string(25, 'x'), false, false}});
    // The only scripted state has a 25-character password, so OK is refused with the password
    // message. No state is left after that, the form ends as cancelled, and the result is empty.
    // The prompt holds nothing but that one refusal.
    EXPECT_FALSE(commands::AuthorizePrompt(device, 1, prompt, cancelled));
    EXPECT_EQ(prompt.Texts(), std::vector<std::string>{"The characters of password is too long!"});
}

} // namespace
