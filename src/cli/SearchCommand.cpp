// portelle-cli search: one search request and the replies that arrive within a wait.

#include "cli/Command.h"
#include "cli/DeviceJson.h"
#include "cli/OneShotSearch.h"
#include "platform/HostAddress.h"

#include <cmath>

namespace cli {
namespace {

std::optional<platform::Ipv4> ParseAddressOption(const std::string& text, const char* what,
                                                 std::ostream& err) {
    const auto address = platform::ParseIpv4(text);
    if (!address) {
        err << "portelle-cli: " << what << " is not a dotted IPv4 address: " << text << '\n';
    }
    return address;
}

class SearchCommand final : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* search =
            app.add_subcommand("search", "send one search request and list the replies");
        search->add_option("--broadcast", broadcast_, "destination of the request")
            ->capture_default_str();
        search->add_option("--bind", bind_, "local address to bind the management port to")
            ->capture_default_str();
        search->add_option("--pc-address", pcAddress_,
                           "address the request names as the PC's (default: this host's own)");
        search->add_option("--wait", waitSeconds_, "seconds to collect replies")
            ->capture_default_str()
            ->check(CLI::Range(0.0, 3600.0));
        search->add_option("--format", format_, "table or json")
            ->capture_default_str()
            ->check(CLI::IsMember({"table", "json"}));
        search->add_option("--port", localPort_, "local management port (tests)")
            ->check(CLI::Range(0, 65535))
            ->group("");
        search->add_option("--remote-port", remotePort_, "destination management port (tests)")
            ->check(CLI::Range(1, 65535))
            ->group("");
        return search;
    }

    int Run(std::ostream& out, std::ostream& err) override {
        OneShotOptions options;
        const auto destination = ParseAddressOption(broadcast_, "--broadcast", err);
        const auto local = ParseAddressOption(bind_, "--bind", err);
        if (!destination || !local) {
            return 2;
        }
        options.destination = *destination;
        options.bindAddress = *local;
        if (!pcAddress_.empty()) {
            const auto pc = ParseAddressOption(pcAddress_, "--pc-address", err);
            if (!pc) {
                return 2;
            }
            options.pcAddress = *pc;
        } else {
            options.pcAddress = platform::OwnHostAddress();
        }
        options.wait = std::chrono::milliseconds(std::llround(waitSeconds_ * 1000.0));
        options.endpoint.localPort = static_cast<std::uint16_t>(localPort_);
        options.endpoint.remotePort = static_cast<std::uint16_t>(remotePort_);

        inventory::DeviceTable table;
        const OneShotResult result = RunOneShotSearch(options, table);
        if (!result.sent) {
            err << "portelle-cli: " << result.error << '\n';
            return 1;
        }
        if (format_ == "json") {
            out << DumpJson(TableToJson(table, true)) << '\n';
        } else {
            PrintTable(out, table, true);
        }
        return 0;
    }

private:
    std::string broadcast_ = "255.255.255.255";
    std::string bind_ = "0.0.0.0";
    std::string pcAddress_;
    double waitSeconds_ = 3.0;
    std::string format_ = "table";
    int localPort_ = protocol::kManagementPort;
    int remotePort_ = protocol::kManagementPort;
};

const Registration registration([]() -> std::unique_ptr<Command> {
    return std::make_unique<SearchCommand>();
});

} // namespace
} // namespace cli
