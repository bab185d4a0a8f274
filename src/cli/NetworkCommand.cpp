// portelle-cli network set: a device's address, mask and gateway (or DHCP) and host name, sent in
// one set-network frame addressed by its MAC, so a device outside this host's subnet is reached.

#include "commands/NetworkCommand.h"
#include "cli/Command.h"
#include "cli/DeviceFleet.h"
#include "cli/Password.h"

#include <iostream>

namespace cli {
namespace {

class NetworkCommand final : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* network = app.add_subcommand("network", "network settings of a device");
        network->require_subcommand(1);
        set_ = network->add_subcommand(
            "set", "give a device (found by its MAC) a static address or DHCP; the device "
                   "restarts and answers the next search from its new address");
        set_->add_option("--mac", mac_, "the device's MAC address")->required();
        auto* ip = set_->add_option("--ip", ip_, "the new IPv4 address");
        auto* mask = set_->add_option("--mask", mask_, "the new subnet mask");
        auto* gateway = set_->add_option("--gateway", gateway_, "the new default gateway");
        auto* dhcp = set_->add_flag("--dhcp", dhcp_, "obtain an address by DHCP");
        ip->excludes(dhcp);
        mask->excludes(dhcp);
        gateway->excludes(dhcp);
        set_->add_option("--host", host_, "the new host name (at most 16 characters)");
        set_->add_option("--ip2", ip2_, "second address (dual-address model only)");
        set_->add_flag("--no-probe", noProbe_,
                       "do not ask the network whether the new address is in use");
        AddPasswordFlags(set_, password_);
        AddDeviceFleetFlags(set_, fleetFlags_);
        return network;
    }

    int Run(std::ostream& out, std::ostream& err) override {
        (void)out;
        const auto mac = platform::ParseMac(mac_);
        if (!mac) {
            err << "portelle-cli: --mac is not a MAC address: " << mac_ << '\n';
            return 2;
        }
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
        // The collision probe needs this host's reachability tools; until the front end has
        // them, no probe runs (as with --no-probe).
        devices.fleet().SetReachability(nullptr);
        const auto result =
            commands::NetworkSettings(devices.fleet(), devices.prompt(), form, login);
        refused = !form.verdicts.empty() && !form.verdicts.back().accepted;
        if (refused) {
            return 2;
        }
        if (!result) {
            err << "portelle-cli: " << result.failure().detail << '\n';
            return 1;
        }
        return *result == commands::Completion::Done ? 0 : 1;
    }

private:
    CLI::App* set_ = nullptr;
    std::string mac_;
    std::optional<std::string> ip_, mask_, gateway_, host_, ip2_;
    bool dhcp_ = false;
    bool noProbe_ = false;
    PasswordFlags password_;
    DeviceFleetFlags fleetFlags_;
};

} // namespace

std::unique_ptr<Command> MakeNetworkCommand() {
    return std::make_unique<NetworkCommand>();
}

} // namespace cli
