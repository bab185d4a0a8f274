/*
 * Checks how ChooseOwnAddress picks the host's own IPv4 address from the addresses the host name
 * resolves to and the addresses found on the interfaces, using a table of cases run through one
 * loop. The cases cover a loopback address resolved first, only loopback resolving, a resolved
 * address that is also on an interface, no interfaces at all, and nothing usable, which gives 0.
 */
#include "platform/HostAddress.h"

#include <gtest/gtest.h>

namespace {

using platform::MakeIpv4;

struct Case {
    const char* name;
    std::vector<platform::Ipv4> resolved;
    std::vector<platform::Ipv4> interfaces;
    platform::Ipv4 expected;
};

TEST(OwnHostAddress, TheDevicesAreNeverToldALoopbackAddress) {
    const auto loop = MakeIpv4(127, 0, 1, 1);
    const auto lab = MakeIpv4(10, 77, 0, 250);
    const auto other = MakeIpv4(192, 0, 2, 9);
    const auto stale = MakeIpv4(198, 51, 100, 7);
    const std::vector<Case> cases = {
        {"Debian: host name maps to 127.0.1.1 first", {loop, lab}, {lab}, lab},
        {"only loopback resolves: first interface address", {loop}, {other, lab}, other},
        {"a resolved address on an interface wins over the interface order",
         {stale, lab},
         {other, lab},
         lab},
        {"no interface: first non-loopback resolved", {loop, stale}, {}, stale},
        {"nothing at all", {loop}, {}, 0},
    };
    for (const auto& c : cases) {
        // Each case's name goes into the failure message, so a failing row is named without a loop
        // index.
        EXPECT_EQ(platform::ChooseOwnAddress(c.resolved, c.interfaces), c.expected) << c.name;
    }
}

} // namespace
