#pragma once
// The PC's IPv4 addresses, one entry per address of every network interface, in the order the
// operating system reports them. Loopback interfaces are left out.

#include "platform/Address.h"

#include <string>
#include <vector>

namespace platform {

struct AdapterAddress {
    Ipv4 address = 0;        // wire order
    std::string addressText; // "%d.%d.%d.%d"
    Ipv4 netmask = 0;        // wire order; 0 when unknown
    std::string interfaceName;
    // What the user sees beside the address: the interface name, followed by the interface's
    // alias in parentheses when one is set.
    std::string description;
};

// Empty when the enumeration fails.
std::vector<AdapterAddress> ListAdapterAddresses();

} // namespace platform
