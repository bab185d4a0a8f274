#include "tools/EchoProbe.h"

#include "platform/Privileged.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tools {
namespace {

using platform::Ipv4;
using Bytes = std::vector<std::uint8_t>;

const Ipv4 kTarget = platform::MakeIpv4(10, 77, 16, 5);
const Ipv4 kOtherHost = platform::MakeIpv4(10, 77, 16, 6);
constexpr std::uint16_t kId = 0x1234;

TEST(EchoRequest, LayoutAndChecksum) {
    const auto request = BuildEchoRequest(kId, 0xA1B2C3D4u);
    EXPECT_EQ(request[0], 8);
    EXPECT_EQ(request[1], 0);
    std::uint16_t id = 0;
    std::uint16_t sequence = 0xFFFF;
    std::uint32_t tick = 0;
    std::memcpy(&id, &request[4], 2);
    std::memcpy(&sequence, &request[6], 2);
    std::memcpy(&tick, &request[8], 4);
    EXPECT_EQ(id, kId);
    EXPECT_EQ(sequence, 0);
    EXPECT_EQ(tick, 0xA1B2C3D4u);
    // A datagram with a correct checksum sums to all ones: its checksum over everything is 0.
    EXPECT_EQ(InternetChecksum(request), 0);
}

TEST(EchoRequest, ChecksumOfTheRfc1071Example) {
    // RFC 1071, section 3: the words 0001 f203 f4f5 f6f7 sum to ddf2 (one's complement 220d).
    const Bytes words{0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    const std::uint16_t stored = InternetChecksum(words);
    std::uint8_t onWire[2];
    std::memcpy(onWire, &stored, 2);
    EXPECT_EQ(onWire[0], 0x22);
    EXPECT_EQ(onWire[1], 0x0d);
    // An odd length is padded with a zero byte.
    EXPECT_EQ(InternetChecksum(Bytes{0x00, 0x01, 0xf2}),
              InternetChecksum(Bytes{0x00, 0x01, 0xf2, 0}));
}

// A reply as a raw socket delivers it: an IPv4 header of `ihl` words, then the ICMP message.
Bytes Reply(std::uint8_t type, std::uint16_t identifier, int ihl = 5, std::size_t icmpLength = 12) {
    Bytes bytes(static_cast<std::size_t>(ihl) * 4 + icmpLength, 0);
    bytes[0] = static_cast<std::uint8_t>(0x40 | ihl);
    bytes[static_cast<std::size_t>(ihl) * 4] = type;
    std::memcpy(&bytes[static_cast<std::size_t>(ihl) * 4 + 4], &identifier, 2);
    return bytes;
}

struct MatchCase {
    const char* name;
    Ipv4 from;
    Bytes datagram;
    bool headerIncluded;
    bool matches;
};

class EchoReplyMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(EchoReplyMatch, FollowsTheRules) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(IsMatchingEchoReply(c.from, kTarget, c.datagram, kId, c.headerIncluded), c.matches);
}

Bytes Truncated(Bytes bytes, std::size_t length) {
    bytes.resize(length);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Datagrams, EchoReplyMatch,
    ::testing::Values(MatchCase{"reply", kTarget, Reply(0, kId), true, true},
                      MatchCase{"replyWithOptions", kTarget, Reply(0, kId, 6), true, true},
                      MatchCase{"otherHost", kOtherHost, Reply(0, kId), true, false},
                      MatchCase{"otherIdentifier", kTarget, Reply(0, kId ^ 0x5A5A), true, false},
                      MatchCase{"byteSwappedIdentifier", kTarget, Reply(0, 0x3412), true, false},
                      MatchCase{"echoRequest", kTarget, Reply(8, kId), true, false},
                      MatchCase{"unreachable", kTarget, Reply(3, kId), true, false},
                      // header + 8 bytes is enough; one byte less is not
                      MatchCase{"shortestReply", kTarget, Truncated(Reply(0, kId), 28), true, true},
                      MatchCase{"short", kTarget, Truncated(Reply(0, kId), 27), true, false},
                      MatchCase{"optionsLongerThanDatagram", kTarget,
                                Truncated(Reply(0, kId, 15), 40), true, false},
                      MatchCase{"empty", kTarget, Bytes{}, true, false},
                      // a datagram socket hands over the ICMP message alone
                      MatchCase{"datagramSocketReply", kTarget, Reply(0, kId, 0), false, true},
                      MatchCase{"datagramSocketShort", kTarget, Truncated(Reply(0, kId, 0), 7),
                                false, false},
                      MatchCase{"datagramSocketOtherId", kTarget, Reply(0, 1, 0), false, false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(EchoProbe, LoopbackAnswers) {
    // The whole path (socket choice, identifier, matching) against the kernel's own echo reply.
    const platform::SystemTickClock clock;
    const auto inUse =
        ProbeAddress(platform::MakeIpv4(127, 0, 0, 1), platform::SystemPrivilegedOps(), clock);
    if (!inUse) {
        GTEST_SKIP() << "no ICMP socket here: " << inUse.failure().detail;
    }
    EXPECT_TRUE(*inUse);
}

} // namespace
} // namespace tools
