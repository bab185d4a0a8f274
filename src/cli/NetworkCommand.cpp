// portelle-cli network set: a device's address, mask and gateway (or DHCP) and host name, sent in
// one set-network frame addressed by its MAC, so a device outside this host's subnet is reached.

#include "commands/NetworkCommand.h"
#include "cli/Command.h"
#include "cli/DeviceFleet.h"
#include "cli/Password.h"
#include "cli/StreamPrompt.h"
#include "tools/SystemReachability.h"

#include <cmath>
#include <iostream>

namespace cli {
namespace {

// Parses its flags in Add and does the work in Run. Run's return value is the exit status: 2 for
// input the command or the form refuses, 1 when no device answers or the command fails, and 0 on
// success.
class NetworkCommand final : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* network = app.add_subcommand("network", "network settings of a device");
        // The parser refuses a bare network verb: exactly one of its subcommands must follow.
        network->require_subcommand(1);
        set_ = network->add_subcommand(
            "set", "give a device (found by its MAC) a static address or DHCP; the device "
                   "restarts and answers the next search from its new address");
        set_->add_option("--mac", mac_, "the device's MAC address")->required();
        auto* ip = set_->add_option("--ip", ip_, "the new IPv4 address");
        auto* mask = set_->add_option("--mask", mask_, "the new subnet mask");
        auto* gateway = set_->add_option("--gateway", gateway_, "the new default gateway");
        auto* dhcp = set_->add_flag("--dhcp", dhcp_, "obtain an address by DHCP");
        // The parser rejects --ip, --mask or --gateway given together with --dhcp. Run checks that
        // all three are present when --dhcp is absent, because the parser cannot express that
        // rule.
        ip->excludes(dhcp);
        mask->excludes(dhcp);
        gateway->excludes(dhcp);
        set_->add_option("--host", host_, "the new host name (at most 16 characters)");
        set_->add_option("--ip2", ip2_, "second address (dual-address model only)");
        set_->add_flag("--no-probe", noProbe_,
                       "do not ask the network whether the new address is in use");
        // The wait is limited to between 1 and 600 seconds. An empty optional means no waiting at
        // all.
        set_->add_option("--await", awaitSeconds_,
                         "then search until the device answers from its new address and the "
                         "row of its old one has expired, for at most this many seconds "
                         "(exit 1 when it does not); prints the device")
            ->check(CLI::Range(1.0, 600.0));
        AddPasswordFlags(set_, password_);
        AddDeviceFleetFlags(set_, fleetFlags_);
        return network;
    }

    int Run(std::ostream& out, std::ostream& err) override {
        const auto mac = platform::ParseMac(mac_);
        if (!mac) {
            err << "portelle-cli: --mac is not a MAC address: " << mac_ << '\n';
            return 2;
        }
        // Without --dhcp all three of --ip, --mask and --gateway are needed; --host and --ip2 stay
        // optional either way.
        if (!dhcp_ && (!ip_ || !mask_ || !gateway_)) {
            err << "portelle-cli: give --ip, --mask and --gateway, or --dhcp\n";
            return 2;
        }
        std::optional<platform::Ipv4> address, mask, gateway, address2;
        for (auto [text, value, flag] :
             {std::tuple{&ip_, &address, "--ip"}, std::tuple{&mask_, &mask, "--mask"},
              std::tuple{&gateway_, &gateway, "--gateway"},
              std::tuple{&ip2_, &address2, "--ip2"}}) {
            if (*text) {
                *value = platform::ParseIpv4(**text);
                if (!*value) {
                    err << "portelle-cli: " << flag << " is not a dotted IPv4 address: " << **text
                        << '\n';
                    return 2;
                }
            }
        }
        DeviceFleet devices(fleetFlags_, err);
        if (devices.badInput()) {
            err << *devices.badInput() << '\n';
            return 2;
        }
        const auto password = devices.Password(password_);
        if (!password) {
            return 2;
        }
        // The search goes by MAC, so the device must answer it before it can be selected; a
        // failure to start or to search ends with exit 1.
        if (!devices.Start() || !devices.SearchByMac(platform::FormatMac(*mac))) {
            return 1;
        }
        if (!devices.SelectMac(*mac)) {
            err << "portelle-cli: no device answered with MAC " << platform::FormatMac(*mac)
                << '\n';
            return 1;
        }
        // The form as the user would fill it; a value the dialog refuses ends as bad input.
        bool refused = false;
        // Dereferencing address, mask and gateway is sound here because without --dhcp the checks
        // above made sure all three were parsed.
        commands::ScriptedForm<commands::NetworkFormState> form(
            [&](commands::NetworkFormState& state) {
                state.dhcp = dhcp_;
                if (!dhcp_) {
                    state.address = *address;
                    state.netmask = *mask;
                    state.gateway = *gateway;
                }
                if (host_) {
                    state.hostName = *host_;
                }
                if (ip2_) {
                    state.address2 = address2;
                }
            });
        commands::ScriptedForm<commands::LoginFormState> login(
            [&](commands::LoginFormState& state) { state.password = *password; });
        // The collision probe asks whether to go on when the new address answers; a script is
        // told and the command stops (--no-probe skips the probe).
        StreamPrompt cautious(err, StreamPrompt::Questions::Decline);
        tools::SystemReachability reach;
        // The probe is attached only for the settings call and detached right after it. This is
        // needed because reach lives on this stack frame and the fleet must not keep a pointer to
        // it.
        devices.fleet().SetReachability(noProbe_ ? nullptr : &reach);
        const auto result = commands::NetworkSettings(devices.fleet(), cautious, form, login);
        devices.fleet().SetReachability(nullptr);
        // Only the last verdict of the network form counts. If that verdict is a refusal, the run
        // ends as bad input with exit 2, even before the result is looked at.
        refused = !form.verdicts.empty() && !form.verdicts.back().accepted;
        if (refused) {
            return 2;
        }
        if (!result) {
            err << "portelle-cli: " << result.failure().detail << '\n';
            return 1;
        }
        // A completion other than Done, such as a declined question from the collision probe, ends
        // with exit 1.
        if (*result != commands::Completion::Done) {
            return 1;
        }
        // Without --await the command ends at 0 once the frame is done.
        return awaitSeconds_ ? AwaitNewAddress(devices, *mac, address, out, err) : 0;
    }

    // After the frame: the old row goes at the next periodic search (the command marked it), and
    // the device answers again from its new address (any address other than the old one when it
    // asked DHCP for one).
    int AwaitNewAddress(DeviceFleet& devices, const platform::Mac& mac,
                        std::optional<platform::Ipv4> address, std::ostream& out,
                        std::ostream& err) {
        // The old address is taken from the table as the search left it, before the watch starts
        // changing it.
        const std::optional<platform::Ipv4> old = OldAddress(devices, mac);
        const auto answered = [&](const inventory::DeviceTable& table) {
            bool oldGone = true;
            bool newHere = false;
            for (int slot = 0; slot < table.count(); ++slot) {
                const inventory::DeviceRecord& record = table.at(slot);
                if (record.macAddress != mac) {
                    continue;
                }
                // A row of this MAC at the old address keeps the wait going, unless the new
                // address equals the old one. With DHCP (address empty), any other row of the MAC
                // counts as the new one.
                if (old && record.ipAddress == *old && address != old) {
                    oldGone = false;
                } else if (!address || record.ipAddress == *address) {
                    newHere = true;
                }
            }
            return oldGone && newHere;
        };
        // Seconds become milliseconds rounded to the nearest one, so --await 2.5 waits at most
        // 2500 ms.
        const bool back = devices.WatchUntil(
            answered, std::chrono::milliseconds(std::llround(*awaitSeconds_ * 1000.0)));
        if (!back) {
            err << "portelle-cli: the device " << platform::FormatMac(mac)
                << " did not answer from its new address within " << *awaitSeconds_ << " s\n";
            return 1;
        }
        devices.PrintDevices(out);
        return 0;
    }

    // The first row with the MAC gives the address. When no row matches, the result is nullopt,
    // and then no row can hold the wait as the old one.
    static std::optional<platform::Ipv4> OldAddress(DeviceFleet& devices,
                                                    const platform::Mac& mac) {
        const inventory::DeviceTable& table = devices.fleet().table();
        for (int slot = 0; slot < table.count(); ++slot) {
            if (table.at(slot).macAddress == mac) {
                return table.at(slot).ipAddress;
            }
        }
        return std::nullopt;
    }

private:
    CLI::App* set_ = nullptr;
    std::string mac_;
    // An empty optional marks a flag that was not given.
    std::optional<std::string> ip_, mask_, gateway_, host_, ip2_;
    bool dhcp_ = false;
    bool noProbe_ = false;
    std::optional<double> awaitSeconds_;
    PasswordFlags password_;
    DeviceFleetFlags fleetFlags_;
};

} // namespace

std::unique_ptr<Command> MakeNetworkCommand() {
    return std::make_unique<NetworkCommand>();
}

} // namespace cli
