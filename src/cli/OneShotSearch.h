#pragma once
// One search request and the replies that come back within a wait, fed through the device table.

#include "inventory/DeviceTable.h"
#include "protocol/UdpEndpoint.h"

#include <chrono>
#include <string>

namespace cli {

struct OneShotOptions {
    platform::Ipv4 destination = 0xFFFFFFFFu;
    platform::Ipv4 bindAddress = 0;
    platform::Ipv4 pcAddress = 0; // what the request tells the devices (offset 20)
    std::chrono::milliseconds wait{3000};
    protocol::EndpointConfig endpoint;
    inventory::SearchTargets targets;
    bool terminalServerOnly = false;
};

struct OneShotResult {
    bool sent = false;
    std::string error;
    int datagrams = 0; // datagrams received, accepted or not
};

OneShotResult RunOneShotSearch(const OneShotOptions& options, inventory::DeviceTable& table);

} // namespace cli
