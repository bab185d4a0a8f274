#pragma once
// The shortcuts' programs: which terminal a console program runs in, and the argument vector of
// ping, Telnet, the browser and the topology viewer. Every vector is handed to the program as it
// stands; device data is never part of a shell command text.

#include "inventory/Options.h"
#include "platform/Address.h"
#include "platform/Result.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

// How the shortcuts reach the system; tests give their own.
struct Launcher {
    std::function<platform::Result<>(const std::vector<std::string>&)> start;
    std::function<bool(std::string_view)> exists;                    // found on PATH
    std::function<std::optional<std::string>(const char*)> variable; // the environment
};
Launcher SystemLauncher();

// The terminal a console program runs in: $TERMINAL when it names a program that is found, else
// x-terminal-emulator when found; nothing otherwise.
std::optional<std::string> TerminalProgram(const Launcher& launcher);
// "<terminal> -e <program> <arguments...>": the calling convention of xterm that every
// x-terminal-emulator keeps.
std::vector<std::string> InTerminal(const std::string& terminal, std::vector<std::string> program);

// Four echo requests to the device, then a wait for Enter before the window closes. The address
// is an argument of the fixed script, never part of its text.
std::vector<std::string> PingProgram(platform::Ipv4 device);
std::vector<std::string> TelnetProgram(platform::Ipv4 device);
inline constexpr char kTelnetProgram[] = "telnet";
// The device's web page through the desktop's URL handler.
inline constexpr char kUrlOpener[] = "xdg-open";
std::vector<std::string> BrowserCommand(platform::Ipv4 device);
// The topology viewer from `directory`, with the bound adapter's address when one is chosen.
std::vector<std::string> NetloomCommand(const std::filesystem::path& directory,
                                        const inventory::Options& options);

} // namespace tools
