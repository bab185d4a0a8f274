// portelle-cli parameter: put a parameter file on one device's FTP server, as the window's
// Download Parameter does (QS_Normal devices only).

#include "commands/ParameterCommand.h"
#include "cli/Command.h"
#include "cli/DeviceFleet.h"
#include "cli/DeviceJson.h"
#include "cli/Password.h"

#include <iostream>

namespace cli {
namespace {

class ParameterCommand final : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* verb = app.add_subcommand(
            "parameter", "download a parameter file to a device's FTP server (QS_Normal models)");
        verb->add_option("--ip", ip_, "the device's IPv4 address")->required();
        verb->add_option("--file", file_, "the parameter file; its name is kept on the device")
            ->required();
        verb->add_option("--user", user_,
                         "the device's FTP user name (default: the name the device record holds)");
        AddPasswordFlags(verb, password_);
        AddDeviceFleetFlags(verb, flags_);
        return verb;
    }

    int Run(std::ostream& out, std::ostream& err) override {
        // ReadAddressFlag reports its own errors to err. The verb then allows only one address.
        const auto addresses = ReadAddressFlag(ip_, err);
        if (!addresses) {
            return 2;
        }
        if (addresses->size() != 1) {
            err << "portelle-cli: parameter: --ip takes one address\n";
            return 2;
        }
        DeviceFleet devices(flags_, err);
        // Begin yields a status only when it stops the run, and that status becomes the exit code.
        if (const auto status = devices.Begin(ip_, *addresses, password_, true)) {
            return *status;
        }
        const std::string& password = devices.password();
        // The path is passed as given. --user replaces the state's user name only when set, while
        // the password always replaces the state's password.
        commands::ScriptedForm<commands::ParameterFormState> form(
            [&](commands::ParameterFormState& state) { state.path = file_; });
        commands::ScriptedForm<commands::FtpLoginFormState> login(
            [&](commands::FtpLoginFormState& state) {
                if (user_) {
                    state.userName = *user_;
                }
                state.password = password;
            });
        commands::ParameterFrontEnd frontEnd;
        commands::ParameterOutcome outcome;
        const auto result = commands::DownloadParameter(devices.fleet(), devices.prompt(), form,
                                                        login, frontEnd, &outcome);
        // A failure is reported first with exit 1, before the forms' verdicts are looked at.
        if (!result) {
            err << "portelle-cli: " << result.failure().detail << '\n';
            return 1;
        }
        // The last verdict of either form decides: a refusal of the parameter form or of the FTP
        // log-in form means bad input.
        const bool refusedInput = (!form.verdicts.empty() && !form.verdicts.back().accepted) ||
                                  (!login.verdicts.empty() && !login.verdicts.back().accepted);
        if (refusedInput) {
            return 2; // the form's message is on stderr
        }
        if (*result != commands::Completion::Done) {
            return 1;
        }
        // One row describes the device: result is 1 when the file was downloaded and 0 otherwise.
        // JSON prints the whole row, and text prints the address and message.
        nlohmann::json row;
        row["ip"] = platform::FormatIpv4((*addresses)[0]);
        row["result"] = outcome.downloaded ? 1 : 0;
        row["message"] = outcome.message;
        if (flags_.format == "json") {
            out << DumpJson(row) << '\n';
        } else {
            out << row["ip"].get<std::string>() << "  " << outcome.message << '\n';
        }
        // A run that completed without downloading still exits 1.
        return outcome.downloaded ? 0 : 1;
    }

private:
    std::string ip_;
    std::string file_;
    std::optional<std::string> user_;
    PasswordFlags password_;
    DeviceFleetFlags flags_;
};

} // namespace

std::unique_ptr<Command> MakeParameterCommand() {
    return std::make_unique<ParameterCommand>();
}

} // namespace cli
