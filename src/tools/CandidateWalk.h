#pragma once
// The temporary-address procedure over one interface: the gateways' ARP answers, the candidate
// addresses from the top of the device's subnet downwards with their skip rules, an ARP request
// per candidate, and adding the first free one. The network is reached through AddressLayer, so
// the walk runs against a scripted layer in the tests.

#include "platform/Address.h"
#include "platform/Privileged.h"
#include "platform/Result.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tools {

// At most this many candidates are tried. A /24 subnet has 252 (.253 down to .2), so every
// candidate of a /24 or longer mask is tried; a shorter mask tries the 254 addresses nearest the
// top of its subnet: at about half a second per unanswered ARP request that keeps a walk that
// finds every address taken near two minutes, instead of hours for a /16.
constexpr std::size_t kCandidateLimit = 254;

// The candidates in the order they are tried: net | h for h = top - 2 down to 2 (top = the host
// part of the mask all ones), leaving out any address with a 255 byte, a gateway and the device
// itself; at most `limit` of them. None when the mask leaves 2 host bits or fewer.
std::vector<platform::Ipv4> CandidateAddresses(platform::Ipv4 device, platform::Ipv4 mask,
                                               const std::vector<platform::Ipv4>& gateways,
                                               std::size_t limit = kCandidateLimit);

// The network operations of the walk, bound to the interface the kernel would use to reach the
// device.
class AddressLayer {
public:
    virtual ~AddressLayer() = default;
    // An ARP request for `target` from the interface's own address: the MAC that answered.
    virtual platform::Result<std::optional<platform::Mac>> Arp(platform::Ipv4 target) = 0;
    // The probe before an address is taken (sender address 0.0.0.0, RFC 5227): the MAC of a
    // host that claims it.
    virtual platform::Result<std::optional<platform::Mac>> Probe(platform::Ipv4 candidate) = 0;
    // Drops a neighbour entry the ARP request may have left.
    virtual void ForgetNeighbour(platform::Ipv4 address) = 0;
    virtual platform::Result<platform::AddressAdd> Add(platform::Ipv4 address, int prefix) = 0;
    // Whether the interface holds the address now; nothing when the addresses cannot be read.
    virtual std::optional<bool> HasAddress(platform::Ipv4 address) = 0;
    virtual platform::Result<void> Remove(platform::Ipv4 address, int prefix) = 0;
};

struct GatewayAnswer {
    platform::Ipv4 address = 0;
    platform::Mac mac{};
};

struct WalkOutcome {
    enum class Kind {
        Borrowed,        // `address` was added to the interface
        AlreadyPresent,  // `address` was on the interface already: nothing to return later
        GatewayReserved, // the gateway answered for a candidate: the subnet seems reserved
        Exhausted,       // no candidate could be had
        Failed,          // a step could not be done at all; `detail` says which and why
    };
    Kind kind = Kind::Exhausted;
    platform::Ipv4 address = 0;
    std::string detail;
    std::vector<GatewayAnswer> gateways; // the gateways that answered, with their MAC
};

// Runs the procedure for a device at `device` with `mask`. `gateways` are the default gateways
// of the interface, in order.
WalkOutcome WalkCandidates(platform::Ipv4 device, platform::Ipv4 mask,
                           const std::vector<platform::Ipv4>& gateways, AddressLayer& layer,
                           std::size_t limit = kCandidateLimit);

} // namespace tools
