/*
 * Checks the SNMP text and address exchange with a device: the exact bytes that requests carry,
 * how the reply scanner turns reply bytes into a SettingsSummary and a progress value, and the
 * read and write calls run against a FakePeer on the loopback address. Small helpers build the
 * summaries, the text replies, the device record and the timing options that the cases share. The
 * write tests pass only when the device's reply echoes what was sent, and the cases vary one field
 * at a time to show which difference makes the write fail.
 */
#include "config/SnmpExchange.h"

#include "FakePeer.h"

#include <gtest/gtest.h>

namespace {

using settingsfile::SettingsSummary;
using testsupport::Bytes;
using testsupport::Cat;
using testsupport::FakePeer;
using testsupport::Sub;

// The peer sends these bytes before anything else; every FakePeer script below starts with them.
const Bytes kGreeting{0xFF, 0xFB, 0x01, 0xFF, 0xFB, 0x03};

// Fills only the three text fields and leaves the rest of the summary at its default, so a test
// sets any other field it compares.
SettingsSummary Texts(const char* name, const char* location, const char* contact) {
    SettingsSummary s;
    platform::SetFieldText(s.snmpName, name);
    platform::SetFieldText(s.snmpLocation, location);
    platform::SetFieldText(s.snmpContact, contact);
    return s;
}

// One text reply as the scanner reads it: the item number, the text and a terminating zero, all
// wrapped by Sub with the 0xBD code. For example TextReply(3, "ops") puts 3, 'o', 'p', 's', 0
// inside the wrapper.
Bytes TextReply(std::uint8_t item, std::string_view text) {
    Bytes data{item};
    data.insert(data.end(), text.begin(), text.end());
    data.push_back(0);
    return Sub(0xBD, data);
}

// The loopback address lets the exchange reach the FakePeer. The password matches the "pw"
// signature that the expected requests are built with, and the model name is what
// ReadSettingsSummary must copy into its result.
inventory::DeviceRecord Device() {
    inventory::DeviceRecord d{};
    d.ipAddress = testsupport::Loopback();
    inventory::SetFieldText(d.modelName, "QS7116");
    inventory::SetFieldText(d.password, "pw");
    return d;
}

// Fixed timings for the exchange, pointed at the port the FakePeer listens on.
config::ExchangeOptions Options(std::uint16_t port) {
    config::ExchangeOptions o;
    o.port = port;
    o.timing.timeBaseMs = 50;
    o.timing.greetingWaitMs = 100;
    o.timing.pollWaitMs = 150;
    return o;
}

// Each set carries an odd item number, 3, 5 and 7 for name, location and contact, then the text
// and a zero. So "a" becomes 0x03, 0x61, 0x00 inside its frame, and the signature with the
// password comes first.
TEST(SnmpRequest, TextsAbcFollowTheSignature) {
    config::Request request;
    request.AddSignature("pw");
    config::AddSnmpSets(request, Texts("a", "b", "c"));
    EXPECT_EQ(request.Bytes(), Cat({Sub(0x00, {'p', 'w'}),
                                    Bytes{0xFF, 0xFA, 0x2C, 0x59, 0x03, 0x61, 0x00, 0xFF, 0xF0},
                                    Bytes{0xFF, 0xFA, 0x2C, 0x59, 0x05, 0x62, 0x00, 0xFF, 0xF0},
                                    Bytes{0xFF, 0xFA, 0x2C, 0x59, 0x07, 0x63, 0x00, 0xFF, 0xF0}}));
}

// Text gets use the even items 2, 4 and 6. Address gets use 0, 2 and 4 followed by four zero
// bytes, while the address sets below use 1, 3 and 5 followed by the four octets.
TEST(SnmpRequest, GetsAndAddressWrites) {
    config::Request gets;
    config::AddSnmpGets(gets);
    config::AddAddressGets(gets);
    EXPECT_EQ(gets.Bytes(),
              Cat({Sub(0x59, {2}), Sub(0x59, {4}), Sub(0x59, {6}), Sub(0x58, {0, 0, 0, 0, 0}),
                   Sub(0x58, {2, 0, 0, 0, 0}), Sub(0x58, {4, 0, 0, 0, 0})}));
    SettingsSummary s;
    s.ipAddress = platform::MakeIpv4(10, 0, 0, 7);
    s.gateway = platform::MakeIpv4(10, 0, 0, 1);
    s.netmask = platform::MakeIpv4(255, 255, 255, 0);
    config::Request sets;
    config::AddAddressSets(sets, s);
    // Dotted order; gateway before mask; the closing value last.
    EXPECT_EQ(sets.Bytes(), Cat({Sub(0x58, {1, 10, 0, 0, 7}), Sub(0x58, {3, 10, 0, 0, 1}),
                                 Sub(0x58, {5, 255, 255, 255, 0}), Sub(0x56, {0})}));
}

// Everything a complete read-with-addresses answer holds.
Bytes FullReply() {
    // Signature accepted ('S'), the three texts on items 3, 5 and 7, then address items 1, 3 and
    // 5. The checks below show the scanner maps those to address, gateway and mask.
    return Cat({Sub(0x64, {'S'}), TextReply(3, "unit-7"), TextReply(5, "hall B"),
                TextReply(7, "ops"), Sub(0xBC, {1, 10, 0, 0, 7}), Sub(0xBC, {3, 10, 0, 0, 1}),
                Sub(0xBC, {5, 255, 255, 0, 0})});
}

// Splits the full reply at every byte position. The first part alone must never report completion,
// and feeding the rest must reach the same progress and the same summary as the whole, so what
// Feed keeps between calls must be enough to finish a frame cut anywhere.
TEST(SnmpReplyScanner, SplitAtEveryByteGivesTheSameSummary) {
    const Bytes all = FullReply();
    SettingsSummary whole;
    ASSERT_EQ(config::ScanSnmpReplies(all, whole), config::snmp::kSnmpAndAddressComplete);
    EXPECT_EQ(platform::FieldText(whole.snmpName), "unit-7");
    EXPECT_EQ(platform::FieldText(whole.snmpLocation), "hall B");
    EXPECT_EQ(platform::FieldText(whole.snmpContact), "ops");
    EXPECT_EQ(whole.ipAddress, platform::MakeIpv4(10, 0, 0, 7));
    EXPECT_EQ(whole.gateway, platform::MakeIpv4(10, 0, 0, 1));
    EXPECT_EQ(whole.netmask, platform::MakeIpv4(255, 255, 0, 0));
    // cut runs from 1 to all.size() - 1, so neither part is ever empty.
    for (std::size_t cut = 1; cut < all.size(); ++cut) {
        config::SnmpReplyScanner scanner;
        SettingsSummary s;
        scanner.Feed(std::span(all).first(cut));
        const std::uint32_t partial = scanner.Scan(s, false);
        EXPECT_NE(partial, config::snmp::kSnmpAndAddressComplete) << "cut " << cut;
        scanner.Feed(std::span(all).subspan(cut));
        EXPECT_EQ(scanner.Scan(s, false), config::snmp::kSnmpAndAddressComplete) << "cut " << cut;
        EXPECT_EQ(s, whole) << "cut " << cut;
    }
}

// The progress values in the table work like this: 0x1 appears once any signature reply was seen,
// even a refused one. Each accepted text then adds its own bit, 0x2000 for item 3, 0x4000 for item
// 5 and 0x8000 for item 7, and a rejected item leaves only the signature bit.
TEST(SnmpReplyScanner, ItemRules) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::uint32_t progress;
        bool trailingIacCompletes = false;
    };
    const Bytes sig = Sub(0x64, {'S'});
    const Case cases[] = {
        {"nothing before the signature reply", Cat({TextReply(3, "x")}), 0},
        {"a refused signature still opens the scan", Cat({Sub(0x64, {'F'}), TextReply(3, "x")}),
         0x2001},
        {"0xBD not after 0x2C", Cat({sig, Bytes{0x00, 0xBD, 3, 'x', 0, 0xFF, 0xF0}}), 0x1},
        {"even item", Cat({sig, TextReply(4, "x")}), 0x1},
        {"item 9 is no SNMP text", Cat({sig, TextReply(9, "x")}), 0x1},
        {"text without IAC SE", Cat({sig, Bytes{0xFF, 0xFA, 0x2C, 0xBD, 5, 'x', 0}}), 0x1},
        {"17 characters do not fit", Cat({sig, TextReply(7, "abcdefghijklmnopq")}), 0x1},
        {"16 characters do", Cat({sig, TextReply(7, "abcdefghijklmnop")}), 0x8001},
        {"address item 7 is none", Cat({sig, Sub(0xBC, {7, 1, 2, 3, 4})}), 0x1},
        {"trailing IAC completes when asked",
         Cat({sig, Bytes{0xFF, 0xFA, 0x2C, 0xBD, 5, 'x', 0, 0xFF}}), 0x4001, true},
        {"trailing IAC alone does not", Cat({sig, Bytes{0xFF, 0xFA, 0x2C, 0xBD, 5, 'x', 0, 0xFF}}),
         0x1, false},
    };
    // The third argument decides whether text closed by a lone trailing IAC counts as complete;
    // the last two cases differ only in it.
    for (const Case& c : cases) {
        SettingsSummary s;
        EXPECT_EQ(config::ScanSnmpReplies(c.bytes, s, c.trailingIacCompletes), c.progress)
            << c.what;
    }
}

// When the same item comes twice, the second text replaces the first.
TEST(SnmpReplyScanner, LaterCopyOverwrites) {
    SettingsSummary s;
    config::ScanSnmpReplies(Cat({Sub(0x64, {'S'}), TextReply(3, "old"), TextReply(3, "new")}), s);
    EXPECT_EQ(platform::FieldText(s.snmpName), "new");
}

// A device answering one write request with `reply`, split in two sends.
struct WriteCase {
    const char* what;
    Bytes reply;
    bool expected;
};

// Texts are compared exactly. "OPS" against the wanted "Ops" fails, and a text the device does not
// echo also fails the write.
TEST(WriteSettings, EchoDecides) {
    const SettingsSummary wanted = Texts("a", "b", "Ops");
    const Bytes sig = Sub(0x64, {'S'});
    const WriteCase cases[] = {
        {"every text echoed", Cat({sig, TextReply(3, "a"), TextReply(5, "b"), TextReply(7, "Ops")}),
         true},
        {"contact in another letter case",
         Cat({sig, TextReply(3, "a"), TextReply(5, "b"), TextReply(7, "OPS")}), false},
        {"contact not echoed", Cat({sig, TextReply(3, "a"), TextReply(5, "b")}), false},
    };
    for (const WriteCase& c : cases) {
        config::Request request;
        request.AddSignature("pw");
        config::AddSnmpSets(request, wanted);
        // The IAC SE of the last item split across the two sends.
        const Bytes first(c.reply.begin(), c.reply.end() - 1);
        // second is only the final byte of the reply. The peer pauses 30 ms before sending it, so
        // the echo is judged only after the frame has ended and not on the first chunk.
        const Bytes second(c.reply.end() - 1, c.reply.end());
        // The peer sends the greeting, waits for request.Size() bytes from the client, then
        // replies in the two pieces.
        FakePeer peer({FakePeer::SendBytes(kGreeting), FakePeer::ExpectTotal(request.Size()),
                       FakePeer::SendBytes(first), FakePeer::PauseMs(30),
                       FakePeer::SendBytes(second)});
        res::ScriptedPrompt prompt;
        config::WriteSettingsReport report;
        // With the third argument false, only the texts are written and compared.
        EXPECT_EQ(config::WriteSettings(Device(), wanted, false, config::Category::QsNormal, prompt,
                                        Options(peer.port()), &report),
                  c.expected)
            << c.what;
        peer.Join();
        // The bytes the peer got must equal the request built above: the signature, then the three
        // sets, nothing more.
        EXPECT_EQ(peer.Received(), request.Bytes()) << c.what;
    }
}

TEST(WriteSettings, EmptyTextsNotEchoedFail) {
    // A device that accepts the password and says nothing more: the zeros left in place of the
    // texts equal the empty texts sent, yet nothing was confirmed.
    FakePeer peer({FakePeer::SendBytes(kGreeting), FakePeer::ExpectTotal(1),
                   FakePeer::SendBytes(Sub(0x64, {'S'}))});
    res::ScriptedPrompt prompt;
    EXPECT_FALSE(config::WriteSettings(Device(), SettingsSummary{}, false,
                                       config::Category::QsNormal, prompt, Options(peer.port())));
    peer.Join();
}

TEST(WriteSettings, WithAddressesComparesTheAddressesToo) {
    SettingsSummary wanted = Texts("n", "l", "c");
    platform::SetFieldText(wanted.modelName, "QS7116");
    wanted.portCount = 1;
    wanted.ipAddress = platform::MakeIpv4(10, 0, 0, 7);
    wanted.gateway = platform::MakeIpv4(10, 0, 0, 1);
    wanted.netmask = platform::MakeIpv4(255, 255, 0, 0);
    const Bytes texts =
        Cat({Sub(0x64, {'S'}), TextReply(3, "n"), TextReply(5, "l"), TextReply(7, "c"),
             Sub(0xBC, {1, 10, 0, 0, 7}), Sub(0xBC, {3, 10, 0, 0, 1})});
    for (const bool maskRight : {true, false}) {
        const Bytes reply = Cat(
            {texts, Sub(0xBC, {5, 255, 255, maskRight ? std::uint8_t{0} : std::uint8_t{255}, 0})});
        FakePeer peer(
            {FakePeer::SendBytes(kGreeting), FakePeer::ExpectTotal(1), FakePeer::SendBytes(reply)});
        res::ScriptedPrompt prompt;
        EXPECT_EQ(config::WriteSettings(Device(), wanted, true, config::Category::QsNormal, prompt,
                                        Options(peer.port())),
                  maskRight);
        peer.Join();
    }
}

// The model comes from the device record and the port count from the argument 4, neither from the
// reply, while the contact text still comes from the reply.
TEST(ReadSettingsSummary, FillsModelAndPortCount) {
    FakePeer peer({FakePeer::SendBytes(kGreeting), FakePeer::ExpectTotal(1),
                   FakePeer::SendBytes(FullReply())});
    res::ScriptedPrompt prompt;
    const auto s = config::ReadSettingsSummary(Device(), config::Category::QsNormal, 4, prompt,
                                               Options(peer.port()));
    peer.Join();
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(platform::FieldText(s->modelName), "QS7116");
    EXPECT_EQ(s->portCount, 4);
    EXPECT_EQ(platform::FieldText(s->snmpContact), "ops");
}

// The peer never answers after the greeting, so ReadSnmp returns no value.
TEST(ReadSnmp, SilentDeviceGivesNothing) {
    FakePeer peer({FakePeer::SendBytes(kGreeting), FakePeer::ExpectTotal(1)});
    res::ScriptedPrompt prompt;
    EXPECT_FALSE(
        config::ReadSnmp(Device(), config::Category::QsNormal, prompt, Options(peer.port()))
            .has_value());
    peer.Join();
}

} // namespace
