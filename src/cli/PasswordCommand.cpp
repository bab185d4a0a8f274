// portelle-cli password: changes the password of every device named by --ip. The devices are
// logged in first with the current password (PORTELLE_PASSWORD or --password-file); the new one
// comes from PORTELLE_NEW_PASSWORD or --new-password-file.

#include "cli/AuthRun.h"
#include "cli/Command.h"

#include <iostream>

namespace cli {
namespace {

class PasswordCommand final : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* verb = app.add_subcommand(
            "password", "change the password of devices (exit 0 only when every device took it)");
        AddAuthFlags(verb, flags_);
        newPassword_.variable = "PORTELLE_NEW_PASSWORD";
        AddPasswordFlags(verb, newPassword_, "--new-password-file");
        return verb;
    }

    int Run(std::ostream& out, std::ostream& err) override {
        // The new password is read before any device is contacted, so an unreadable new-password
        // file stops the run with exit 2 first.
        const platform::Result<std::string> wanted = ReadPassword(newPassword_, std::cin, err);
        if (!wanted) {
            err << "portelle-cli: " << wanted.failure().detail << '\n';
            return 2;
        }
        const std::string newPassword = *wanted;
        bool badInput = false;
        // RunAuth calls the lambda with the fleet, prompt, current password and options. Its code
        // is the exit status unless the change was cancelled.
        const int code = RunAuth(
            flags_,
            [&](commands::Fleet& fleet, res::UserPrompt& prompt, const std::string& password,
                const commands::AuthOptions& options,
                commands::AuthReport& report) -> commands::CommandResult {
                // The session's log-in, as a user logs in before changing the password.
                commands::AuthReport logins;
                commands::ScriptedForm<commands::LoginFormState> login(
                    [&](commands::LoginFormState& state) {
                        state.password = password;
                        // Apply-to-all is ticked only when the form enables it.
                        state.applyToAll = state.applyToAllEnabled;
                    });
                commands::Login(fleet, prompt, login, options, &logins);
                // Only refused log-ins are copied into the report, which ChangePassword then adds
                // its own outcomes to.
                for (const auto& outcome : logins) {
                    if (!outcome.accepted) {
                        report.push_back(outcome);
                    }
                }
                commands::ScriptedForm<commands::PasswordFormState> form(
                    [&](commands::PasswordFormState& state) {
                        // The new and verified passwords are set to the same text.
                        state.newPassword = state.verifiedPassword = newPassword;
                        state.applyToAll = state.applyToAllEnabled;
                    });
                const auto result = commands::ChangePassword(fleet, prompt, form, options, &report);
                // A Cancelled completion of the change counts as bad input and turns the exit code
                // into 2.
                badInput = result && *result == commands::Completion::Cancelled;
                return result;
            },
            out, err);
        return badInput ? 2 : code;
    }

private:
    AuthFlags flags_;
    PasswordFlags newPassword_;
};

} // namespace

std::unique_ptr<Command> MakePasswordCommand() {
    return std::make_unique<PasswordCommand>();
}

} // namespace cli
