// portelle-cli login: proves the password to every device named by --ip, as Login with "Apply
// for all selected devices" does in the window.

#include "cli/AuthRun.h"
#include "cli/Command.h"

namespace cli {
namespace {

class LoginCommand final : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* verb =
            app.add_subcommand("login", "log in to devices (one line per device; exit 0 only "
                                        "when every device accepted)");
        AddAuthFlags(verb, flags_);
        return verb;
    }

    int Run(std::ostream& out, std::ostream& err) override {
        return RunAuth(
            flags_,
            [](commands::Fleet& fleet, res::UserPrompt& prompt, const std::string& password,
               const commands::AuthOptions& options, commands::AuthReport& report) {
                commands::ScriptedForm<commands::LoginFormState> form(
                    [&](commands::LoginFormState& state) {
                        state.password = password;
                        state.applyToAll = state.applyToAllEnabled;
                    });
                return commands::Login(fleet, prompt, form, options, &report);
            },
            out, err);
    }

private:
    AuthFlags flags_;
};

} // namespace

std::unique_ptr<Command> MakeLoginCommand() {
    return std::make_unique<LoginCommand>();
}

} // namespace cli
