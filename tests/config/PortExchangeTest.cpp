/*
 * Drives the port settings exchanges against a FakePeer on loopback, or against a ScriptedDevice
 * on a simulated clock. The tests check both the exact request bytes the product sends and the
 * records it builds from the replies. Helpers build the expected requests and replies from Sub
 * frames. Replies are cut inside an IAC SE, delayed, prefixed with stray bytes or cut short, to
 * test reassembly, waits and the handling of incomplete reads. Tests that compare Received first
 * end the peer's script with Join, after the exchange or the test has closed the connection, so
 * the recorded bytes are complete.
 */
#include "config/PortExchange.h"
#include "config/ModelTable.h"
#include "config/PortWire.h"

#include "FakePeer.h"
#include "ScriptedDevice.h"

#include <gtest/gtest.h>

namespace {

using config::PortRecord;
using testsupport::Bytes;
using testsupport::Cat;
using testsupport::FakePeer;
using testsupport::Sub;

// Bytes the peer sends before any request; the exchange has to take them as the greeting and not
// as part of a reply.
const Bytes kGreeting{0xFF, 0xFB, 0x01, 0xFF, 0xFB, 0x03};

// SIGNATURE("pw"), select port 2, read all.
Bytes ReadRequest() {
    return Cat({Sub(0x00, {'p', 'w'}), Sub(0x5E, {2}), Sub(0x60)});
}

Bytes NewDelimiterRequest() {
    // The second request of a read: signature and port select again, then items 0x4D and 0x4C,
    // each with a 0.
    return Cat({Sub(0x00, {'p', 'w'}), Sub(0x5E, {2}), Sub(0x4D, {0}), Sub(0x4C, {0})});
}

Bytes ReadAllReply(std::uint8_t interfaceType = 1) {
    // Traced through the test below: the 0x65 bytes 0x25 0x80 give baud 9600, high byte first. The
    // 0xC1 bytes 0x34 0x12 give 0x1234, low byte first. The 0xC0 bytes 0xA1 0x0F give port 4001
    // and the 4 is the last TcpServerMode value. The 0xC6 bytes 0, 0x0D give delimiter value
    // 0x0D00.
    return Cat({Sub(0x64, {'S'}), Sub(0x65, {0, 0, 0x25, 0x80}), Sub(0x66, {8}), Sub(0x67, {3}),
                Sub(0x68, {2}), Sub(0x69, {2}), Sub(0xBE, {interfaceType}), Sub(0xBF, {5}),
                Sub(0xC1, {0x34, 0x12}), Sub(0xBD, {1, 'l', 'i', 'n', 'e', 0}),
                Sub(0xC0, {1, 0xA1, 0x0F, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0}), Sub(0xB9, {1}),
                Sub(0xC6, {2, 0, 0x0D}), Sub(0xC5, {4, 0, 0}), Sub(0xC7, {2})});
}

// The password matches the 'p','w' that the expected requests carry in their signature frame.
inventory::DeviceRecord Device() {
    inventory::DeviceRecord d{};
    d.ipAddress = testsupport::Loopback();
    inventory::SetFieldText(d.modelName, "QS7116");
    inventory::SetFieldText(d.password, "pw");
    return d;
}

// Short waits so that scripted peers that stay silent cost a fraction of a second instead of the
// product's waits.
config::ExchangeOptions Options(std::uint16_t port) {
    config::ExchangeOptions o;
    o.port = port;
    o.timing.timeBaseMs = 50;
    o.timing.greetingWaitMs = 100;
    o.timing.pollWaitMs = 150;
    return o;
}

// Splits after the 0xFF of the IAC SE nearest the middle.
std::pair<Bytes, Bytes> SplitInIacSe(const Bytes& b) {
    // Takes the first IAC SE found past the midpoint, or the first in the buffer if none lies past
    // it. The cut falls after its 0xFF, so the 0xF0 begins the second piece.
    std::size_t best = 0;
    for (std::size_t i = 0; i + 1 < b.size(); ++i) {
        if (b[i] == 0xFF && b[i + 1] == 0xF0 &&
            (best == 0 || (i > b.size() / 2 && best < b.size() / 2))) {
            best = i;
        }
    }
    return {Bytes(b.begin(), b.begin() + static_cast<long>(best) + 1),
            Bytes(b.begin() + static_cast<long>(best) + 1, b.end())};
}

TEST(ReadPortSettings, ReadsEveryItemAndTheNewDelimiterForm) {
    const auto [first, second] = SplitInIacSe(ReadAllReply());
    // New delimiter form: 0xB1 gives mask 3 and timer 0x8064, both low byte first, and chars[0]
    // 0x0D; 0xB0 ends with 0xAC 0x05, which is 1452 for maxBytes.
    const Bytes newForm =
        Cat({Sub(0x64, {'S'}), Sub(0xB1, {0x03, 0x00, 0x64, 0x80, 1, 0x0D, 0, 0, 0, 0}),
             Sub(0xB0, {0x04, 0x00, 0, 0, 0, 0, 0, 0, 0xAC, 0x05})});
    // The second ExpectTotal holds the new-form reply back until the delimiter request has arrived
    // on top of the read request.
    FakePeer peer({FakePeer::SendBytes(kGreeting), FakePeer::ExpectTotal(ReadRequest().size()),
                   FakePeer::SendBytes(first), FakePeer::PauseMs(40), FakePeer::SendBytes(second),
                   FakePeer::ExpectTotal(ReadRequest().size() + NewDelimiterRequest().size()),
                   FakePeer::SendBytes(newForm)});
    res::ScriptedPrompt prompt;
    const auto record = config::ReadPortSettings(Device(), 2, config::Category::QsNormal, prompt,
                                                 Options(peer.port()));
    peer.Join();
    ASSERT_TRUE(record.has_value());
    // Exactly two requests, and the first is not resent when its reply comes in two pieces 40 ms
    // apart.
    EXPECT_EQ(peer.Received(), Cat({ReadRequest(), NewDelimiterRequest()}));
    EXPECT_EQ(record->baudRate, 9600u);
    EXPECT_EQ(record->dataBits, 8);
    EXPECT_EQ(record->parity, 3);
    EXPECT_EQ(record->stopBits, 2);
    EXPECT_EQ(record->flowControl, 2);
    EXPECT_EQ(record->interfaceOptions, 5);
    EXPECT_EQ(record->reserved46, 0x1234);
    EXPECT_EQ(record->Alias(), "line");
    EXPECT_EQ(record->linkMode, config::LinkMode(config::TcpServerMode{4001, 0, 0, 4}));
    EXPECT_EQ(record->virtualCom, 1);
    EXPECT_EQ(record->snDelimiterType, 2);
    EXPECT_EQ(record->snDelimiterValue, 0x0D00);
    EXPECT_EQ(record->nsDelimiterType, 4);
    EXPECT_EQ(record->newDelimiter, 1);
    EXPECT_EQ(record->sn.mask, 3);
    EXPECT_EQ(record->sn.timer, 0x8064);
    EXPECT_EQ(record->sn.chars[0], 0x0D);
    EXPECT_EQ(record->ns.maxBytes, 1452);
    // A complete read shows no prompt text.
    EXPECT_TRUE(prompt.Texts().empty());
}

// An incomplete read phase discards the record, and the new-form delimiter read still goes out
// on every connection that is still open.
TEST(ReadPortSettings, IncompleteReadPhaseGivesNoRecord) {
    struct Case {
        const char* what;
        std::vector<FakePeer::Step> steps;
        bool connectionLeft; // the new-form read goes out too
    };
    const Bytes all = ReadAllReply();
    const Case cases[] = {
        {"refused password",
         {FakePeer::SendBytes(kGreeting), FakePeer::ExpectTotal(ReadRequest().size()),
          FakePeer::SendBytes(Sub(0x64, {'F'}))},
         true},
        {"silent after connect", {FakePeer::ExpectTotal(ReadRequest().size() + 12)}, true},
        {"reset mid-exchange",
         {FakePeer::SendBytes(kGreeting), FakePeer::ExpectTotal(ReadRequest().size()),
          FakePeer::SendBytes(Bytes(all.begin(), all.begin() + 40)), FakePeer::PauseMs(30),
          FakePeer::ResetNow()},
         false},
        {"closed mid-exchange",
         {FakePeer::SendBytes(kGreeting), FakePeer::ExpectTotal(ReadRequest().size()),
          FakePeer::SendBytes(Bytes(all.begin(), all.begin() + 40)), FakePeer::CloseNow()},
         false},
        {"a missing item (no keep-serial-buffer), then the new form",
         {FakePeer::SendBytes(kGreeting), FakePeer::ExpectTotal(ReadRequest().size()),
          FakePeer::SendBytes(Bytes(all.begin(), all.end() - 7)),
          FakePeer::ExpectTotal(ReadRequest().size() + NewDelimiterRequest().size()),
          FakePeer::SendBytes(
              Cat({Sub(0x64, {'S'}), Sub(0xB1, Bytes(10, 0)), Sub(0xB0, Bytes(10, 0))}))},
         true},
    };
    for (const Case& c : cases) {
        FakePeer peer(c.steps);
        res::ScriptedPrompt prompt;
        const auto record = config::ReadPortSettings(Device(), 2, config::Category::QsNormal,
                                                     prompt, Options(peer.port()));
        peer.Join();
        EXPECT_FALSE(record.has_value()) << c.what;
        // A reset or a close ends the connection, so only the read request reaches the peer in
        // those cases.
        EXPECT_EQ(peer.Received(),
                  c.connectionLeft ? Cat({ReadRequest(), NewDelimiterRequest()}) : ReadRequest())
            << c.what;
    }
}

TEST(ReadPortSettings, GarbageBeforeTheReplyIsSkipped) {
    // Stray bytes that resemble pieces of a frame (0xFF, 'd', 'S', 0x2C, 0x65) but never form IAC
    // SB 0x2C; the real reply after them must still be found whole.
    const Bytes garbage{'d', ',', 0xFF, 'd', 'S', 0x2C, 0x65, 'x'};
    FakePeer peer({FakePeer::SendBytes(kGreeting), FakePeer::ExpectTotal(ReadRequest().size()),
                   FakePeer::SendBytes(Cat({garbage, ReadAllReply()})),
                   FakePeer::ExpectTotal(ReadRequest().size() + NewDelimiterRequest().size()),
                   FakePeer::SendBytes(Sub(0x64, {'S'}))});
    res::ScriptedPrompt prompt;
    const auto record = config::ReadPortSettings(Device(), 2, config::Category::QsNormal, prompt,
                                                 Options(peer.port()));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->baudRate, 9600u);
    // The new-form reply here is the signature alone.
    EXPECT_EQ(record->newDelimiter, 0) << "no 0xB1/0xB0: the old form";
}

// Builds the reply a device gives after a write. modeReplyLength bytes follow the mode code in
// 0xC0, starting 0xA2 0x0F (port 4002, low byte first). The baud bytes 0, 1, 0xC2, 0 give 115200,
// high byte first. The delimiter value goes out low byte then high byte, and the interface type
// item is added only when withType is set.
Bytes EchoOf(const PortRecord& r, std::uint8_t modeReplyLength, bool withType) {
    Bytes echo = Sub(0x64, {'S'});
    if (withType) {
        echo = Cat({echo, Sub(0xBE, {r.interfaceType})});
    }
    Bytes mode{config::ModeCode(r.linkMode)};
    for (std::uint8_t i = 0; i < modeReplyLength; ++i) {
        mode.push_back(i == 0 ? 0xA2 : (i == 1 ? 0x0F : 0));
    }
    return Cat({echo, Sub(0xBD, {1, 'n', 'e', 'w', 0}), Sub(0x65, {0, 1, 0xC2, 0}),
                Sub(0x66, {r.dataBits}), Sub(0x67, {r.parity}), Sub(0x68, {r.stopBits}),
                Sub(0x69, {r.flowControl}), Sub(0xC0, mode), Sub(0xB9, {r.virtualCom}),
                Sub(0xC6, {r.snDelimiterType, static_cast<std::uint8_t>(r.snDelimiterValue),
                           static_cast<std::uint8_t>(r.snDelimiterValue >> 8)}),
                Sub(0xC5, {r.nsDelimiterType, 0, 0}), Sub(0xC7, {r.keepSerialBuffer})});
}

TEST(ApplyPortSettings, WritesInOrderAndJudgesTheEcho) {
    for (const std::uint8_t requestedType : {std::uint8_t{1}, std::uint8_t{3}}) {
        PortRecord request;
        request.interfaceType = requestedType;
        request.baudRate = 115200;
        request.dataBits = 8;
        request.parity = 1;
        request.stopBits = 1;
        request.flowControl = 1;
        request.SetAlias("new");
        request.linkMode = config::TcpServerMode{4002, 0, 0, 0};
        request.virtualCom = 1;
        request.snDelimiterType = 2;
        request.snDelimiterValue = 0x0D00;
        request.nsDelimiterType = 4;
        request.keepSerialBuffer = 2;

        // The read reply reports interface type 1, and the type item is expected in the write only
        // for the request of 3.
        const bool typeSent = requestedType != 1;
        PortRecord built = request;
        // The expected write bytes come from the product's own builder, fed a copy of the request.
        const Bytes write =
            config::BuildWriteRequest("pw", 2, built, config::Category::QsNormal, typeSent);
        FakePeer peer({FakePeer::SendBytes(kGreeting), FakePeer::ExpectTotal(ReadRequest().size()),
                       FakePeer::SendBytes(ReadAllReply(1)),
                       FakePeer::ExpectTotal(ReadRequest().size() + write.size()),
                       FakePeer::SendBytes(EchoOf(request, 12, typeSent))});
        res::ScriptedPrompt prompt;
        config::ApplyReport report;
        EXPECT_TRUE(config::ApplyPortSettings(Device(), 2, &request, config::Category::QsNormal,
                                              prompt, Options(peer.port()), &report));
        peer.Join();
        EXPECT_EQ(peer.Received(), Cat({ReadRequest(), write})) << int(requestedType);
        EXPECT_EQ(report.interfaceTypeSent, typeSent);
        EXPECT_TRUE(report.readComplete);
        EXPECT_TRUE(report.writeComplete);
        // current holds what the read phase found (9600), not the requested 115200.
        EXPECT_EQ(report.current.baudRate, 9600u);
        EXPECT_TRUE(report.mismatches.empty());
    }
    // A null request fails before any connection is made; the prompt built by make_unique lives
    // until the end of the full expression.
    EXPECT_FALSE(config::ApplyPortSettings(Device(), 1, nullptr, config::Category::Normal,
                                           *std::make_unique<res::ScriptedPrompt>()));
}

TEST(ApplyPortSettings, SilentWriteIsReported) {
    PortRecord request;
    request.linkMode = config::UdpMode{4001, std::vector<config::UdpGroup>(4)};
    // The peer answers the read but stays silent for the whole write phase, longer than the 150 ms
    // poll wait.
    FakePeer peer({FakePeer::SendBytes(kGreeting), FakePeer::ExpectTotal(ReadRequest().size()),
                   FakePeer::SendBytes(ReadAllReply(1)), FakePeer::PauseMs(1200)});
    res::ScriptedPrompt prompt;
    config::ApplyReport report;
    // The call still returns true; the silent write shows only in the report.
    EXPECT_TRUE(config::ApplyPortSettings(Device(), 2, &request, config::Category::QsNormal, prompt,
                                          Options(peer.port()), &report));
    EXPECT_FALSE(report.writeComplete);
    // The caller's UdpMode keeps its four groups after the failed write.
    EXPECT_EQ(std::get<config::UdpMode>(request.linkMode).groups.size(), 4u);
    EXPECT_FALSE(report.mismatches.empty());
}

TEST(ReadModeSettings, FillsTheLinkMode) {
    Bytes greeting(40, 'g'); // longer than the 30 bytes the mode query's greeting read takes
    // Mode 3, then 0x88 0x13, which is local port 5000, low byte first. The loop below adds 44
    // more bytes, so the block is 47 bytes after the mode byte.
    Bytes block{3, 0x88, 0x13};
    for (int i = 0; i < 2 + 11 * 4 - 2; ++i) {
        block.push_back(static_cast<std::uint8_t>(i));
    }
    const Bytes query = Cat({Sub(0x00, {'p', 'w'}), Sub(0x5C, {7})});
    block[0] = 13; // the answer to a query carries the mode plus 10
    FakePeer peer({FakePeer::SendBytes(greeting), FakePeer::ExpectTotal(query.size()),
                   FakePeer::SendBytes(Sub(0x64, {'S'})), FakePeer::PauseMs(30),
                   FakePeer::SendBytes(Sub(0xC0, block))});
    PortRecord target;
    // Starts as a different mode, so the test sees that the reply replaces the mode type and not
    // just its values.
    target.linkMode = config::TcpServerMode{};
    target.baudRate = 9600;
    res::ScriptedPrompt prompt;
    ASSERT_TRUE(config::ReadModeSettings(Device(), config::sub::kQueryUdp, target,
                                         config::Category::QsNormal, prompt, Options(peer.port())));
    // The mode query sends only the signature and 0x5C {7}, with no port select and no read-all.
    EXPECT_EQ(peer.Received(), query);
    const auto* udp = std::get_if<config::UdpMode>(&target.linkMode);
    ASSERT_NE(udp, nullptr);
    EXPECT_EQ(udp->localPort, 5000);
    EXPECT_EQ(udp->groups.size(), 4u);
    EXPECT_EQ(target.baudRate, 9600u) << "only the link mode is taken";
}

TEST(WriteLinkModeOnly, CompleteWhenBothEchoesArrive) {
    PortRecord r;
    r.linkMode = config::TcpClientMode{};
    // No greeting and no signature: port select 4, item 0x5C holding mode 2 and 13 zero bytes,
    // then 0x55 {2}.
    const Bytes sent = Cat({Sub(0x5E, {4}), Sub(0x5C, Cat({{2}, Bytes(13, 0)})), Sub(0x55, {2})});
    FakePeer peer(
        {FakePeer::ExpectTotal(sent.size()),
         FakePeer::SendBytes(Cat({Sub(0xC0, Cat({{2}, Bytes(14, 0)})), Sub(0xB9, {2})}))});
    res::ScriptedPrompt prompt;
    config::ConnectionTiming timing;
    timing.pollWaitMs = 200;
    config::ConfigConnection connection(prompt, timing);
    ASSERT_TRUE(connection.Connect(testsupport::Loopback(), peer.port()));
    EXPECT_TRUE(config::WriteLinkModeOnly(connection, 4, r, config::Category::QsSpecial));
    EXPECT_EQ(connection.progress, config::kLinkModeOnlyMask);
    // Closing first ends the peer's closing read loop at once, so Join does not wait out its 5
    // seconds.
    connection.Close();
    peer.Join();
    EXPECT_EQ(peer.Received(), sent);
}

} // namespace

namespace {

// The product's waits, on the test's clock.
TEST(PortExchangeTiming, SilentDeviceCostsTheGreetingWaitFiveWaitsAndOne) {
    testsupport::ScriptedDevice device;
    config::ExchangeOptions options;
    // The factory puts the scripted device in place of a real socket, and the default timing gives
    // the product's own waits of 2000 each.
    options.stream = device.Factory();
    res::ScriptedPrompt prompt;
    EXPECT_FALSE(
        config::ReadPortSettings(Device(), 2, config::Category::QsNormal, prompt, options));
    // The greeting wait, five waits of the read phase, then the new-form read's first wait
    // without data ends that step.
    EXPECT_EQ(device.waits, std::vector<unsigned>(7, 2000));
    // Seven waits of 2000 each add up to 14000 on the simulated clock.
    EXPECT_EQ(device.clock.Now(), 14000u);
    EXPECT_EQ(device.sent, Cat({ReadRequest(), NewDelimiterRequest()}));
}

TEST(PortExchangeTiming, RepliesLateInAWaitAreTakenAndTheRestIsNotWaitedFor) {
    testsupport::ScriptedDevice device;
    const auto [first, second] = SplitInIacSe(ReadAllReply());
    device.SendAt(1900, first); // inside the greeting wait: discarded as the greeting
    // Taken as the reply, 200 after the greeting wait ended at 1900, so the first wait of the read
    // phase lasts 0.2 s.
    device.SendAt(2100, first);
    device.SendAt(7900, second); // in the fourth wait of the read phase
    config::ExchangeOptions options;
    options.stream = device.Factory();
    res::ScriptedPrompt prompt;
    const auto record =
        config::ReadPortSettings(Device(), 2, config::Category::QsNormal, prompt, options);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->baudRate, 9600u);
    EXPECT_EQ(record->newDelimiter, 0);
    // Greeting (1.9 s), 0.2 s, then 2 + 2 + 1.8 s until the rest, then 2 s of the new-form read.
    EXPECT_EQ(device.waits, std::vector<unsigned>(6, 2000));
    EXPECT_EQ(device.clock.Now(), 9900u);
}

} // namespace
