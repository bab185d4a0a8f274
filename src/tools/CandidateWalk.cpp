/*
 * Picks and claims a free address in a device's subnet through an AddressLayer. The walk first
 * sends an ARP request to each gateway and keeps those that answered. It then goes through
 * CandidateAddresses from the top down: each candidate gets an ARP request, then a probe, then is
 * added and read back from the interface. Any step the layer cannot perform ends the walk as
 * Failed, with the gateways found so far. A taken or refused candidate only moves the walk to the
 * next one.
 */
#include "tools/CandidateWalk.h"

#include "platform/Adapters.h"

#include <algorithm>

namespace tools {

using platform::Ipv4;

namespace {

bool HasByte255(Ipv4 address) {
    const auto octets = platform::Octets(address);
    return std::find(octets.begin(), octets.end(), 255) != octets.end();
}

WalkOutcome Outcome(WalkOutcome::Kind kind, Ipv4 address, std::string detail,
                    std::vector<GatewayAnswer> gateways) {
    WalkOutcome outcome;
    outcome.kind = kind;
    outcome.address = address;
    outcome.detail = std::move(detail);
    outcome.gateways = std::move(gateways);
    return outcome;
}

} // namespace

std::vector<Ipv4> CandidateAddresses(Ipv4 device, Ipv4 mask, const std::vector<Ipv4>& gateways,
                                     std::size_t limit) {
    std::vector<Ipv4> out;
    const std::uint32_t net = platform::HostOrder(device & mask);
    const std::uint32_t top = ~platform::HostOrder(mask);
    if (top < 4) { // 2 host bits or fewer
        return out;
    }
    // The loop ends once h drops below 2, so the unsigned counter never wraps. Skipped addresses
    // do not count towards limit.
    for (std::uint32_t h = top - 2; h >= 2 && out.size() < limit; --h) {
        const Ipv4 candidate = platform::FromHostOrder(net | h);
        if (HasByte255(candidate) || candidate == device ||
            std::find(gateways.begin(), gateways.end(), candidate) != gateways.end()) {
            continue;
        }
        out.push_back(candidate);
    }
    return out;
}

WalkOutcome WalkCandidates(Ipv4 device, Ipv4 mask, const std::vector<Ipv4>& gateways,
                           AddressLayer& layer, std::size_t limit) {
    using Kind = WalkOutcome::Kind;
    const std::optional<int> prefix = platform::MaskPrefix(mask);
    if (!prefix) {
        return Outcome(Kind::Failed, 0,
                       "the subnet mask " + platform::FormatIpv4(mask) + " is not contiguous", {});
    }
    std::vector<GatewayAnswer> answered;
    for (const Ipv4 gateway : gateways) {
        auto mac = layer.Arp(gateway);
        // A failed result means the request could not be made at all. An empty MAC is a gateway
        // that did not answer; it is simply left out of the list.
        if (!mac) {
            return Outcome(Kind::Failed, 0, mac.failure().detail, answered);
        }
        if (*mac) {
            answered.push_back({gateway, **mac});
        }
    }
    const auto isGatewayMac = [&answered](const platform::Mac& mac) {
        return std::any_of(answered.begin(), answered.end(),
                           [&mac](const GatewayAnswer& g) { return g.mac == mac; });
    };

    for (const Ipv4 candidate : CandidateAddresses(device, mask, gateways, limit)) {
        auto mac = layer.Arp(candidate);
        if (!mac) {
            // A missing permission fails the same way for every candidate: stop here.
            return Outcome(Kind::Failed, 0, mac.failure().detail, answered);
        }
        // A candidate answered with a gateway's MAC means the gateway speaks for that address. The
        // neighbour entry is dropped and the subnet address (device & mask) is reported.
        if (*mac && isGatewayMac(**mac)) {
            layer.ForgetNeighbour(candidate);
            return Outcome(Kind::GatewayReserved, device & mask, {}, answered);
        }
        if (*mac) {
            continue;
        }
        // Linux has no duplicate address detection for IPv4: a host that does not answer a
        // request from our address (it may filter by source) is asked once more, the way a host
        // probes an address it is about to take.
        auto claimed = layer.Probe(candidate);
        if (!claimed) {
            return Outcome(Kind::Failed, 0, claimed.failure().detail, answered);
        }
        if (*claimed) {
            continue;
        }
        auto added = layer.Add(candidate, *prefix);
        if (!added) {
            return Outcome(Kind::Failed, 0, added.failure().detail, answered);
        }
        // AlreadyExists ends the walk with that address and nothing to return later. Refused moves
        // on to the next candidate.
        if (*added == platform::AddressAdd::AlreadyExists) {
            return Outcome(Kind::AlreadyPresent, candidate, {}, answered);
        }
        if (*added == platform::AddressAdd::Refused) {
            continue;
        }
        // The add is confirmed by reading the interface's addresses; only a definite true counts
        // as borrowed.
        const std::optional<bool> present = layer.HasAddress(candidate);
        if (present.value_or(false)) {
            return Outcome(Kind::Borrowed, candidate, {}, answered);
        }
        // Not there after all, or the address list cannot be read: take it away again.
        auto removed = layer.Remove(candidate, *prefix);
        // When the address is definitely absent, the removal result is ignored and the walk goes
        // on. An unreadable list ends the walk, with the removal's own failure taking precedence
        // in the detail.
        if (!present.has_value()) {
            return Outcome(Kind::Failed, 0,
                           removed ? "the interface's addresses cannot be read"
                                   : removed.failure().detail,
                           answered);
        }
    }
    return Outcome(Kind::Exhausted, 0, {}, answered);
}

} // namespace tools
