/*
 * These tests check the exact bytes of a search request and the decoding of search replies. Each
 * reply is built by testsupport::MakeReply from a ReplyFields value: a test overrides only the
 * fields it examines and relies on the defaults for the rest. Decode chains building and decoding,
 * so every check goes through DecodeSearchReply on a frame's span. The cases cover field
 * extraction, how the model and host names are cut, extra addresses gated by the model name, port
 * status gated by the AP text, and inputs longer or shorter than a frame.
 */
#include "protocol/Discovery.h"
#include "support/Replies.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using platform::FieldText;
using platform::MakeIpv4;
using protocol::SearchReply;
using testsupport::MakeReply;
using testsupport::ReplyFields;

SearchReply Decode(const ReplyFields& fields) {
    return protocol::DecodeSearchReply(MakeReply(fields).span());
}

// Op 2, then 1 and 6, the magic at 4 and 5, and the given address at 20 to 23; the whole 300-byte
// array is compared, so every other byte must be zero.
TEST(SearchRequest, BytesAreExactlyTheRequestLayout) {
    const auto frame = protocol::BuildSearchRequest(MakeIpv4(10, 77, 0, 250));
    std::array<std::uint8_t, 300> expected{};
    expected[0] = 0x02;
    expected[1] = 0x01;
    expected[2] = 0x06;
    expected[4] = 0x92;
    expected[5] = 0xDA;
    expected[20] = 10;
    expected[21] = 77;
    expected[22] = 0;
    expected[23] = 250;
    EXPECT_EQ(frame.bytes(), expected);
}

// The single-byte fields get nonzero values so that a field left undecoded would fail. The model
// "NX-5110", host "server" and AP text "AP V1.0" are ReplyFields defaults. Since that model and AP
// text earn no extras, the count is 0 and the port status is all zero.
TEST(SearchReply, DecodesEveryField) {
    ReplyFields fields;
    fields.dhcp = 1;
    fields.portOption = 1;
    fields.category = 3;
    fields.reserved89 = 0x5A;
    fields.senderBytes = MakeIpv4(1, 2, 3, 4);
    const SearchReply reply = Decode(fields);
    EXPECT_EQ(FieldText(reply.modelName), "NX-5110");
    EXPECT_EQ(reply.deviceAddress, fields.device);
    EXPECT_EQ(reply.mac, fields.mac);
    EXPECT_EQ(reply.gateway, fields.gateway);
    EXPECT_EQ(reply.netmask, fields.netmask);
    EXPECT_EQ(FieldText(reply.hostName), "server");
    EXPECT_EQ(std::string_view(reply.apInfo.data()), "AP V1.0");
    EXPECT_EQ(reply.kernelMajor, 2);
    EXPECT_EQ(reply.kernelMinor, 3);
    EXPECT_EQ(reply.dhcp, 1);
    EXPECT_EQ(reply.portOption, 1);
    EXPECT_EQ(reply.modelCategory, 3);
    EXPECT_EQ(reply.reserved89, 0x5A);
    EXPECT_EQ(reply.addressCount, 0);
    EXPECT_FALSE(reply.terminalServer);
    EXPECT_EQ(reply.portStatus, (std::array<char, 16>{}));
}

TEST(SearchReply, ModelNameIsAlwaysTerminated) {
    ReplyFields fields;
    fields.model = "ABCDEFGHIJKLMNOPQRS"; // 19 bytes: only 16 travel
    EXPECT_EQ(FieldText(Decode(fields).modelName), "ABCDEFGHIJKLMNOP");
}

// Only the exact model "HX31S-ZETA" yields extra addresses, with the count capped at 3. A count of
// n fills n minus 1 addresses: 2 gives a and 0, 7 gives 3 with a and b, and 1 or 0 give none.
TEST(SearchReply, ExtraAddressesOnlyForTheMultiAddressModel) {
    struct Case {
        const char* model;
        std::uint32_t count;
        std::int32_t expectedCount;
        platform::Ipv4 first;
        platform::Ipv4 second;
    };
    const auto a = MakeIpv4(10, 0, 1, 10);
    const auto b = MakeIpv4(10, 0, 2, 10);
    const std::vector<Case> cases = {
        {"HX31S-ZETA", 7, 3, a, b}, {"HX31S-ZETA", 3, 3, a, b}, {"HX31S-ZETA", 2, 2, a, 0},
        {"HX31S-ZETA", 1, 1, 0, 0}, {"HX31S-ZETA", 0, 0, 0, 0}, {"HX31S-ZETB", 7, 0, 0, 0},
        {"HX31S", 3, 0, 0, 0},
    };
    for (const auto& c : cases) {
        ReplyFields fields;
        fields.model = c.model;
        fields.addressCount = c.count;
        fields.extra1 = a;
        fields.extra2 = b;
        const SearchReply reply = Decode(fields);
        EXPECT_EQ(reply.addressCount, c.expectedCount) << c.model << " " << c.count;
        EXPECT_EQ(reply.extraAddresses, (std::array<platform::Ipv4, 2>{c.first, c.second}))
            << c.model << " " << c.count;
    }
}

// The host name occupies 90 to 105, and byte 106 is the DHCP field that follows it. Even a nonzero
// byte there, such as 'Q', is neither appended to the name nor lost from dhcp.
TEST(SearchReply, HostNameStopsAtItsNulOrAtSixteenBytes) {
    struct Case {
        const char* name;
        std::string written; // from byte 90
        std::uint8_t dhcp;   // byte 106, the first byte after the field
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"short", "short", 0, "short"},
        // Twenty characters: bytes 106..109 are then overwritten by the fields that live there.
        {"twenty", "abcdefghijklmnopqrst", 0, "abcdefghijklmnop"},
        // Exactly sixteen, no NUL, and the next byte is not zero: the field's end stops it.
        {"sixteen and a set byte", "ABCDEFGHIJKLMNOP", 1, "ABCDEFGHIJKLMNOP"},
        {"sixteen and a printable byte", "ABCDEFGHIJKLMNOP", 'Q', "ABCDEFGHIJKLMNOP"},
    };
    for (const auto& c : cases) {
        ReplyFields fields;
        fields.hostName = c.written;
        fields.dhcp = c.dhcp;
        const SearchReply reply = Decode(fields);
        EXPECT_EQ(FieldText(reply.hostName), c.expected) << c.name;
        EXPECT_EQ(reply.dhcp, c.dhcp) << c.name;
    }
}

// The mark "TerminalSrv" may appear anywhere in the AP text but must match in case. Without it the
// port status stays all zero and so reads as an empty string.
TEST(SearchReply, PortStatusOnlyForATerminalServer) {
    struct Case {
        const char* ap;
        bool terminal;
    };
    const std::vector<Case> cases = {
        {"AP V1.0", false},
        {"TerminalSrv V2", true},
        {"Ver 3 TerminalSrv build 7", true},
        {"terminalsrv", false}, // the mark is case-sensitive
    };
    for (const auto& c : cases) {
        ReplyFields fields;
        fields.apInfo = c.ap;
        fields.portStatus = "SACBU"; // inside the AP area, behind the text's NUL
        const SearchReply reply = Decode(fields);
        EXPECT_EQ(reply.terminalServer, c.terminal) << c.ap;
        EXPECT_EQ(std::string_view(reply.portStatus.data()), c.terminal ? "SACBU" : "") << c.ap;
    }
}

// The AP block starts at 110, so the port letters at 132 and 133 are its indices 22 and 23, and
// the decoder leaves them in apInfo.
TEST(SearchReply, ApInformationKeepsAllItsBytes) {
    ReplyFields fields;
    fields.apInfo = "TerminalSrv";
    fields.portStatus = "SU";
    const SearchReply reply = Decode(fields);
    // The port letters at 132 are the AP block's bytes 22.. as well.
    EXPECT_EQ(reply.apInfo[132 - 110], 'S');
    EXPECT_EQ(reply.apInfo[133 - 110], 'U');
}

// Only the first 300 bytes of a 400-byte datagram are read. A 20-byte cut still holds the device
// address, but the MAC at 28 lies past the cut and decodes as zero.
TEST(SearchReply, ShortOrLongDatagramsNeverReadPastTheFrame) {
    const auto frame = MakeReply(ReplyFields{});
    std::vector<std::uint8_t> longer(frame.bytes().begin(), frame.bytes().end());
    longer.resize(400, 0xEE);
    EXPECT_EQ(protocol::DecodeSearchReply(longer).deviceAddress, ReplyFields{}.device);
    // Shorter than a frame reads as if zero-filled (callers classify first; this is the net).
    const platform::ByteSpan cut(frame.bytes().data(), 20);
    const SearchReply reply = protocol::DecodeSearchReply(cut);
    EXPECT_EQ(reply.deviceAddress, ReplyFields{}.device);
    EXPECT_EQ(reply.mac, platform::Mac{});
}

} // namespace
