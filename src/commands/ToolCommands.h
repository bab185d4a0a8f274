#pragma once
// The network shortcuts: Ping (32821), Config by browser (32806), Config by Telnet (32822) on the
// focused device, and the topology viewer (32826).

#include "commands/Command.h"
#include "commands/Fleet.h"
#include "config/ConfigConnection.h"
#include "resources/UserPrompt.h"
#include "tools/NetworkTools.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace commands {

struct ToolOptions {
    std::uint16_t webPort = 80;
    config::ConnectionTiming timing;
    // The stream of the web-port probe; empty = a TCP socket.
    std::function<std::unique_ptr<config::ConfigStream>()> streamFor;
};

// Whether the device shortcuts are offered: a row is focused and selected.
bool ToolsAvailable(const inventory::RowSelection& selection);

// A terminal running ping on the focused device (no terminal: a message naming what to install).
CommandResult Ping(Fleet& fleet, res::UserPrompt& prompt, const tools::Launcher& launcher);
// The reachability steps, the web-port probe (its messages, then 562 when it cannot connect),
// then the device's page in the desktop's browser in every case.
CommandResult ConfigByBrowser(Fleet& fleet, res::UserPrompt& prompt,
                              const tools::Launcher& launcher, const ToolOptions& options = {});
// The reachability steps, then a terminal running the Telnet client on the device (no client:
// message 567).
CommandResult ConfigByTelnet(Fleet& fleet, res::UserPrompt& prompt,
                             const tools::Launcher& launcher);
// The topology viewer from `directory`, with the bound adapter's address when one is chosen.
CommandResult StartNetloom(Fleet& fleet, res::UserPrompt& prompt, const tools::Launcher& launcher,
                           const std::filesystem::path& directory);

} // namespace commands
