#pragma once
// What portelle-cli login and password share: the devices named by --ip are found by a search of
// those addresses (so their model names, categories and masks are the devices' own), selected in
// list order with the first focused, and the command runs over them as over the window's
// selection. One line per device is printed (JSON: [{"ip", "accepted", "message"}]).

#include "cli/Password.h"
#include "commands/Auth.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace cli {

struct AuthFlags {
    std::string ipList; // A[,B...]
    std::string format = "table";
    std::string settingsPath;
    double waitSeconds = 3.0; // how long the search may take at most
    PasswordFlags password;
    std::optional<std::string> pcAddress;
    int localPort = 55954;
    int remotePort = 55954;
    int tcpPort = 0;
    int timeBaseMs = 1000;
    int waitMs = 2000;
};

void AddAuthFlags(CLI::App* verb, AuthFlags& flags);

// Runs `command` over the devices with the password read from the flags. Exit code: 0 when every
// device accepted, 1 when one refused, failed or did not answer the search, 2 for bad input.
using AuthAction = std::function<commands::CommandResult(
    commands::Fleet&, res::UserPrompt&, const std::string& password, const commands::AuthOptions&,
    commands::AuthReport&)>;
int RunAuth(const AuthFlags& flags, const AuthAction& command, std::ostream& out,
            std::ostream& err);

} // namespace cli
