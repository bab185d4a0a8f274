// portelle-cli: the management utility's core without windows, for scripts.

#include "cli/DeviceJson.h"
#include "cli/OneShotSearch.h"
#include "platform/HostAddress.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <iostream>

namespace {

std::optional<platform::Ipv4> ParseAddressOption(const std::string& text, const char* what) {
    const auto address = platform::ParseIpv4(text);
    if (!address) {
        std::cerr << "portelle-cli: " << what << " is not a dotted IPv4 address: " << text << '\n';
    }
    return address;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"portelle-cli: find and manage devices from the command line"};
    app.require_subcommand(1);

    std::string broadcast = "255.255.255.255";
    std::string bind = "0.0.0.0";
    std::string pcAddress;
    double waitSeconds = 3.0;
    std::string format = "table";
    int localPort = protocol::kManagementPort;
    int remotePort = protocol::kManagementPort;

    CLI::App* search = app.add_subcommand("search", "send one search request and list the replies");
    search->add_option("--broadcast", broadcast, "destination of the request")
        ->capture_default_str();
    search->add_option("--bind", bind, "local address to bind the management port to")
        ->capture_default_str();
    search->add_option("--pc-address", pcAddress,
                       "address the request names as the PC's (default: this host's own)");
    search->add_option("--wait", waitSeconds, "seconds to collect replies")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 3600.0));
    search->add_option("--format", format, "table or json")
        ->capture_default_str()
        ->check(CLI::IsMember({"table", "json"}));
    search->add_option("--port", localPort, "local management port (tests)")
        ->check(CLI::Range(0, 65535))
        ->group("");
    search->add_option("--remote-port", remotePort, "destination management port (tests)")
        ->check(CLI::Range(1, 65535))
        ->group("");

    CLI11_PARSE(app, argc, argv);

    if (search->parsed()) {
        cli::OneShotOptions options;
        const auto destination = ParseAddressOption(broadcast, "--broadcast");
        const auto local = ParseAddressOption(bind, "--bind");
        if (!destination || !local) {
            return 2;
        }
        options.destination = *destination;
        options.bindAddress = *local;
        if (!pcAddress.empty()) {
            const auto pc = ParseAddressOption(pcAddress, "--pc-address");
            if (!pc) {
                return 2;
            }
            options.pcAddress = *pc;
        } else {
            options.pcAddress = platform::OwnHostAddress();
        }
        options.wait = std::chrono::milliseconds(std::llround(waitSeconds * 1000.0));
        options.endpoint.localPort = static_cast<std::uint16_t>(localPort);
        options.endpoint.remotePort = static_cast<std::uint16_t>(remotePort);

        inventory::DeviceTable table;
        const cli::OneShotResult result = cli::RunOneShotSearch(options, table);
        if (!result.sent) {
            std::cerr << "portelle-cli: " << result.error << '\n';
            return 1;
        }
        if (format == "json") {
            std::cout << cli::DumpJson(cli::TableToJson(table, true)) << '\n';
        } else {
            cli::PrintTable(std::cout, table, true);
        }
    }
    return 0;
}
