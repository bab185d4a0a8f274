/*
 * Tests the byte layouts of the switch protocol: both discovery request forms, the locate frame
 * and how ParseReply reads replies. Header builds a 42-byte reply with no entries, and AddEntry
 * appends entries of a port byte, a MAC, a length byte and that many text bytes. ParseReply
 * refuses a datagram with the request command, a wrong marker byte or only seven bytes, reads
 * fields that run past the end as zero, and keeps only entries that fit whole, at most 32.
 */
#include "TestHelpers.h"
#include "topology/SwitchProtocol.h"

#include <gtest/gtest.h>

#include <vector>

namespace topology {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(DiscoveryRequest, BothFormsByteForByte) {
    // The two forms differ only in their last four bytes: Rescan zeroes offsets 16 to 19.
    const Bytes startUp{0x23, 0x24, 0x22, 0x49, 0xA0, 0x00, 0x00, 0x01, 0x01, 0x00,
                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01};
    Bytes rescan = startUp;
    std::fill(rescan.begin() + 16, rescan.end(), 0);
    const auto a = EncodeDiscoveryRequest(RequestKind::StartUp);
    const auto b = EncodeDiscoveryRequest(RequestKind::Rescan);
    EXPECT_EQ(Bytes(a.begin(), a.end()), startUp);
    EXPECT_EQ(Bytes(b.begin(), b.end()), rescan);
}

TEST(LocateFrame, ByteForByte) {
    const Mac mac{0x02, 0x00, 0x00, 0x00, 0x00, 0x0A};
    const auto frame = EncodeLocateFrame(platform::MakeIpv4(10, 0, 0, 5), mac);
    Bytes expected(300, 0);
    expected[0] = 0x07;
    expected[1] = 1;
    expected[2] = 6;
    expected[4] = 0x92;
    expected[5] = 0xDA;
    expected[20] = 10;
    expected[23] = 5;
    std::copy(mac.begin(), mac.end(), expected.begin() + 28);
    EXPECT_EQ(Bytes(frame.begin(), frame.end()), expected);
}

// A reply header: magic, command, 8 uninterpreted bytes, name, address, MAC.
Bytes Header(std::uint32_t command = kDiscoveryReplyCommand) {
    Bytes b(42, 0);
    // Bytes 0 to 3 are the marker, and the command follows in big-endian order at 4 to 7.
    b[0] = 0x23, b[1] = 0x24, b[2] = 0x22, b[3] = 0x49;
    b[4] = static_cast<std::uint8_t>(command >> 24);
    b[5] = static_cast<std::uint8_t>(command >> 16);
    b[6] = static_cast<std::uint8_t>(command >> 8);
    b[7] = static_cast<std::uint8_t>(command);
    b[8] = 0x77;                            // not interpreted
    // The literal holds 17 bytes with the NUL; copying 16 leaves the name filling its field with
    // no terminator.
    const char name[] = "core-switch-0001"; // all 16 bytes, no NUL
    std::copy(name, name + 16, b.begin() + 16);
    b[32] = 10, b[33] = 1, b[34] = 2, b[35] = 3;
    for (int i = 0; i < 6; ++i) {
        b[36 + i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    return b;
}

// Each entry takes 8 + textLength bytes: port, MAC 02:02:02:02:02:macLast, one length byte, then
// text cycling through a to z, so textLength must stay at most 255 to fit its byte.
void AddEntry(Bytes& b, std::uint8_t port, std::uint8_t macLast, std::size_t textLength) {
    b.push_back(port);
    for (int i = 0; i < 5; ++i) {
        b.push_back(0x02);
    }
    b.push_back(macLast);
    b.push_back(static_cast<std::uint8_t>(textLength));
    for (std::size_t i = 0; i < textLength; ++i) {
        b.push_back(static_cast<std::uint8_t>('a' + i % 26));
    }
}

TEST(ReplyParsing, RejectsForeignAndShortDatagrams) {
    // A datagram with the request command, as another viewer would send, must not be read as a
    // reply.
    Bytes request = Header(kDiscoveryRequestCommand); // another viewer's request
    Bytes wrongMagic = Header();
    wrongMagic[3] = 0x48;
    Bytes seven = Header();
    seven.resize(7);
    for (const Bytes& b : {request, wrongMagic, seven, Bytes{}}) {
        EXPECT_FALSE(ParseReply(b.data(), b.size()).has_value()) << b.size();
    }
}

TEST(ReplyParsing, HeaderFields) {
    const Bytes b = Header();
    const auto reply = ParseReply(b.data(), b.size());
    ASSERT_TRUE(reply);
    EXPECT_EQ(std::string(reply->name.begin(), reply->name.end()), "core-switch-0001");
    EXPECT_EQ(NameText(reply->name), "core-switch-0001");
    EXPECT_EQ(platform::FormatIpv4(reply->ip), "10.1.2.3");
    EXPECT_EQ(platform::FormatMac(reply->mac), "A0:A1:A2:A3:A4:A5");
    EXPECT_TRUE(reply->entries.empty()); // exactly 42 bytes: no entries
}

TEST(ReplyParsing, FieldsPastTheDatagramReadAsZero) {
    Bytes b = Header();
    b.resize(34); // cut inside the address
    const auto reply = ParseReply(b.data(), b.size());
    ASSERT_TRUE(reply);
    EXPECT_EQ(platform::FormatIpv4(reply->ip), "10.1.0.0");
    EXPECT_EQ(reply->mac, Mac{});
    EXPECT_TRUE(reply->entries.empty());
}

TEST(ReplyParsing, EntryFitting) {
    struct Case {
        const char* what;
        std::vector<std::size_t> texts; // description lengths of whole entries
        std::size_t cut;                // bytes removed from the end
        std::size_t expected;
    };
    // Entries with texts 4 and 10 take 12 and 18 bytes; cutting 1 leaves 17 of the second, so only
    // the first counts. Cutting 3 from an 8-byte second entry leaves 5, too few for its header. 32
    // entries of 255 take 42 + 32 × 263 = 8458 bytes and are all read.
    const Case cases[] = {
        {"three whole entries", {0, 5, 255}, 0, 3},
        {"last description one byte short", {4, 10}, 1, 1},
        {"last entry header incomplete", {4, 0}, 3, 1},
        {"33 entries: the 33rd is ignored", std::vector<std::size_t>(33, 2), 0, 32},
        {"longest reply: 32 x 255", std::vector<std::size_t>(32, 255), 0, 32},
    };
    for (const Case& c : cases) {
        Bytes b = Header();
        for (std::size_t i = 0; i < c.texts.size(); ++i) {
            AddEntry(b, static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(i), c.texts[i]);
        }
        b.resize(b.size() - c.cut);
        const auto reply = ParseReply(b.data(), b.size());
        ASSERT_TRUE(reply) << c.what;
        ASSERT_EQ(reply->entries.size(), c.expected) << c.what;
        for (std::size_t i = 0; i < c.expected; ++i) {
            // Ports numbered from 1 and MACs ending in the index show the entries keep their
            // datagram order.
            EXPECT_EQ(reply->entries[i].localPort, i + 1) << c.what;
            EXPECT_EQ(reply->entries[i].neighbour[5], i) << c.what;
            EXPECT_EQ(reply->entries[i].description.size(), c.texts[i]) << c.what;
        }
    }
}

TEST(ReplyParsing, EncodeAndParseAgree) {
    // Switch 7 lists itself as its third neighbour, so that entry's MAC equals its own, and the
    // second entry's description is the helper's text for port 2.
    const SwitchReply original = testing::Reply(7, {8, 9, 7}, "edge");
    const Bytes b = EncodeReply(original);
    const auto parsed = ParseReply(b.data(), b.size());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->mac, original.mac);
    EXPECT_EQ(parsed->ip, original.ip);
    EXPECT_EQ(NameText(parsed->name), "edge");
    ASSERT_EQ(parsed->entries.size(), 3u);
    EXPECT_EQ(parsed->entries[2].neighbour, original.mac);
    EXPECT_EQ(parsed->entries[1].description, "port 2");
}

} // namespace
} // namespace topology
