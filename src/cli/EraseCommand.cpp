// portelle-cli erase: erase a device's file system. Refuses without --yes; then waits the 30 s
// the device needs, with progress on standard error when it is a terminal.

#include "commands/EraseCommand.h"
#include "cli/Command.h"
#include "cli/DeviceFleet.h"
#include "cli/Password.h"
#include "resources/StringTable.h"

#include <unistd.h>

#include <iostream>
#include <thread>

namespace cli {
namespace {

// The wait window on a terminal: the step text, until the wait may end.
class StreamWait final : public commands::EraseWaitView {
public:
    // show decides whether step text is written and wait whether Show blocks at all; the command
    // passes the terminal check for show and the negation of --no-wait for wait.
    StreamWait(std::ostream& err, bool show, bool wait) : err_(err), show_(show), wait_(wait) {}
    void Show(const commands::EraseWait& wait, const platform::TickClock& clock) override {
        // With waiting switched off, Show returns at once and writes nothing, not even the final
        // line.
        if (!wait_) {
            return;
        }
        // Starts at -1 so that the first pass writes the current step, unless StepAt itself
        // returns -1; after that the line is rewritten only when the step changes, not on every
        // 100 ms poll.
        int shown = -1;
        while (!wait.CanCloseAt(clock.Now())) {
            const int step = wait.StepAt(clock.Now());
            if (show_ && step != shown) {
                err_ << '\r' << res::Text(res::kErasingText) << ' '
                     << commands::EraseWait::StepText(step) << std::flush;
                shown = step;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Reached only once CanCloseAt is true: the text for kSteps plus a newline ends the line
        // that the carriage returns kept overwriting.
        if (show_) {
            err_ << '\r' << res::Text(res::kErasingText) << ' '
                 << commands::EraseWait::StepText(commands::EraseWait::kSteps) << '\n';
        }
    }

private:
    std::ostream& err_;
    bool show_;
    bool wait_;
};

class EraseCommand final : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* erase = app.add_subcommand(
            "erase", "erase a device's file system (only some models; may damage the device)");
        erase->add_option("--ip", ip_, "the device's IPv4 address")->required();
        erase->add_flag("--yes", yes_, "confirm: yes, erase the device's flash");
        erase->add_flag("--no-wait", noWait_, "do not wait the 30 s the erase takes")->group("");
        AddPasswordFlags(erase, password_);
        AddDeviceFleetFlags(erase, flags_);
        return erase;
    }

    int Run(std::ostream& out, std::ostream& err) override {
        (void)out;
        // The refusal comes before the address is parsed or any device is searched, and returns 2,
        // the bad-input status.
        if (!yes_) {
            err << res::Text(res::kEraseOnlySomeModels) << '\n'
                << "portelle-cli: erase needs --yes\n";
            return 2;
        }
        const auto address = platform::ParseIpv4(ip_);
        if (!address) {
            err << "portelle-cli: --ip is not a dotted IPv4 address: " << ip_ << '\n';
            return 2;
        }
        DeviceFleet devices(flags_, err);
        // Begin yields a status only when the run must stop there, and that status becomes the
        // exit code unchanged.
        if (const auto status = devices.Begin(ip_, {*address}, password_)) {
            return *status;
        }
        const std::string& password = devices.password();
        // The confirmation form is scripted with a single default-constructed state, which is the
        // one answer given when the form is asked.
        commands::ScriptedForm<commands::EraseConfirmState> confirm(
            std::vector<commands::EraseConfirmState>{{}});
        commands::ScriptedForm<commands::LoginFormState> login(
            [&](commands::LoginFormState& state) { state.password = password; });
        // isatty returns 1 only for a terminal, so a piped or redirected standard error gets no
        // step text while the wait itself still happens.
        StreamWait wait(err, ::isatty(STDERR_FILENO) == 1, !noWait_);
        const auto result =
            commands::EraseFlash(devices.fleet(), devices.prompt(), confirm, login, wait);
        if (!result) {
            err << "portelle-cli: " << result.failure().detail << '\n';
            return 1;
        }
        // A result that holds anything other than Done still exits 1.
        return *result == commands::Completion::Done ? 0 : 1;
    }

private:
    std::string ip_;
    bool yes_ = false;
    bool noWait_ = false;
    PasswordFlags password_;
    DeviceFleetFlags flags_;
};

} // namespace

std::unique_ptr<Command> MakeEraseCommand() {
    return std::make_unique<EraseCommand>();
}

} // namespace cli
