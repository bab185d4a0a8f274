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

Bytes Encode(void (*add)(config::Request&, const PortRecord&), const PortRecord& r) {
    config::Request request;
    add(request, r);
    return request.Bytes();
}

TEST(PortRequests, ByteExactItems) {
    struct Case {
        const char* what;
        Bytes got;
        Bytes expected;
    };
    config::Request baud, oldDelimiter, select, readAll, readNew, control, alias, query;
    config::AddBaudRate(baud, 115200);
    config::AddOldDelimiter(oldDelimiter, config::sub::kOldSnDelimiter, 2, 0x0D00);
    config::AddSelectPort(select, 16);
    config::AddReadAll(readAll);
    config::AddReadNewDelimiters(readNew);
    config::AddControl(control, 7); // outside 1..3 goes out as 0
    config::AddAlias(alias, "COM1");
    config::AddModeQuery(query, config::sub::kQueryUdp);
    config::NewDelimiter d;
    d.mask = 0x7;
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

TEST(PortRequests, LinkModeFormFollowsTheBlockLength) {
    PortRecord r;
    r.linkMode = config::kTcpServer;
    r.modePort = 4001;
    r.filterFlag = 1;
    r.modeAddress = platform::MakeIpv4(10, 0, 0, 9);
    // Plain TCP server: port, flag, address, one 0 byte.
    EXPECT_EQ(Encode(config::AddLinkMode, r), Sub(0x5C, {1, 0xA1, 0x0F, 1, 10, 0, 0, 9, 0}));

    r.linkMode = config::kTcpClient;
    EXPECT_EQ(Encode(config::AddLinkMode, r), Sub(0x5C, {2, 10, 0, 0, 9, 0xA1, 0x0F, 0, 0}));
    r.linkMode = config::kUdp;
    r.udpLocalPort = 4002;
    EXPECT_EQ(Encode(config::AddLinkMode, r), Sub(0x5C, {3, 10, 0, 0, 9, 0xA1, 0x0F, 0xA2, 0x0F}));

    struct Case {
        std::uint8_t mode;
        std::uint32_t length;
        std::size_t payload; // 8 = plain
    };
    const Case cases[] = {{1, 11, 11}, {2, 13, 13}, {3, 24, 24}, {3, 90, 90}, {3, 12, 8},
                          {1, 19, 8},  {3, 20, 20}, {4, 0, 26},  {4, 11, 26}};
    for (const Case& c : cases) {
        PortRecord p;
        p.linkMode = c.mode;
        p.modeBlockLength = c.length;
        for (std::size_t i = 0; i < config::kModeBlockSize; ++i) {
            p.modeBlock[i] = static_cast<std::uint8_t>(i + 1);
        }
        const Bytes bytes = Encode(config::AddLinkMode, p);
        ASSERT_EQ(bytes.size(), c.payload + 7) << int(c.mode) << "/" << c.length;
        if (c.payload != 8) {
            EXPECT_EQ(bytes[5], 1) << "the block goes out from its first byte";
            EXPECT_EQ(bytes[4 + c.payload], c.payload);
        }
    }
}

TEST(PortReplies, LinkModeReplyPlainOrPacked) {
    PortRecord plain;
    const Bytes eight = Sub(0xC0, {1, 0xA1, 0x0F, 1, 192, 168, 1, 5, 0});
    EXPECT_EQ(config::ScanPortReplies(eight, plain, config::AllReplies()), config::bit::kLinkMode);
    EXPECT_EQ(plain.linkMode, 1);
    EXPECT_EQ(plain.modePort, 4001);
    EXPECT_EQ(plain.filterFlag, 1);
    EXPECT_EQ(plain.modeAddress, platform::MakeIpv4(192, 168, 1, 5));
    EXPECT_EQ(plain.modeBlockLength, 0u);

    PortRecord packed;
    const Bytes twelve = Sub(0xC0, {1, 0xA1, 0x0F, 1, 192, 168, 1, 5, 4, 0, 0, 0, 0xEE});
    config::ScanPortReplies(twelve, packed, config::AllReplies());
    EXPECT_EQ(packed.modeBlockLength, 11u);
    EXPECT_EQ(config::BlockGet16(packed, config::block::kServerLocalPort), 4001);
    EXPECT_EQ(config::BlockGet32(packed, config::block::kServerMaxConnections), 4u);
    EXPECT_EQ(packed.modeBlock[11], 0) << "the spare byte is not part of the block";
    EXPECT_EQ(packed.modePort, 0);

    PortRecord client;
    config::ScanPortReplies(Sub(0xC0, Cat({{2}, Bytes(13, 7), {0}})), client, config::AllReplies());
    EXPECT_EQ(client.modeBlockLength, 13u);

    PortRecord udp;
    config::ScanPortReplies(Sub(0xC0, Cat({{3}, Bytes(2 + 11 * 8, 1)})), udp, config::AllReplies());
    EXPECT_EQ(udp.modeBlockLength, 90u);

    PortRecord lans;
    config::ScanPortReplies(Sub(0xC0, Cat({{4}, Bytes(26, 3)})), lans, config::AllReplies());
    EXPECT_EQ(lans.modeBlockLength, 26u);
    EXPECT_EQ(lans.modeBlock[25], 3);
}

TEST(PortReplies, ItemRules) {
    // Old delimiter type 2 with a low byte set is two characters.
    PortRecord r;
    config::ScanPortReplies(Sub(0xC6, {2, 0x0A, 0x0D}), r, config::AllReplies());
    EXPECT_EQ(r.snDelimiterType, 3);
    EXPECT_EQ(r.snDelimiterValue, 0x0D0A);
    config::ScanPortReplies(Sub(0xC5, {2, 0x00, 0x0D}), r, config::AllReplies());
    EXPECT_EQ(r.nsDelimiterType, 2);
    EXPECT_EQ(r.nsDelimiterValue, 0x0D00);

    // SET-CONTROL values above 4 are line states, not flow control.
    PortRecord c;
    EXPECT_EQ(config::ScanPortReplies(Sub(0x69, {8}), c, config::AllReplies()), 0u);
    EXPECT_EQ(config::ScanPortReplies(Sub(0x69, {3}), c, config::AllReplies()),
              config::bit::kControl);
    EXPECT_EQ(c.flowControl, 3);

    // New delimiter: only the parts the mask names are taken.
    PortRecord n;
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
    config::ScanPortReplies(Sub(0xBD, {1, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 0}), a,
                            config::AllReplies());
    EXPECT_EQ(a.Alias(), "ABCDEF");
    PortRecord bad;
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
    const std::uint32_t mask = config::ReadCompletionMask(config::kQsNormal);
    ASSERT_EQ(wholeProgress & mask, mask);
    EXPECT_EQ(whole.baudRate, 9600u);
    EXPECT_EQ(whole.reserved46, 0x1234);
    EXPECT_EQ(whole.interfaceOptions, 5);
    EXPECT_EQ(whole.Alias(), "port1");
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
    EXPECT_EQ(config::ReadCompletionMask(config::kNormal), 0x81FFFu);
    EXPECT_EQ(config::ReadCompletionMask(config::kQsSpecial), 0x281FFFu);
    EXPECT_EQ(config::ReadCompletionMask(config::kZetaSpecial), 0x181FFFu);
    EXPECT_EQ(config::ReadCompletionMask("QS_Original"), 0x81FFFu);
    EXPECT_EQ(config::WriteCompletionMask(config::kNormal, false), 0x81E9Fu);
    EXPECT_EQ(config::WriteCompletionMask(config::kQsNormal, true), 0x281EBFu);
    EXPECT_EQ(config::WriteCompletionMask(config::kZetaNormal, false), 0x181E9Fu);
}

TEST(InterfaceType, SentOnlyWhenItChangesAndTheOptionsAllow) {
    struct Case {
        std::uint8_t t, u, o;
        bool send;
    };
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
    r.linkMode = 1;
    r.modeBlockLength = 11;
    r.ethernetPort = 2;
    r.snDelimiterType = 1;
    r.snDelimiterValue = 50;
    r.keepSerialBuffer = 2;

    PortRecord plain = r;
    EXPECT_EQ(Subcommands(config::BuildWriteRequest("pw", 3, plain, config::kNormal, false)),
              (std::vector<std::uint8_t>{0x00, 0x5E, 0x59, 0x01, 0x02, 0x03, 0x04, 0x05, 0x5C, 0x55,
                                         0x62, 0x4F, 0x63}));
    EXPECT_EQ(plain.virtualCom, 2) << "virtual COM 0 is taken as disabled";

    PortRecord qs = r;
    qs.newDelimiter = 1;
    qs.sn.mask = 1;
    const Bytes bytes = config::BuildWriteRequest("pw", 3, qs, config::kQsNormal, true);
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
