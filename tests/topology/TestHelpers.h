/*
 * Builds repeatable topology inputs. MacOf places a number in the low four bytes of a MAC behind a
 * fixed two-byte prefix. Reply makes a SwitchReply whose MAC and ip both come from the same
 * number, with one entry per listed neighbour.
 */
#pragma once
// Small builders shared by the topology tests.

#include "topology/SwitchProtocol.h"

#include <cstdint>
#include <string>
#include <vector>

namespace topology::testing {

inline Mac MacOf(std::uint32_t n) {
    return Mac{0x02,
               0x00,
               static_cast<std::uint8_t>(n >> 24),
               static_cast<std::uint8_t>(n >> 16),
               static_cast<std::uint8_t>(n >> 8),
               static_cast<std::uint8_t>(n)};
}

inline SwitchReply Reply(std::uint32_t self, std::vector<std::uint32_t> neighbours,
                         std::string name = "sw") {
    SwitchReply reply;
    reply.name = MakeName(name);
    reply.ip = platform::MakeIpv4(10, 0, static_cast<std::uint8_t>(self >> 8),
                                  static_cast<std::uint8_t>(self));
    reply.mac = MacOf(self);
    // Ports are numbered from 1 in neighbour order, so the k-th neighbour appears on port k and is
    // described "port k".
    std::uint8_t port = 1;
    for (std::uint32_t n : neighbours) {
        reply.entries.push_back({port, MacOf(n), "port " + std::to_string(port)});
        ++port;
    }
    return reply;
}

} // namespace topology::testing
