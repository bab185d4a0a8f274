/*
 * Chooses the terminal and builds the argument vectors the shortcuts start. SystemLauncher binds a
 * Launcher to platform::Launch, the PATH lookup and the environment. TerminalProgram uses only a
 * Launcher's exists and variable. InTerminal wraps a console program such as PingProgram or
 * TelnetProgram in the chosen terminal.
 */
#include "tools/NetworkTools.h"

#include "platform/Launch.h"
#include "resources/StringTable.h"

#include <cstdlib>

namespace tools {

Launcher SystemLauncher() {
    Launcher launcher;
    launcher.start = [](const std::vector<std::string>& argv) { return platform::Launch(argv); };
    launcher.exists = [](std::string_view name) { return platform::FindProgram(name).has_value(); };
    // An unset variable gives nothing. A set but empty one gives an empty string, which
    // TerminalProgram passes over.
    launcher.variable = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    };
    return launcher;
}

std::optional<std::string> TerminalProgram(const Launcher& launcher) {
    // A TERMINAL value naming a program that is not found falls through to x-terminal-emulator.
    if (const auto chosen = launcher.variable("TERMINAL"); chosen && !chosen->empty()) {
        if (launcher.exists(*chosen)) {
            return *chosen;
        }
    }
    if (launcher.exists("x-terminal-emulator")) {
        return std::string("x-terminal-emulator");
    }
    return std::nullopt;
}

std::vector<std::string> InTerminal(const std::string& terminal, std::vector<std::string> program) {
    std::vector<std::string> argv{terminal, "-e"};
    argv.insert(argv.end(), std::make_move_iterator(program.begin()),
                std::make_move_iterator(program.end()));
    return argv;
}

// "ping" fills $0, so the address and the prompt land in $1 and $2. read then holds the window
// open until Enter.
std::vector<std::string> PingProgram(platform::Ipv4 device) {
    // $1 the address, $2 the prompt: both arguments, neither part of the script.
    return {"sh",
            "-c",
            "ping -c 4 -- \"$1\"; printf '\\n%s' \"$2\"; read -r _",
            "ping",
            platform::FormatIpv4(device),
            std::string(res::Text(res::kPressEnter))};
}

std::vector<std::string> TelnetProgram(platform::Ipv4 device) {
    return {kTelnetProgram, platform::FormatIpv4(device)};
}

std::vector<std::string> BrowserCommand(platform::Ipv4 device) {
    return {kUrlOpener, "http://" + platform::FormatIpv4(device)};
}

std::vector<std::string> NetloomCommand(const std::filesystem::path& directory,
                                        const inventory::Options& options) {
    std::vector<std::string> argv{(directory / "netloom").string()};
    // With nicSelection 0 or an empty bind address, the viewer starts with no argument at all.
    if (options.nicSelection != 0 && !options.nicBindIp.empty()) {
        argv.push_back(options.nicBindIp);
    }
    return argv;
}

} // namespace tools
