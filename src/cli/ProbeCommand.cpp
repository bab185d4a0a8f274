// portelle-cli probe: the echo probe that runs before a static address is given to a device. Exit
// status 0 when the address answers (it is in use), 1 when it does not, 2 when the probe could not
// run (bad address, or no permission for an ICMP socket).

#include "cli/Command.h"
#include "platform/Privileged.h"
#include "platform/TickClock.h"
#include "resources/StringTable.h"
#include "tools/EchoProbe.h"

#include <nlohmann/json.hpp>

namespace cli {
namespace {

class ProbeCommand final : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* sub =
            app.add_subcommand("probe", "send ICMP echo requests: is the address in use?");
        sub->add_option("--ip", ip_, "the IPv4 address to probe")->required();
        sub->add_option("--format", format_, "json or table")
            ->capture_default_str()
            ->check(CLI::IsMember({"json", "table"}));
        return sub;
    }

    int Run(std::ostream& out, std::ostream& err) override {
        const auto address = platform::ParseIpv4(ip_);
        if (!address) {
            err << "portelle-cli: --ip is not a dotted IPv4 address: " << ip_ << '\n';
            return 2;
        }
        const platform::SystemTickClock clock;
        const auto inUse = tools::ProbeAddress(*address, platform::SystemPrivilegedOps(), clock);
        if (!inUse) {
            err << res::Format(res::kEchoProbeNotRun, inUse.failure().detail.c_str()) << '\n';
            return 2;
        }
        if (format_ == "json") {
            out << nlohmann::json{{"ip", ip_}, {"inUse", *inUse}}.dump() << '\n';
        } else {
            out << ip_ << (*inUse ? " answers: in use" : " does not answer") << '\n';
        }
        return *inUse ? 0 : 1;
    }

private:
    std::string ip_;
    std::string format_ = "table";
};

} // namespace

std::unique_ptr<Command> MakeProbeCommand() {
    return std::make_unique<ProbeCommand>();
}
} // namespace cli
