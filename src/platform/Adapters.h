#pragma once
// The PC's IPv4 addresses, one entry per address of every network interface, in the order the
// operating system reports them. Loopback interfaces are left out.

#include "platform/Address.h"
#include "platform/Result.h"

#include <optional>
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

// One IPv4 address of an interface with its prefix length.
struct InterfaceAddress {
    Ipv4 address = 0; // wire order
    int prefix = 0;   // 0..32
    Ipv4 Netmask() const;
};

// An interface as the reachability procedures see it: its index, its IPv4 addresses with their
// masks and the gateways of its default routes.
struct Adapter {
    int index = 0;
    std::string name;
    Mac mac{};
    std::vector<InterfaceAddress> addresses;
    std::vector<Ipv4> gateways; // wire order, in the order of the routing table
};

// Every interface but loopback, in index order, read from the kernel over rtnetlink. A failure
// names the step that failed.
Result<std::vector<Adapter>> ListAdapters();

// The mask of a prefix length (wire order), and the prefix length of a contiguous mask (nothing
// for a mask with holes).
Ipv4 PrefixMask(int prefix);
std::optional<int> MaskPrefix(Ipv4 mask);

} // namespace platform
