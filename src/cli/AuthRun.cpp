/*
 * Runs one authenticated command against devices named by address. RunAuth parses the --ip list
 * and the password, then builds a fleet over the settings store, with a StreamPrompt writing to
 * err and a BlockingQueue that carries engine messages. Find searches for exactly those addresses
 * until each one answers or --wait runs out. RunAuth then selects the matching list rows, hands
 * the fleet to the AuthAction and prints the report it fills. The order is fixed: the search must
 * finish before the selection is built, because the selection indexes presenter rows.
 */
#include "cli/AuthRun.h"

#include "cli/DeviceFleet.h"

#include "cli/DeviceJson.h"
#include "cli/SearchOptions.h"
#include "cli/SearchRun.h"
#include "cli/StreamPrompt.h"
#include "platform/HostAddress.h"
#include "platform/SettingsStore.h"
#include "resources/StringTable.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <sstream>

namespace cli {
namespace {

// An empty address list counts as all found.
bool AllFound(const inventory::DeviceTable& table, const std::vector<platform::Ipv4>& addresses) {
    return std::all_of(addresses.begin(), addresses.end(),
                       [&](platform::Ipv4 a) { return table.FindByAddress(a).has_value(); });
}

// The search of the addresses, until every one answered or the time is up.
bool Find(commands::Fleet& fleet, BlockingQueue& queue, const std::vector<platform::Ipv4>& wanted,
          const AuthFlags& flags, res::UserPrompt& prompt, std::ostream& err) {
    FlagSearch search;
    search.mode = inventory::SearchMode::ByIp;
    // Engaging the optional gives the search exactly these entries, each one enabled.
    search.ipEntries.emplace();
    for (const platform::Ipv4 address : wanted) {
        search.ipEntries->push_back({platform::FormatIpv4(address), true});
    }
    fleet.engine().SetSearchInterval(0);
    fleet.StartDiscovery(true, false);
    // Checked after StartDiscovery; if the port did not open, nothing is sent or waited for.
    if (!fleet.engine().endpoint().IsOpen()) {
        err << "portelle-cli: cannot open the management port (see PORTELLE_DEBUG=1)\n";
        return false;
    }
    const commands::CommandResult searched = RunFlagSearch(fleet, prompt, search);
    if (!searched) {
        err << searched.failure().detail << '\n';
        return false;
    }
    // The deadline is in milliseconds. For example, a --wait of 2.5 gives 2500 ms; the --wait
    // range of 0.1 to 60 keeps this well inside a long.
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<long>(flags.waitSeconds * 1000));
    while (std::chrono::steady_clock::now() < end && !AllFound(fleet.table(), wanted)) {
        // Each Pop waits at most 100 ms, or less near the deadline, so AllFound is rechecked at
        // least that often. Messages are handled by the engine on this thread, one at a time.
        if (const auto message = queue.Pop(
                std::min(end, std::chrono::steady_clock::now() + std::chrono::milliseconds(100)))) {
            fleet.engine().Handle(*message);
        }
    }
    // Reached on timeout too, and still returns true: addresses that never answered are reported
    // later by RunAuth.
    fleet.StopDiscovery();
    return true;
}

// JSON gives one object per outcome. The table form is tab-separated, with line breaks in a
// message turned into spaces so each device stays on one line.
void Print(std::ostream& out, const std::string& format, const commands::AuthReport& report) {
    if (format == "json") {
        nlohmann::json rows = nlohmann::json::array();
        for (const auto& outcome : report) {
            rows.push_back({{"ip", platform::FormatIpv4(outcome.device.ipAddress)},
                            {"accepted", outcome.accepted},
                            {"message", outcome.message}});
        }
        out << DumpJson(rows) << '\n';
        return;
    }
    for (const auto& outcome : report) {
        std::string message = outcome.message;
        std::replace(message.begin(), message.end(), '\n', ' ');
        out << platform::FormatIpv4(outcome.device.ipAddress) << '\t'
            << (outcome.accepted ? "accepted" : "failed") << '\t' << message << '\n';
    }
}

} // namespace

void AddAuthFlags(CLI::App* verb, AuthFlags& flags) {
    verb->add_option("--ip", flags.ipList, "the devices' IPv4 addresses, comma-separated")
        ->required();
    verb->add_option("--format", flags.format, "table or json")
        ->capture_default_str()
        ->check(CLI::IsMember({"table", "json"}));
    verb->add_option("--settings", flags.settingsPath,
                     "settings file (default: the per-user store); it is not written");
    verb->add_option("--wait", flags.waitSeconds, "seconds the search for the devices may take")
        ->capture_default_str()
        ->check(CLI::Range(0.1, 60.0));
    AddPasswordFlags(verb, flags.password);
    verb->add_option("--pc-address", flags.pcAddress,
                     "address the search names as the PC's (default: this host's own)");
    // The options in the empty group are hidden from help and exist for tests.
    verb->add_option("--port", flags.localPort, "local management port (tests)")->group("");
    verb->add_option("--remote-port", flags.remotePort, "device management port (tests)")
        ->group("");
    verb->add_option("--tcp-port", flags.tcpPort, "configuration TCP port (tests)")
        ->check(CLI::Range(1, 65535))
        ->group("");
    verb->add_option("--time-base-ms", flags.timeBaseMs, "connect time base (tests)")
        ->check(CLI::Range(1, 1000))
        ->group("");
    verb->add_option("--wait-ms", flags.waitMs, "one reply wait (tests)")
        ->check(CLI::Range(1, 2000))
        ->group("");
}

int RunAuth(const AuthFlags& flags, const AuthAction& command, std::ostream& out,
            std::ostream& err) {
    const auto wanted = ParseAddressList(flags.ipList);
    // A malformed list stops the run with status 2, before any password is read.
    if (!wanted) {
        err << "portelle-cli: --ip is not a comma-separated list of dotted IPv4 addresses: "
            << flags.ipList << '\n';
        return 2;
    }
    const platform::Result<std::string> password = ReadPassword(flags.password, std::cin, err);
    if (!password) {
        err << "portelle-cli: " << password.failure().detail << '\n';
        return 2;
    }
    platform::SettingsStore store =
        flags.settingsPath.empty()
            ? platform::SettingsStore::ForApplication(res::Text(res::kAppTitle))
            : platform::SettingsStore(flags.settingsPath);
    StreamPrompt prompt(err);
    inventory::EngineSettings settings;
    // A --pc-address that does not parse becomes 0 rather than an error.
    settings.pcAddress = flags.pcAddress ? platform::ParseIpv4(*flags.pcAddress).value_or(0)
                                         : platform::OwnHostAddress();
    settings.endpoint.localPort = static_cast<std::uint16_t>(flags.localPort);
    settings.endpoint.remotePort = static_cast<std::uint16_t>(flags.remotePort);
    BlockingQueue queue;
    platform::SystemTickClock clock;
    commands::Fleet fleet(store, prompt, queue, clock, settings);
    // Marked not persistent, in line with the --settings help that says the file is not written.
    fleet.SetPersistent(false);
    if (!Find(fleet, queue, *wanted, flags, prompt, err)) {
        return 1;
    }

    // The devices that answered, selected in list order; the first is the focused one.
    commands::AuthReport report;
    auto& selection = fleet.selection();
    // The selection is rebuilt from presenter rows in list order. Repeated addresses in --ip still
    // select their row only once.
    selection = {};
    for (int row = 0; row < fleet.presenter().rowCount(); ++row) {
        const platform::Ipv4 address = fleet.presenter().RecordAt(row)->ipAddress;
        if (std::find(wanted->begin(), wanted->end(), address) != wanted->end()) {
            selection.selected.push_back(row);
        }
    }
    // Missing devices are named on err, but the command still runs on the ones found; the exit
    // status stays 1.
    bool allFound = true;
    for (const platform::Ipv4 address : *wanted) {
        if (!fleet.table().FindByAddress(address)) {
            allFound = false;
            err << "portelle-cli: " << platform::FormatIpv4(address)
                << " did not answer the search\n";
        }
    }
    // With no device selected the command is not run, and the empty report leads to status 1.
    if (!selection.selected.empty()) {
        selection.focused = selection.selected.front();
        commands::AuthOptions options;
        options.port = static_cast<std::uint16_t>(flags.tcpPort);
        options.timing.timeBaseMs = static_cast<unsigned>(flags.timeBaseMs);
        options.timing.pollWaitMs = static_cast<unsigned>(flags.waitMs);
        const commands::CommandResult result = command(fleet, prompt, *password, options, report);
        if (!result) {
            err << "portelle-cli: " << result.failure().detail << '\n';
            return 1;
        }
        // When the command is not available, the partial report is still printed before returning
        // 1.
        if (*result == commands::Completion::NotAvailable) {
            err << "portelle-cli: the command is not available for "
                << platform::FormatIpv4(fleet.presenter().RecordAt(selection.focused)->ipAddress)
                << '\n';
            Print(out, flags.format, report);
            return 1;
        }
    }
    Print(out, flags.format, report);
    const bool allAccepted =
        std::all_of(report.begin(), report.end(), [](const auto& o) { return o.accepted; });
    // Status 0 needs every address found, every outcome accepted and at least one outcome. For
    // example, three addresses with two answering and both accepted give 1.
    return allFound && allAccepted && !report.empty() ? 0 : 1;
}

} // namespace cli
