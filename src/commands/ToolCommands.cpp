/*
 * Runs the network shortcuts on the device of the focused row. Each shortcut finds the device
 * through the focused row and its table slot, then hands a command line to the launcher, and
 * console programs run inside a terminal program. The browser and Telnet commands first run the
 * reachability steps inside an engine command bracket. The browser command also probes the web
 * port before it opens the page. A launch failure or a missing program is shown through the prompt
 * and returned as a failure, and a missing focused device gives NotAvailable.
 */
#include "commands/ToolCommands.h"

#include "commands/Auth.h"
#include "commands/DeviceCommands.h"
#include "resources/StringTable.h"

#include <algorithm>

namespace commands {

namespace {

// Empty when no row is focused or when the focused row has no table slot. Otherwise it holds the
// table's record at that slot, as a value owned by the optional.
std::optional<inventory::DeviceRecord> FocusedDevice(Fleet& fleet) {
    const int row = FocusedRow(fleet);
    if (row < 0) {
        return std::nullopt;
    }
    const auto slot = SlotOfRow(fleet, row);
    if (!slot) {
        return std::nullopt;
    }
    return fleet.table().at(*slot);
}

// Starts `argv`; a failure is told to the user and returned.
CommandResult Start(const tools::Launcher& launcher, const std::vector<std::string>& argv,
                    res::UserPrompt& prompt) {
    const auto started = launcher.start(argv);
    if (!started) {
        prompt.Message(
            res::Format(res::kLaunchFailed, argv[0].c_str(), started.failure().detail.c_str()),
            res::Icon::Warning, res::Buttons::Ok);
        // The failure is both shown to the user and returned, so the caller's result carries the
        // launcher's detail as well.
        return started.failure();
    }
    return Completion::Done;
}

// A console program in the terminal; without a terminal, the message naming what to install.
CommandResult StartInTerminal(const tools::Launcher& launcher, std::vector<std::string> program,
                              res::UserPrompt& prompt) {
    const auto terminal = tools::TerminalProgram(launcher);
    if (!terminal) {
        // A program started through sh is named ping in the message, so the user is told the tool
        // itself and not the shell that wraps it.
        const std::string what = program.front() == "sh" ? "ping" : program.front();
        prompt.Message(res::Format(res::kNoTerminal, what.c_str()), res::Icon::Warning,
                       res::Buttons::Ok);
        return platform::Fail(res::kNoTerminal, "no terminal program");
    }
    return Start(launcher, tools::InTerminal(*terminal, std::move(program)), prompt);
}

bool Reachable(Fleet& fleet, const inventory::DeviceRecord& device, res::UserPrompt& prompt) {
    // With no reachability helper the device counts as reachable and no steps are run.
    auto* reach = fleet.reachability();
    return reach == nullptr ||
           tools::RunReachabilitySteps(*reach, device, fleet.targets().mode, prompt);
}

} // namespace

// Both conditions must hold. Example: focused 3 with selected {1,3} gives true, and focused 3 with
// selected {1,2} gives false. A focused value of -1 always gives false.
bool ToolsAvailable(const inventory::RowSelection& selection) {
    const auto& rows = selection.selected;
    return selection.focused >= 0 &&
           std::find(rows.begin(), rows.end(), selection.focused) != rows.end();
}

CommandResult Ping(Fleet& fleet, res::UserPrompt& prompt, const tools::Launcher& launcher) {
    const auto device = FocusedDevice(fleet);
    if (!device) {
        return Completion::NotAvailable;
    }
    return StartInTerminal(launcher, tools::PingProgram(device->ipAddress), prompt);
}

CommandResult ConfigByBrowser(Fleet& fleet, res::UserPrompt& prompt,
                              const tools::Launcher& launcher, const ToolOptions& options) {
    const auto device = FocusedDevice(fleet);
    if (!device) {
        return Completion::NotAvailable;
    }
    {
        // The inner block limits the bracket's lifetime to the reachability steps and the probe.
        // It is destroyed before the launcher runs, and also on the early Cancelled return.
        inventory::CommandBracket bracket(fleet.engine());
        if (!Reachable(fleet, *device, prompt)) {
            return Completion::Cancelled;
        }
        // When streamFor is empty, a null stream is passed.
        config::ConfigConnection probe(prompt, options.timing,
                                       options.streamFor ? options.streamFor() : nullptr);
        if (!probe.Connect(device->ipAddress, options.webPort)) {
            prompt.Message(res::Text(res::kNoWebFunction), res::Icon::Warning, res::Buttons::Ok);
        }
        // Close runs whether or not Connect succeeded, and a failed probe only adds the warning.
        probe.Close();
    }
    // The page is opened whatever the probe found.
    return Start(launcher, tools::BrowserCommand(device->ipAddress), prompt);
}

CommandResult ConfigByTelnet(Fleet& fleet, res::UserPrompt& prompt,
                             const tools::Launcher& launcher) {
    const auto device = FocusedDevice(fleet);
    if (!device) {
        return Completion::NotAvailable;
    }
    {
        // Only the reachability steps run inside the bracket, which ends before the client check
        // and the launch.
        inventory::CommandBracket bracket(fleet.engine());
        if (!Reachable(fleet, *device, prompt)) {
            return Completion::Cancelled;
        }
    }
    // The client is checked after reachability, so an unreachable device ends as Cancelled before
    // any missing-client message.
    if (!launcher.exists(tools::kTelnetProgram)) {
        prompt.Message(res::Text(res::kTelnetMissing), res::Icon::Warning, res::Buttons::Ok);
        return platform::Fail(res::kTelnetMissing, "no telnet client");
    }
    return StartInTerminal(launcher, tools::TelnetProgram(device->ipAddress), prompt);
}

CommandResult StartNetloom(Fleet& fleet, res::UserPrompt& prompt, const tools::Launcher& launcher,
                           const std::filesystem::path& directory) {
    // No focused device is needed. Only the directory and the fleet's options shape the command
    // line.
    return Start(launcher, tools::NetloomCommand(directory, fleet.options()), prompt);
}

} // namespace commands
