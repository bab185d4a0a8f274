/*
 * Checks the byte level of the port protocol: single request items, whole write requests per
 * category, the link-mode codec in its plain and packed forms, and reading replies back into a
 * PortRecord. Requests are built by Add* calls on a config::Request and compared through Bytes()
 * with hand-written bytes. Replies go through ScanPortReplies, which returns the bits of the items
 * it recognised among those the reply set allows, or through a ReplyStream fed in pieces.
 * Completion masks per category are the bit sets a read or write must reach.
 */
#include "config/PortWire.h"
#include "config/ModelTable.h"
#include "config/PortExchange.h"

#include "FakePeer.h"

#include <gtest/gtest.h>

namespace {

using config::PortRecord;
using testsupport::Bytes;
using testsupport::Cat;
using testsupport::Sub;

using config::Layout;

platform::Ipv4 Ip(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return platform::MakeIpv4(a, b, c, d);
}

TEST(PortRequests, ByteExactItems) {
    struct Case {
        const char* what;
        Bytes got;
        Bytes expected;
    };
    config::Request baud, oldDelimiter, select, readAll, readNew, control, alias, query;
    // 115200 is 0x0001C200, sent high byte first as 00 01 C2 00 between the FF FA 2C 01 opening
    // and the FF F0 end.
    config::AddBaudRate(baud, 115200);
    // The old delimiter value goes low byte first, so type 2 with 0x0D00 sends 02 00 0D.
    config::AddOldDelimiter(oldDelimiter, config::sub::kOldSnDelimiter, 2, 0x0D00);
    config::AddSelectPort(select, 16);
    config::AddReadAll(readAll);
    config::AddReadNewDelimiters(readNew);
    // Any control value outside 1..3 is sent as 0.
    config::AddControl(control, 7); // outside 1..3 goes out as 0
    // The alias is sent after a leading 1 and ends with a 0 byte.
    config::AddAlias(alias, "COM1");
    config::AddModeQuery(query, config::sub::kQueryUdp);
    config::NewDelimiter d;
    d.mask = 0x7;
    // In the expected bytes, the mask and the timer go low byte first (0x8064 as 64 80). Then come
    // the count, the two characters and one zero byte. The byte limit goes last, low byte first:
    // 1452 is 0x05AC, sent as AC 05.
    d.timer = 0x8000 | 100;
    d.charCount = 2;
    d.chars = {0x0D, 0x0A};
    d.maxBytes = 1452;
    config::Request newDelimiter;
    config::AddNewDelimiter(newDelimiter, config::sub::kNewSnDelimiter, d);
    const Case cases[] = {
        {"115200 baud", baud.Bytes(), {0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x01, 0xC2, 0x00, 0xFF, 0xF0}},
        {"old delimiter 0x0D",
         oldDelimiter.Bytes(),
         {0xFF, 0xFA, 0x2C, 0x62, 0x02, 0x00, 0x0D, 0xFF, 0xF0}},
        {"select port", select.Bytes(), Sub(0x5E, {16})},
        {"read all", readAll.Bytes(), Sub(0x60)},
        {"read new delimiters", readNew.Bytes(), Cat({Sub(0x4D, {0}), Sub(0x4C, {0})})},
        {"control out of range", control.Bytes(), Sub(0x05, {0})},
        {"alias", alias.Bytes(), Sub(0x59, {1, 'C', 'O', 'M', '1', 0})},
        {"mode query", query.Bytes(), Sub(0x5C, {7})},
        {"new delimiter", newDelimiter.Bytes(),
         Sub(0x4D, {0x07, 0x00, 0x64, 0x80, 0x02, 0x0D, 0x0A, 0x00, 0xAC, 0x05})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.expected) << c.what;
    }
}

// One value of every mode, and what each form sends of it (the link-mode item's data: mode byte,
// payload) and what a device answering in that form gives back.
struct ModeCase {
    // Label streamed on failure.
    const char* what;
    config::LinkMode mode;
    // Mode byte plus eight payload bytes, the form the Plain and Zeta layouts use.
    Bytes plain;
    // Mode byte plus a payload whose length depends on the mode, the form the Qs layout uses.
    Bytes packed;
    config::LinkMode plainDecoded; // the plain form carries less
};

std::vector<ModeCase> ModeCases() {
    // Ports go low byte first, so 4001 (0x0FA1) is A1 0F. The packed server block adds the limit 4
    // and three zero bytes that the plain form lacks.
    const config::TcpServerMode server{4001, 1, Ip(10, 0, 0, 9), 4};
    const config::TcpServerMode serverPlain{4001, 1, Ip(10, 0, 0, 9), 0};
    const config::TcpClientMode client{Ip(10, 0, 0, 9), 4001, 1, Ip(10, 0, 0, 10), 4002};
    const config::TcpClientMode clientPlain{Ip(10, 0, 0, 9), 4001, 0, 0, 0};
    // Packed UDP carries the local port and then 11 bytes per group: enabled, port, "from", "to".
    // With two groups that is 1 + 2 + 22 = 25 bytes. The plain form carries only the first group's
    // "from" address and port, then the local port. It reads back as one enabled group whose "to"
    // equals "from".
    const config::UdpMode udp{4002,
                              {{1, 5000, Ip(10, 0, 0, 1), Ip(10, 0, 0, 20)},
                               {0, 5001, Ip(10, 0, 1, 1), Ip(10, 0, 1, 2)}}};
    const config::UdpMode udpPlain{4002, {{1, 5000, Ip(10, 0, 0, 1), Ip(10, 0, 0, 1)}}};
    const config::UdpTwoLansMode lans{{{{Ip(10, 0, 0, 1), Ip(10, 0, 0, 9), 5000, 4001},
                                        {Ip(10, 1, 0, 1), Ip(10, 1, 0, 9), 5001, 4002}}}};
    // Both forms send the same 27 bytes for two LANs: the mode byte, two further bytes, and two
    // 12-byte blocks of two addresses and two ports.
    const Bytes lanBytes{4,    2,  0, 10, 0, 0,  1, 10, 0, 0,    9,    0x88, 0x13, 0xA1,
                         0x0F, 10, 1, 0,  1, 10, 1, 0,  9, 0x89, 0x13, 0xA2, 0x0F};
    return {
        {"TCP server",
         server,
         {1, 0xA1, 0x0F, 1, 10, 0, 0, 9, 0},
         {1, 0xA1, 0x0F, 1, 10, 0, 0, 9, 4, 0, 0, 0},
         serverPlain},
        {"TCP client",
         client,
         {2, 10, 0, 0, 9, 0xA1, 0x0F, 0, 0},
         {2, 10, 0, 0, 9, 0xA1, 0x0F, 1, 10, 0, 0, 10, 0xA2, 0x0F},
         clientPlain},
        {"UDP, two groups",
         udp,
         {3, 10, 0, 0, 1, 0x88, 0x13, 0xA2, 0x0F},
         {3,  0xA2, 0x0F, 1,    0x88, 0x13, 10, 0, 0,  1, 10, 0, 0,
          20, 0,    0x89, 0x13, 10,   0,    1,  1, 10, 0, 1,  2},
         udpPlain},
        {"UDP, no group",
         config::UdpMode{7, {}},
         {3, 0, 0, 0, 0, 0, 0, 7, 0},
         {3, 7, 0},
         config::UdpMode{7, {{1, 0, 0, 0}}}},
        {"two LANs", lans, lanBytes, lanBytes, lans},
        {"none chosen", config::OtherMode{0}, Bytes(9, 0), Bytes(9, 0), config::OtherMode{0}},
        {"unknown code", config::OtherMode{9}, Cat({{9}, Bytes(8, 0)}), Cat({{9}, Bytes(8, 0)}),
         config::OtherMode{9}},
    };
}

TEST(LinkModeCodec, PayloadPerModeAndFormByteForByte) {
    for (const ModeCase& c : ModeCases()) {
        for (const Layout layout : {Layout::Plain, Layout::Zeta, Layout::Qs}) {
            // Plain and ZETA send the plain form and QS the packed one. Decoding what was sent
            // gives the full mode back only for QS, and the reduced plainDecoded otherwise.
            const Bytes& expected = layout == Layout::Qs ? c.packed : c.plain;
            config::Request request;
            config::AddLinkMode(request, c.mode, layout);
            EXPECT_EQ(request.Bytes(), Sub(0x5C, expected)) << c.what << " " << int(layout);
            // What a device answering in that form sends back reads as the mode again.
            const Bytes payload(expected.begin() + 1, expected.end());
            EXPECT_EQ(config::DecodeLinkMode(expected[0], payload),
                      layout == Layout::Qs ? c.mode : c.plainDecoded)
                << c.what << " " << int(layout);
        }
    }
}

TEST(LinkModeCodec, PackedLengthFollowsTheModeNotWhatWasReadBefore) {
    // A QS port read in UDP mode with eight groups (90 bytes) and switched to TCP server sends
    // the 11 bytes of a TCP server.
    const Bytes udpReply = Sub(0xC0, Cat({{3, 0xA1, 0x0F}, Bytes(11 * 8, 1)}));
    PortRecord r;
    ASSERT_EQ(config::ScanPortReplies(udpReply, r, config::AllReplies()), config::bit::kLinkMode);
    ASSERT_EQ(config::LinkModePayload(r.linkMode, Layout::Qs).size(), 90u);
    r.linkMode = config::MakeLinkMode(config::kTcpServer);
    std::get<config::TcpServerMode>(r.linkMode).localPort = 4001;
    EXPECT_EQ(config::LinkModePayload(r.linkMode, Layout::Qs),
              (Bytes{0xA1, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // UDP: 2 + 11 per group, at most 23 groups whatever the record holds.
    for (const std::size_t groups : {0u, 1u, 4u, 8u, 23u, 24u}) {
        const config::UdpMode udp{1, std::vector<config::UdpGroup>(groups)};
        EXPECT_EQ(config::LinkModePayload(udp, Layout::Qs).size(),
                  2 + 11 * std::min<std::size_t>(groups, 23))
            << groups;
        EXPECT_EQ(config::LinkModePayload(udp, Layout::Plain).size(), 8u) << groups;
    }
}

TEST(PortReplies, LinkModeReplyPlainOrPacked) {
    struct Case {
        const char* what;
        Bytes data; // mode byte and payload
        config::LinkMode expected;
    };
    const config::LanRange threes{Ip(3, 3, 3, 3), Ip(3, 3, 3, 3), 0x0303, 0x0303};
    // The reply length picks the form. Eight payload bytes read as plain, with limit 0. A longer
    // reply reads the packed block and ignores spare bytes past it.
    const Case cases[] = {
        {"8 bytes: plain TCP server",
         {1, 0xA1, 0x0F, 1, 192, 168, 1, 5, 0},
         config::TcpServerMode{4001, 1, Ip(192, 168, 1, 5), 0}},
        {"12 bytes: the 11-byte block and a spare byte",
         {1, 0xA1, 0x0F, 1, 192, 168, 1, 5, 4, 0, 0, 0, 0xEE},
         config::TcpServerMode{4001, 1, Ip(192, 168, 1, 5), 4}},
        {"client block and a spare byte", Cat({{2}, Bytes(13, 7), {0}}),
         config::TcpClientMode{Ip(7, 7, 7, 7), 0x0707, 7, Ip(7, 7, 7, 7), 0x0707}},
        {"UDP: as many whole groups as came", Cat({{3, 0x10, 0x00}, Bytes(11 + 5, 0)}),
         config::UdpMode{0x10, {config::UdpGroup{}}}},
        {"two LANs", Cat({{4, 2, 0}, Bytes(24, 3)}), config::UdpTwoLansMode{{threes, threes}}},
        {"short two-LAN block reads zeros", {4, 2, 0, 1}, config::UdpTwoLansMode{}},
        {"mode-query answer: mode plus 10",
         {12, 10, 0, 0, 9, 0xA1, 0x0F, 0, 0},
         config::TcpClientMode{Ip(10, 0, 0, 9), 4001, 0, 0, 0}},
        {"unknown mode", {7, 1, 2, 3}, config::OtherMode{7}},
        // Only 11..14 are query answers: another unknown byte is kept as it came, so writing
        // the record back sends the device its own byte.
        {"unknown mode above the query answers", {255, 1, 2, 3}, config::OtherMode{255}},
        {"unknown mode just above them", {15, 0, 0}, config::OtherMode{15}},
    };
    for (const Case& c : cases) {
        PortRecord r;
        EXPECT_EQ(config::ScanPortReplies(Sub(0xC0, c.data), r, config::AllReplies()),
                  config::bit::kLinkMode)
            << c.what;
        EXPECT_EQ(r.linkMode, c.expected) << c.what;
    }
}

TEST(PortReplies, ItemRules) {
    // Old delimiter type 2 with a low byte set is two characters.
    PortRecord r;
    // The old value is read low byte first. Type 2 with 0x0A in the low byte becomes type 3 with
    // 0x0D0A, while a zero low byte keeps type 2 with 0x0D00.
    config::ScanPortReplies(Sub(0xC6, {2, 0x0A, 0x0D}), r, config::AllReplies());
    EXPECT_EQ(r.snDelimiterType, 3);
    EXPECT_EQ(r.snDelimiterValue, 0x0D0A);
    config::ScanPortReplies(Sub(0xC5, {2, 0x00, 0x0D}), r, config::AllReplies());
    EXPECT_EQ(r.nsDelimiterType, 2);
    EXPECT_EQ(r.nsDelimiterValue, 0x0D00);

    // SET-CONTROL values above 4 are line states, not flow control.
    PortRecord c;
    // The value 8 is not taken, so no bit is returned and flowControl is left alone.
    EXPECT_EQ(config::ScanPortReplies(Sub(0x69, {8}), c, config::AllReplies()), 0u);
    EXPECT_EQ(config::ScanPortReplies(Sub(0x69, {3}), c, config::AllReplies()),
              config::bit::kControl);
    EXPECT_EQ(c.flowControl, 3);

    // New delimiter: only the parts the mask names are taken.
    PortRecord n;
    // The mask 2 selects only the characters. The 0x10 timer and byte limit in the reply stay 0 in
    // the record.
    config::ScanPortReplies(Sub(0xB1, {0x02, 0x00, 0x10, 0x00, 1, 0x0D, 0x0A, 0, 0x10, 0x00}), n,
                            config::AllReplies());
    EXPECT_EQ(n.sn.mask, 2);
    EXPECT_EQ(n.sn.timer, 0);
    EXPECT_EQ(n.sn.charCount, 1);
    EXPECT_EQ(n.sn.chars[0], 0x0D);
    EXPECT_EQ(n.sn.maxBytes, 0);

    // The alias keeps six characters; an item without its IAC SE at the fixed distance is not
    // recognised, nor one without 0x2C before it.
    PortRecord a;
    // Seven letters arrive; the record keeps the first six.
    config::ScanPortReplies(Sub(0xBD, {1, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 0}), a,
                            config::AllReplies());
    EXPECT_EQ(a.Alias(), "ABCDEF");
    PortRecord bad;
    // The first bad item is framed FF FA 2C but its FF F0 does not sit where its subcommand's
    // length puts it. The second opens with 2D instead of 2C.
    EXPECT_EQ(config::ScanPortReplies(Bytes{0xFF, 0xFA, 0x2C, 0x65, 0, 1, 0xC2, 0xFF, 0xF0}, bad,
                                      config::AllReplies()),
              0u);
    EXPECT_EQ(config::ScanPortReplies(Bytes{0xFF, 0xFA, 0x2D, 0x66, 8, 0xFF, 0xF0}, bad,
                                      config::AllReplies()),
              0u);
    // A reply not in the set is left alone.
    EXPECT_EQ(config::ScanPortReplies(Sub(0x66, {8}), bad, config::NewDelimiterReplies()), 0u);
}

// A complete read-all answer of a QS port.
Bytes QsReadAll() {
    // Baud 9600 is 0x2580, sent high byte first as 00 00 25 80. The 0xC1 item's 34 12 reads as
    // 0x1234, low byte first.
    return Cat({Sub(0x64, {'S'}), Sub(0x65, {0, 0, 0x25, 0x80}), Sub(0x66, {8}), Sub(0x67, {1}),
                Sub(0x68, {1}), Sub(0x69, {1}), Sub(0xBE, {1}), Sub(0xBF, {5}),
                Sub(0xC1, {0x34, 0x12}), Sub(0xBD, {1, 'p', 'o', 'r', 't', '1', 0}),
                Sub(0xC0, {1, 0xA1, 0x0F, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0}), Sub(0xB9, {2}),
                Sub(0xC6, {1, 0x0A, 0}), Sub(0xC5, {4, 0, 0}), Sub(0xC7, {2})});
}

TEST(PortReplies, EverySplitPointGivesTheSameRecord) {
    const Bytes all = QsReadAll();
    PortRecord whole;
    const std::uint32_t wholeProgress = [&] {
        config::ReplyStream s;
        s.Feed(all);
        return s.Scan(whole, config::AllReplies());
    }();
    const std::uint32_t mask = config::ReadCompletionMask(config::Category::QsNormal);
    ASSERT_EQ(wholeProgress & mask, mask);
    EXPECT_EQ(whole.baudRate, 9600u);
    EXPECT_EQ(whole.reserved46, 0x1234);
    EXPECT_EQ(whole.interfaceOptions, 5);
    EXPECT_EQ(whole.Alias(), "port1");
    // Every split leaves the first Scan short of the completion mask. After the rest is fed, a
    // Scan into a fresh record gives the same bits and record as the whole answer. So the stream
    // yields every item fed so far, not only the new ones.
    for (std::size_t split = 1; split < all.size(); ++split) {
        config::ReplyStream s;
        s.Feed(Bytes(all.begin(), all.begin() + static_cast<long>(split)));
        PortRecord partial;
        const std::uint32_t first = s.Scan(partial, config::AllReplies());
        EXPECT_NE(first & mask, mask) << split;
        s.Feed(Bytes(all.begin() + static_cast<long>(split), all.end()));
        PortRecord r;
        EXPECT_EQ(s.Scan(r, config::AllReplies()), wholeProgress) << split;
        EXPECT_EQ(r, whole) << split;
    }
}

TEST(CompletionMasks, PerCategory) {
    using config::Category;
    // Normal, QsOriginal and Other share 0x81FFF for reads. QsSpecial adds 0x200000 and
    // ZetaSpecial adds 0x100000. The write masks start from 0x81E9F. QsNormal with true adds 0x20
    // and 0x200000, and ZetaNormal adds 0x100000.
    EXPECT_EQ(config::ReadCompletionMask(Category::Normal), 0x81FFFu);
    EXPECT_EQ(config::ReadCompletionMask(Category::QsSpecial), 0x281FFFu);
    EXPECT_EQ(config::ReadCompletionMask(Category::ZetaSpecial), 0x181FFFu);
    EXPECT_EQ(config::ReadCompletionMask(Category::QsOriginal), 0x81FFFu);
    EXPECT_EQ(config::ReadCompletionMask(Category::Other), 0x81FFFu);
    EXPECT_EQ(config::WriteCompletionMask(Category::Normal, false), 0x81E9Fu);
    EXPECT_EQ(config::WriteCompletionMask(Category::QsNormal, true), 0x281EBFu);
    EXPECT_EQ(config::WriteCompletionMask(Category::ZetaNormal, false), 0x181E9Fu);
}

TEST(InterfaceType, SentOnlyWhenItChangesAndTheOptionsAllow) {
    struct Case {
        std::uint8_t t, u, o;
        bool send;
    };
    // Equal t and u never send. Otherwise the options byte decides per pair. 2 and 1 send with
    // 0x01 but not with 0x04. 2 and 4 need 0x05, since 0x01 alone is not enough. 1 and 2 send with
    // 0x04 but not with 0x00.
    const Case cases[] = {
        {1, 1, 0x05, false}, // no change
        {2, 1, 0x01, true},  {2, 4, 0x01, false}, {2, 4, 0x05, true},  {3, 2, 0x01, true},
        {1, 2, 0x00, false}, {1, 2, 0x04, true},  {2, 1, 0x04, false}, {3, 2, 0x02, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(config::ShouldSendInterfaceType(c.t, c.u, c.o), c.send)
            << int(c.t) << " " << int(c.u) << " " << int(c.o);
    }
}

// The subcommands of a request, in order.
std::vector<std::uint8_t> Subcommands(const Bytes& b) {
    // Collects the byte after each FF FA 2C opening, giving the item codes in request order.
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 3 < b.size(); ++i) {
        if (b[i] == 0xFF && b[i + 1] == 0xFA && b[i + 2] == 0x2C) {
            out.push_back(b[i + 3]);
        }
    }
    return out;
}

TEST(WriteRequest, OrderAndFormsPerCategory) {
    PortRecord r;
    r.interfaceType = 2;
    r.baudRate = 19200;
    r.dataBits = 8;
    r.parity = 1;
    r.stopBits = 1;
    r.flowControl = 1;
    r.linkMode = config::TcpServerMode{4001, 0, 0, 0};
    r.ethernetPort = 2;
    r.snDelimiterType = 1;
    r.snDelimiterValue = 50;
    r.keepSerialBuffer = 2;

    PortRecord plain = r;
    // The plain Normal request sends the old delimiter (0x62) among its items.
    EXPECT_EQ(
        Subcommands(config::BuildWriteRequest("pw", 3, plain, config::Category::Normal, false)),
        (std::vector<std::uint8_t>{0x00, 0x5E, 0x59, 0x01, 0x02, 0x03, 0x04, 0x05, 0x5C, 0x55, 0x62,
                                   0x4F, 0x63}));
    // Building the request turns virtual COM 0 into 2 in the record it was given.
    EXPECT_EQ(plain.virtualCom, 2) << "virtual COM 0 is taken as disabled";

    PortRecord qs = r;
    qs.newDelimiter = 1;
    qs.sn.mask = 1;
    const Bytes bytes = config::BuildWriteRequest("pw", 3, qs, config::Category::QsNormal, true);
    // QsNormal with true adds 0x5A after the alias position and sends both new delimiter items
    // (0x4D, 0x4C) in place of the old one.
    EXPECT_EQ(Subcommands(bytes),
              (std::vector<std::uint8_t>{0x00, 0x5E, 0x5A, 0x59, 0x01, 0x02, 0x03, 0x04, 0x05, 0x5C,
                                         0x55, 0x4D, 0x4C, 0x4F, 0x63}));
    // The old-form fields are cleared once the bytes are built.
    EXPECT_EQ(qs.snDelimiterType, 0);
    EXPECT_EQ(qs.snDelimiterValue, 0);
    // SIGNATURE first, with the password; the port selected next.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 15),
              Cat({Sub(0x00, {'p', 'w'}), Sub(0x5E, {3})}));
}

} // namespace
