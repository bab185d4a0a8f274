/*
 * Builds a headless commands::Fleet from the verb's flags and drives its engine on the calling
 * thread by popping messages from queue_ and handling them. Bad addresses found in the constructor
 * are held in badInput_ rather than thrown, so that Begin reports them first with exit 2. A device
 * verb calls Begin, which reads the password and then runs FindAddresses. FindAddresses runs
 * Start, SearchByIp (then Search, which pumps for the wait time) and SelectAddresses, which writes
 * the fleet's selection. The search interval stays 0 except while WatchUntil runs.
 */
#include "cli/DeviceFleet.h"

#include "cli/DeviceJson.h"
#include "cli/SearchOptions.h"
#include "platform/HostAddress.h"
#include "resources/StringTable.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>

namespace cli {

// `--wait` is limited to 0.1..60 seconds and `--format` to table or json. The empty group hides
// both port options from --help. The local port may be 0, while the remote port must be at least
// 1.
void AddDeviceFleetFlags(CLI::App* verb, DeviceFleetFlags& flags) {
    verb->add_option("--bind", flags.bind, "local address of the management port");
    verb->add_option("--pc-address", flags.pcAddress,
                     "address the frames name as the PC's (default: this host's own)");
    verb->add_option("--wait", flags.waitSeconds, "seconds the search collects replies")
        ->capture_default_str()
        ->check(CLI::Range(0.1, 60.0));
    verb->add_option("--format", flags.format, "table or json")
        ->capture_default_str()
        ->check(CLI::IsMember({"table", "json"}));
    verb->add_option("--port", flags.localPort, "local management port (tests)")
        ->check(CLI::Range(0, 65535))
        ->group("");
    verb->add_option("--remote-port", flags.remotePort, "destination management port (tests)")
        ->check(CLI::Range(1, 65535))
        ->group("");
}

std::optional<std::vector<platform::Ipv4>> ParseAddressList(const std::string& text) {
    std::vector<platform::Ipv4> addresses;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        const auto address = platform::ParseIpv4(item);
        if (!address) {
            return std::nullopt;
        }
        addresses.push_back(*address);
    }
    if (addresses.empty()) {
        return std::nullopt;
    }
    return addresses;
}

// Returns the parse result unchanged; the only work added is the message on `err`.
std::optional<std::vector<platform::Ipv4>> ReadAddressFlag(const std::string& text,
                                                           std::ostream& err) {
    auto addresses = ParseAddressList(text);
    if (!addresses) {
        err << "portelle-cli: --ip is not a comma-separated list of addresses: " << text << '\n';
    }
    return addresses;
}

namespace {

constexpr std::string_view kApplicationTitle = res::Text(res::kAppTitle);

} // namespace

// A bad address does not stop construction: value_or(0) lets the fleet still be built, and the
// message waits in badInput_. --pc-address is checked after --bind, so when both are bad only the
// --pc-address message survives.
DeviceFleet::DeviceFleet(const DeviceFleetFlags& flags, std::ostream& err)
    : flags_(flags), err_(err), prompt_(err),
      store_(platform::SettingsStore::ForApplication(kApplicationTitle)) {
    inventory::EngineSettings settings;
    if (flags.bind) {
        const auto address = platform::ParseIpv4(*flags.bind);
        if (!address) {
            badInput_ = "portelle-cli: --bind is not a dotted IPv4 address: " + *flags.bind;
        }
        settings.bindAddress = address.value_or(0);
    }
    settings.pcAddress = platform::OwnHostAddress();
    if (flags.pcAddress) {
        const auto address = platform::ParseIpv4(*flags.pcAddress);
        if (!address) {
            badInput_ = "portelle-cli: --pc-address is not a dotted IPv4 address";
        }
        settings.pcAddress = address.value_or(0);
    }
    // The parser's range checks keep both ports within 0..65535, so the casts to 16 bits do not
    // truncate.
    settings.endpoint.localPort = static_cast<std::uint16_t>(flags.localPort);
    settings.endpoint.remotePort = static_cast<std::uint16_t>(flags.remotePort);
    // store_, prompt_, queue_ and clock_ are declared before fleet_, so they exist when it is
    // built and outlive it at destruction.
    fleet_ = std::make_unique<commands::Fleet>(store_, prompt_, queue_, clock_, settings);
    // The verbs read the stored settings and leave them as they are.
    fleet_->SetPersistent(false);
    fleet_->engine().SetSearchInterval(0);
}

DeviceFleet::~DeviceFleet() {
    // Discovery is stopped while every member the fleet refers to still exists.
    fleet_->StopDiscovery();
}

bool DeviceFleet::Start() {
    // Failure is detected from the endpoint's state afterwards, not from a return value.
    fleet_->StartDiscovery(true, false);
    if (!fleet_->engine().endpoint().IsOpen()) {
        err_ << "portelle-cli: cannot open the management port (see PORTELLE_DEBUG=1)\n";
        return false;
    }
    return true;
}

bool DeviceFleet::Search(const FlagSearch& search) {
    const commands::CommandResult searched = RunFlagSearch(*fleet_, prompt_, search);
    if (!searched) {
        if (!searched.failure().detail.empty()) {
            err_ << searched.failure().detail << '\n';
        }
        return false;
    }
    // Replies are collected for the whole wait, not until the first reply. For example, --wait 2.0
    // pumps for 2000 ms, and the minimum 0.1 rounds to 100 ms.
    Pump(std::chrono::milliseconds(std::llround(flags_.waitSeconds * 1000.0)));
    return true;
}

bool DeviceFleet::SearchByIp(const std::string& addresses) {
    // The search is built as the search verb's flags would be typed with mode "ip", so the list
    // goes through the same validation and the same failure text.
    SearchFlags flags;
    flags.mode = "ip";
    flags.ipList = addresses;
    const auto search = ReadSearchFlags(flags);
    if (!search) {
        err_ << search.failure().detail << '\n';
        return false;
    }
    return Search(*search);
}

bool DeviceFleet::SearchByMac(const std::string& macs) {
    SearchFlags flags;
    flags.mode = "mac";
    flags.macList = macs;
    const auto search = ReadSearchFlags(flags);
    if (!search) {
        err_ << search.failure().detail << '\n';
        return false;
    }
    return Search(*search);
}

// Every row whose address matches is selected, so an address held by several rows selects them
// all. The find check keeps a row from being added twice when the same address is listed twice.
// Focus goes to the first match while focused is still negative, following list order. The
// selection list is then sorted. Example: with A at row 0 and B at row 3, the list [B, A] gives
// selected {0, 3} and focused 3.
std::vector<platform::Ipv4>
DeviceFleet::SelectAddresses(const std::vector<platform::Ipv4>& addresses) {
    auto& presenter = fleet_->presenter();
    inventory::RowSelection selection;
    std::vector<platform::Ipv4> missing;
    for (const platform::Ipv4 address : addresses) {
        bool found = false;
        for (int row = 0; row < presenter.rowCount(); ++row) {
            if (presenter.RecordAt(row)->ipAddress == address) {
                found = true;
                if (std::find(selection.selected.begin(), selection.selected.end(), row) ==
                    selection.selected.end()) {
                    selection.selected.push_back(row);
                }
                if (selection.focused < 0) {
                    selection.focused = row; // the first address named is the focused one
                }
            }
        }
        if (!found) {
            missing.push_back(address);
        }
    }
    std::sort(selection.selected.begin(), selection.selected.end());
    // The whole selection is replaced, even by an empty one when no address matched.
    fleet_->selection() = selection;
    return missing;
}

bool DeviceFleet::SelectMac(const platform::Mac& mac) {
    auto& presenter = fleet_->presenter();
    for (int row = 0; row < presenter.rowCount(); ++row) {
        if (presenter.RecordAt(row)->macAddress == mac) {
            // The first row with the MAC wins. When none matches, the previous selection is left
            // as it was.
            fleet_->selection() = inventory::RowSelection{row, {row}};
            return true;
        }
    }
    return false;
}

void DeviceFleet::Pump(std::chrono::milliseconds duration) {
    auto& engine = fleet_->engine();
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        // Pop waits at most until `end`. An empty return just lets the loop re-check the clock, so
        // the loop ends at the deadline even when no message arrives.
        if (const auto message = queue_.Pop(end)) {
            engine.Handle(*message);
        }
    }
}

// `done` is tested before any pumping, so a condition that already holds returns at once without
// waiting. Pumping happens in slices of at most 100 ms, each followed by a new test. For example,
// a 250 ms limit pumps about 100, 100 and 50 ms. The interval is set back to 0 on the way out.
bool DeviceFleet::WatchUntil(const std::function<bool(const inventory::DeviceTable&)>& done,
                             std::chrono::milliseconds limit) {
    auto& engine = fleet_->engine();
    // The stored interval, or the shortest periodic one when none is stored, so that a
    // readdressed or restarted device is searched for again and the row it left expires.
    engine.SetSearchInterval(
        std::max(inventory::kMinSearchSeconds, fleet_->options().searchDeviceSeconds));
    const auto end = std::chrono::steady_clock::now() + limit;
    bool held = done(fleet_->table());
    while (!held && std::chrono::steady_clock::now() < end) {
        // Near the deadline the remainder can be zero or negative, and then Pump returns
        // immediately.
        Pump(std::min<std::chrono::milliseconds>(
            std::chrono::milliseconds(100), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                end - std::chrono::steady_clock::now())));
        held = done(fleet_->table());
    }
    engine.SetSearchInterval(0);
    return held;
}

void DeviceFleet::PrintDevices(std::ostream& out) const {
    if (flags_.format == "json") {
        // Rows are printed ascending, matching the search verb's output.
        out << DumpJson(TableToJson(fleet_->table(), true)) << '\n';
    } else {
        PrintTable(out, fleet_->table(), true);
    }
}

std::optional<int> DeviceFleet::Begin(const std::string& ipText,
                                      const std::vector<platform::Ipv4>& addresses,
                                      const PasswordFlags& passwordFlags, bool allNeeded) {
    // Checks run in a fixed order. Bad fleet flags and an unreadable password both give 2 before
    // any port is opened. Only then does the search run, which can give 1. With allNeeded, one
    // missing address gives 1 even when the others were found.
    if (badInput_) {
        err_ << *badInput_ << '\n';
        return 2;
    }
    const auto password = Password(passwordFlags);
    if (!password) {
        return 2;
    }
    password_ = *password;
    if (!FindAddresses(ipText, addresses) || (allNeeded && missing_ != 0)) {
        return 1;
    }
    return std::nullopt;
}

std::optional<std::string> DeviceFleet::Password(const PasswordFlags& flags) {
    // The password is read from std::cin, not from a stream the caller passes.
    const auto password = ReadPassword(flags, std::cin, err_);
    if (!password) {
        err_ << "portelle-cli: " << password.failure().detail << '\n';
        return std::nullopt;
    }
    return *password;
}

bool DeviceFleet::FindAddresses(const std::string& text,
                                const std::vector<platform::Ipv4>& addresses) {
    if (!Start() || !SearchByIp(text)) {
        return false;
    }
    const auto missing = SelectAddresses(addresses);
    for (const platform::Ipv4 address : missing) {
        err_ << "portelle-cli: no device answered at " << platform::FormatIpv4(address) << '\n';
    }
    missing_ = missing.size();
    return fleet_->selection().focused >= 0;
}

} // namespace cli
