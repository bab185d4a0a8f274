#pragma once
// What the device verbs of portelle-cli (network, locate, reboot, erase, add) share: a fleet run
// headless, the devices found by a search by IP address or by MAC address (commands need their
// MAC, which only a reply tells), the rows selected as the window's user would select them, and
// the engine's messages handled on the main thread.

#include "cli/Password.h"
#include "cli/SearchRun.h"
#include "cli/StreamPrompt.h"
#include "commands/Fleet.h"
#include "platform/SettingsStore.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace cli {

struct DeviceFleetFlags {
    std::optional<std::string> bind;
    std::optional<std::string> pcAddress;
    double waitSeconds = 2.0; // how long the search collects replies
    std::string format = "table";
    int localPort = 55954;
    int remotePort = 55954;
};

// Adds --bind, --pc-address, --wait, --format and the hidden test ports to a verb.
void AddDeviceFleetFlags(CLI::App* verb, DeviceFleetFlags& flags);

class DeviceFleet {
public:
    DeviceFleet(const DeviceFleetFlags& flags, std::ostream& err);
    ~DeviceFleet();

    // Bad flags (an address that is not one): the message to print, exit status 2.
    const std::optional<std::string>& badInput() const { return badInput_; }

    // The password the device commands send (see ReadPassword); nothing when the flags were bad
    // input (told on `err`).
    std::optional<std::string> Password(const PasswordFlags& flags);
    // Starts, searches the addresses typed in `text` and selects the rows of `addresses`; the
    // addresses no device answered at are told on `err`. false when nothing could be selected.
    bool FindAddresses(const std::string& text, const std::vector<platform::Ipv4>& addresses);
    // The start every device verb makes once its own flags are checked: bad fleet flags (exit 2),
    // the password (exit 2 when it cannot be read), the devices of `addresses` searched and
    // selected (exit 1 when none answered, or with `allNeeded` when any did not). Nothing: go on;
    // password() holds what was read.
    std::optional<int> Begin(const std::string& ipText,
                             const std::vector<platform::Ipv4>& addresses,
                             const PasswordFlags& passwordFlags, bool allNeeded = false);
    const std::string& password() const { return password_; }
    // How many addresses the last FindAddresses found no device at.
    std::size_t missing() const { return missing_; }

    // Starts the engine without a search (false: the port could not be opened, told on `err`).
    bool Start();
    // Searches for the devices and collects replies for the wait time. Either list is given as
    // the search form would be typed: comma-separated addresses or MACs.
    bool SearchByIp(const std::string& addresses);
    bool SearchByMac(const std::string& macs);
    // Selects the rows of these addresses in list order and focuses the first; the addresses no
    // row has are returned.
    std::vector<platform::Ipv4> SelectAddresses(const std::vector<platform::Ipv4>& addresses);
    // Selects and focuses the row of this MAC; false when no device answered with it.
    bool SelectMac(const platform::Mac& mac);
    // Handles the engine's messages (ticks and replies) for a while.
    void Pump(std::chrono::milliseconds duration);
    // Searches periodically, as the window does with its current search, until `done` holds for
    // the table or `limit` has passed; true when it held.
    bool WatchUntil(const std::function<bool(const inventory::DeviceTable&)>& done,
                    std::chrono::milliseconds limit);

    commands::Fleet& fleet() { return *fleet_; }
    StreamPrompt& prompt() { return prompt_; }
    // Prints the table as `search` does.
    void PrintDevices(std::ostream& out) const;

private:
    bool Search(const FlagSearch& search);

    const DeviceFleetFlags& flags_;
    std::ostream& err_;
    StreamPrompt prompt_;
    std::optional<std::string> badInput_;
    platform::SettingsStore store_;
    BlockingQueue queue_;
    platform::SystemTickClock clock_;
    std::unique_ptr<commands::Fleet> fleet_;
    std::size_t missing_ = 0;
    std::string password_;
};

// The --ip list of a device verb; nothing (told on `err`) when it is not one.
std::optional<std::vector<platform::Ipv4>> ReadAddressFlag(const std::string& text,
                                                           std::ostream& err);

// Comma-separated dotted addresses; nothing when one is not an address.
std::optional<std::vector<platform::Ipv4>> ParseAddressList(const std::string& text);

} // namespace cli
