#pragma once
// The redirector of this system, portelle-redirector, reached over its local socket
// (RedirectorProtocol.h). OpenRedirector() in Redirector.h opens it with the defaults below.

#include "vcom/Redirector.h"
#include "vcom/RedirectorProtocol.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vcom {

struct RedirectorClientOptions {
    std::filesystem::path socketPath = RedirectorSocketPath();
    // The program started when no redirector answers; empty: do not start one.
    std::filesystem::path program;
    // How long a started redirector gets to open its socket.
    std::chrono::milliseconds startWait{3000};
};

// The installed portelle-redirector: $PORTELLE_REDIRECTOR when set, else beside the executable,
// then in the installed program folder. Empty when none is found.
std::filesystem::path FindRedirectorProgram();

// Connects to the redirector, starting it (`program serve --detached`) when none answers.
platform::Result<std::unique_ptr<Redirector>>
OpenRedirectorAt(const RedirectorClientOptions& options);

// Makes `port.name` a redirector port (when it is not one yet) and gives it the settings of
// `port` one at a time: server mode (`connect`) with its remote host and port, else client mode
// (`listen`) with its listen port, else neither; then the restore flag. The first refusal ends
// it, and what was set before stays.
platform::Result<void> ConfigurePort(Redirector& redirector, const RedirectorPort& port);

// The redirector's own view beyond the Redirector operations: the ports with their link state
// and counters, for the status view and the port monitor.
platform::Result<std::vector<PortStatus>> ReadRedirectorStatus(RedirectorConnection& connection);

} // namespace vcom
