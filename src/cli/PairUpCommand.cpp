// portelle-cli pairup: pair two wireless devices as the window's Pair-Up does (or with --undo take
// a WDS link down as Pair-Up-Un does) and print the link's kind, network name and key. The
// device listed first (the list's order, as the window takes its selection) names the network.

#include "commands/PairUpCommand.h"
#include "cli/Command.h"
#include "cli/DeviceFleet.h"
#include "cli/Password.h"

#include <nlohmann/json.hpp>

#include <iostream>

namespace cli {
namespace {

// Gives the name printed in text and JSON for a pairing kind; a value outside the four cases gives
// an empty string.
const char* KindName(protocol::PairingKind kind) {
    switch (kind) {
    case protocol::PairingKind::Wds:
        return "wds";
    case protocol::PairingKind::AdHoc:
        return "adhoc";
    case protocol::PairingKind::Wps:
        return "wps";
    case protocol::PairingKind::WdsUnpair:
        return "wds-unpair";
    }
    return "";
}

// Types the same password into every authorization prompt.
class PasswordForm final : public commands::Form<commands::LoginFormState> {
public:
    explicit PasswordForm(std::string password) : password_(std::move(password)) {}
    // Puts the password into a copy of the start state and returns whether the OK rule accepts it.
    // Nothing is retried, so a refused password fails that prompt.
    bool Run(const commands::LoginFormState& start, const OkRule& ok) override {
        commands::LoginFormState state = start;
        state.password = password_;
        return ok(state).accepted;
    }

private:
    std::string password_;
};

class PairUpCommand final : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* pairup = app.add_subcommand("pairup", "pair two wireless devices (Pair-Up)");
        pairup->add_option("--ip", ip_, "the two devices' IPv4 addresses, comma-separated")
            ->required();
        pairup->add_flag("--undo", undo_, "take down a WDS link made by pairup (Pair-Up-Un)");
        // The accepted range of 0 to 3 matches the four domains listed in the help.
        pairup
            ->add_option("--domain", domain_,
                         "regulatory domain of a WDS link: 0 TW (NCC), 1 US (FCC), 2 EU (ETSI), "
                         "3 CN (CCC); default the last one chosen")
            ->check(CLI::Range(0, 3));
        AddPasswordFlags(pairup, password_);
        AddDeviceFleetFlags(pairup, flags_);
        return pairup;
    }

    int Run(std::ostream& out, std::ostream& err) override {
        const auto addresses = ParseAddressList(ip_);
        // Exactly two addresses are needed, and they must differ. The first in the list is the
        // device whose name the network takes.
        if (!addresses || addresses->size() != 2) {
            err << "portelle-cli: --ip must name exactly two IPv4 addresses: " << ip_ << '\n';
            return 2;
        }
        if ((*addresses)[0] == (*addresses)[1]) {
            err << "portelle-cli: --ip names the same device twice: " << ip_ << '\n';
            return 2;
        }
        DeviceFleet devices(flags_, err);
        // Begin yields a status only when it stops the run, and that status is returned as the
        // exit code.
        if (const auto status = devices.Begin(ip_, *addresses, password_, true)) {
            return *status;
        }
        const std::string& password = devices.password();
        auto& fleet = devices.fleet();
        PasswordForm login(password);
        commands::PairUpOutcome outcome;
        // Starts as Done and is replaced by the result of whichever of the two commands runs.
        commands::CommandResult result = commands::Completion::Done;
        if (undo_) {
            result = commands::PairUpUn(fleet, devices.prompt(), login, &outcome);
        } else {
            // Without --domain the form leaves the state's domain as it starts.
            commands::ScriptedForm<commands::DomainFormState> domain(
                [&](commands::DomainFormState& state) {
                    if (domain_) {
                        state.domain = *domain_;
                    }
                });
            result = commands::PairUp(fleet, devices.prompt(), login, domain, &outcome);
        }
        if (!result) {
            // A refusal's message is already on stderr.
            if (!result.failure().detail.empty()) {
                err << "portelle-cli: " << result.failure().detail << '\n';
            }
            return 1;
        }
        // A completion other than Done ends with exit 1 and prints nothing.
        if (*result != commands::Completion::Done) {
            return 1;
        }
        Print(outcome, out);
        return 0;
    }

private:
    void Print(const commands::PairUpOutcome& outcome, std::ostream& out) const {
        // WDS shows its domain, and every kind but WPS shows a network name and key. In JSON, the
        // fields that text would not print are null.
        const bool wds = outcome.kind == protocol::PairingKind::Wds;
        const bool named = outcome.kind != protocol::PairingKind::Wps;
        std::vector<std::string> order;
        // The addresses keep the order of outcome.devices, so the one printed first is marked as
        // first.
        for (const auto& device : outcome.devices) {
            order.push_back(platform::FormatIpv4(device.ipAddress));
        }
        if (flags_.format == "json") {
            nlohmann::json doc = {{"kind", KindName(outcome.kind)}, {"devices", order}};
            doc["ssid"] = named ? nlohmann::json(outcome.networkName) : nlohmann::json();
            doc["key"] = named ? nlohmann::json(outcome.key) : nlohmann::json();
            doc["domain"] = wds ? nlohmann::json(outcome.domain) : nlohmann::json();
            out << doc.dump() << '\n';
            return;
        }
        out << "kind: " << KindName(outcome.kind) << '\n';
        out << "devices: " << order[0] << " (first), " << order[1] << '\n';
        if (named) {
            out << "ssid: " << outcome.networkName << '\n';
            out << "key: " << outcome.key << '\n';
        }
        if (wds) {
            // The domain number is cast to an index into tools::kRegulatoryDomains to print its
            // name.
            out << "domain: " << tools::kRegulatoryDomains[static_cast<std::size_t>(outcome.domain)]
                << '\n';
        }
    }

    std::string ip_;
    bool undo_ = false;
    std::optional<int> domain_;
    PasswordFlags password_;
    DeviceFleetFlags flags_;
};

} // namespace

std::unique_ptr<Command> MakePairUpCommand() {
    return std::make_unique<PairUpCommand>();
}

} // namespace cli
