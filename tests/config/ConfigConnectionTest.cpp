/*
 * Tests of the configuration connection: the bytes of a signature request, the one-shot scanner
 * and the ReplyStream that find the device's verdict in reply bytes, whole, split across chunks or
 * among other data, and the connection itself against loopback peers and a scripted device with a
 * simulated clock. OpenConfigConnection connects, retries attempts that time out while doubling
 * the receive timeout up to a limit, and discards the greeting. PollReply and Poll then return the
 * bytes read, 0 when nothing came within the wait, or -1 once the peer closes or resets, which
 * also closes the connection.
 */
#include "config/ConfigConnection.h"
#include "config/ConfigTexts.h"
#include "config/PortWire.h"
#include "platform/DebugLog.h"
#include "support/LogCapture.h"

#include "FakePeer.h"
#include "ScriptedDevice.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using config::ConfigConnection;
using testsupport::Bytes;
using testsupport::FakePeer;
using testsupport::Loopback;

using testsupport::LogCapture;

// Short waits so the loopback tests finish quickly.
config::ConnectionTiming Fast() {
    config::ConnectionTiming t;
    t.timeBaseMs = 20;
    t.greetingWaitMs = 100;
    t.pollWaitMs = 100;
    return t;
}

TEST(SignatureRequest, PasswordGoesOutUnescaped) {
    config::Request request;
    // The literal is split because "\xFFc" would read as one hex escape; c is a hex digit. The
    // length 4 is given explicitly.
    request.AddSignature(std::string("ab\xFF"
                                     "c",
                                     4));
    // The 0xFF in the password goes out once, not doubled; the frame adds six bytes around it, so
    // 4 + 6.
    const Bytes expected{0xFF, 0xFA, 0x2C, 0x00, 'a', 'b', 0xFF, 'c', 0xFF, 0xF0};
    EXPECT_EQ(request.Bytes(), expected);
    EXPECT_EQ(request.Size(), 4u + 6u);

    config::Request empty;
    // An empty password gives the six framing bytes alone.
    empty.AddSignature("");
    EXPECT_EQ(empty.Bytes(), (Bytes{0xFF, 0xFA, 0x2C, 0x00, 0xFF, 0xF0}));
}

TEST(SignatureReply, ChunksGiveTheirVerdict) {
    struct Case {
        const char* what;
        Bytes chunk;
        std::optional<std::uint8_t> verdict;
    };
    const Case cases[] = {
        {"accepted", {0xFF, 0xFA, 0x2C, 0x64, 'S', 0xFF, 0xF0}, 'S'},
        {"refused", {0xFF, 0xFA, 0x2C, 0x64, 'F', 0xFF, 0xF0}, 'F'},
        {"no reply", {0xFF, 0xFB, 0x01, 'l', 'o', 'g', 'i', 'n'}, std::nullopt},
        {"cut after the result", {0xFF, 0xFA, 0x2C, 0x64, 'S', 0xFF}, std::nullopt},
        {"0x64 last", {0xFF, 0xFA, 0x2C, 0x64}, std::nullopt},
        // A greeting's 'd' (0x64) before the real reply does not hide it.
        {"greeting d before the reply",
         {'r', 'e', 'a', 'd', 'y', '\r', '\n', 0xFF, 0xFA, 0x2C, 0x64, 'S', 0xFF, 0xF0},
         'S'},
        // Only the subnegotiation form 2C 64 r FF F0 is a verdict.
        {"bare reply", {0x64, 'S', 0xFF, 0xF0}, std::nullopt},
        {"64 r FF F0 inside other data",
         {0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x64, 'S', 0xFF, 0xF0},
         std::nullopt},
        {"inside data, then the real reply",
         {'x', 0x64, 'S', 0xFF, 0xF0, 0xFF, 0xFA, 0x2C, 0x64, 'F', 0xFF, 0xF0},
         'F'},
        {"another option's 64", {0xFF, 0xFA, 0x2D, 0x64, 'S', 0xFF, 0xF0}, std::nullopt},
    };
    // Each chunk goes through both the one-shot scanner and a fresh ReplyStream, which must give
    // the same verdict.
    for (const Case& c : cases) {
        EXPECT_EQ(config::ScanSignatureReply(c.chunk), c.verdict) << c.what;
        config::ReplyStream stream;
        stream.Feed(c.chunk);
        EXPECT_EQ(stream.Verdict(), c.verdict) << c.what;
    }
}

TEST(SignatureReply, VerdictSplitOverChunksIsFoundInTheStream) {
    const Bytes reply{0xFF, 0xFA, 0x2C, 0x64, 'S', 0xFF, 0xF0};
    // For each split from 1 to 6 the first part gives no verdict and asks for more; the rest
    // completes it.
    for (std::size_t split = 1; split < reply.size(); ++split) {
        config::ReplyStream stream;
        // The cast gives the iterator offset a signed type.
        stream.Feed(Bytes(reply.begin(), reply.begin() + static_cast<long>(split)));
        EXPECT_FALSE(stream.Verdict().has_value()) << split;
        EXPECT_TRUE(stream.NeedsMore()) << split;
        stream.Feed(Bytes(reply.begin() + static_cast<long>(split), reply.end()));
        EXPECT_EQ(stream.Verdict(), std::optional<std::uint8_t>('S')) << split;
        EXPECT_FALSE(stream.NeedsMore()) << split;
    }
}

// Binding to port 0 and closing again gives a port where nothing listens, so the connect is
// refused at once.
TEST(Connect, RefusedConnectShowsTheErrorCode) {
    // An ephemeral port nobody listens on: take one and close it again.
    platform::TcpSocket probe;
    ASSERT_TRUE(probe.Create());
    ASSERT_TRUE(probe.Listen(Loopback(), 0, 1));
    const std::uint16_t port = probe.LocalPort();
    probe.Close();

    res::ScriptedPrompt prompt;
    ConfigConnection connection(prompt, Fast());
    EXPECT_FALSE(config::OpenConfigConnection(connection, Loopback(), port));
    EXPECT_FALSE(connection.connected());
    ASSERT_EQ(prompt.Texts().size(), 1u);
    EXPECT_EQ(prompt.Texts()[0], "Connect Failed, error code: 111");
    // A refusal is not retried, so no receive timeout was ever set.
    EXPECT_TRUE(connection.receiveTimeoutsSet().empty());
}

// Default timing, all 20 scripted connects timing out: after the first attempt the timeout is
// raised seven times, doubling from 1000 to 64000 ms, and both the connection and the stream see
// the same values. The eighth attempt is the last, followed by one retry-failed message.
TEST(Connect, TimedOutAttemptsRaiseTheTimeoutUntilTheLimit) {
    // Every connect times out; the product's time base.
    testsupport::ScriptedDevice device;
    device.connects.assign(20, platform::ConnectResult::TimedOut);
    LogCapture log;
    res::ScriptedPrompt prompt;
    ConfigConnection connection(prompt, {}, device.Stream());
    EXPECT_FALSE(config::OpenConfigConnection(connection, Loopback(), 23));

    const std::vector<unsigned> raised{1000, 2000, 4000, 8000, 16000, 32000, 64000};
    EXPECT_EQ(connection.receiveTimeoutsSet(), raised);
    EXPECT_EQ(device.receiveTimeouts, raised);
    EXPECT_EQ(device.attempts, 8);
    ASSERT_EQ(prompt.Texts().size(), 1u);
    EXPECT_EQ(prompt.Texts()[0], config::text::kConnectRetryFailed);
    // Eight attempts that each ran out: 1 s, then 1 + 2 + ... + 64 s.
    EXPECT_EQ(device.clock.Now(), 128000u);
    EXPECT_FALSE(connection.connected());
}

// Two timeouts cost 1 s each, and the third connect succeeds; the greeting arrives at 3500 ms,
// inside the 2000 ms wait that began at 2000, and ends that wait early.
TEST(Connect, ATimeOutThenAConnectReadsTheGreeting) {
    testsupport::ScriptedDevice device;
    device.connects = {platform::ConnectResult::TimedOut, platform::ConnectResult::TimedOut};
    device.SendAt(3500, {'h', 'i'});
    res::ScriptedPrompt prompt;
    ConfigConnection connection(prompt, {}, device.Stream());
    ASSERT_TRUE(config::OpenConfigConnection(connection, Loopback(), 23));
    EXPECT_EQ(connection.receiveTimeoutsSet(), (std::vector<unsigned>{1000, 2000}));
    // 1 s + 1 s of attempts; the greeting came 1.5 s into its 2-second wait and was discarded.
    EXPECT_EQ(device.waits, (std::vector<unsigned>{2000}));
    EXPECT_EQ(device.clock.Now(), 3500u);
    std::vector<std::uint8_t> chunk;
    // Nothing more is sent, so the poll waits its full 2000 ms and returns 0 with the clock at
    // 5500.
    EXPECT_EQ(config::PollReply(connection, 2000, chunk), 0);
    EXPECT_EQ(device.clock.Now(), 5500u);
    EXPECT_TRUE(prompt.Texts().empty());
}

TEST(Connection, GreetingIsDiscardedAndRepliesArePolled) {
    const Bytes greeting{0xFF, 0xFB, 0x01, 'h', 'e', 'l', 'l', 'o'};
    const Bytes reply{0xFF, 0xFA, 0x2C, 0x64, 'S', 0xFF, 0xF0};
    // The peer sends the greeting, waits until 7 bytes have arrived, sends the reply, pauses, then
    // closes. The request signed with "p" is exactly 7 bytes: one password byte and six of
    // framing.
    FakePeer peer({FakePeer::SendBytes(greeting), FakePeer::ExpectTotal(7),
                   FakePeer::SendBytes(reply), FakePeer::PauseMs(50), FakePeer::CloseNow()});
    LogCapture log;
    res::ScriptedPrompt prompt;
    ConfigConnection connection(prompt, Fast());
    ASSERT_TRUE(config::OpenConfigConnection(connection, Loopback(), peer.port()));
    config::Request request;
    request.AddSignature("p");
    ASSERT_TRUE(config::ExchangeOnce(connection, request.Bytes()));

    std::vector<std::uint8_t> chunk;
    EXPECT_EQ(config::PollReply(connection, 2000, chunk), 7);
    EXPECT_EQ(chunk, reply);
    // The peer closes: a failure, the connection is closed and further sends fail.
    EXPECT_EQ(config::PollReply(connection, 2000, chunk), -1);
    EXPECT_FALSE(connection.connected());
    EXPECT_TRUE(log.Has(config::text::kConnectionClosed));
    EXPECT_FALSE(config::ExchangeOnce(connection, request.Bytes()));
    EXPECT_EQ(config::PollReply(connection, 10, chunk), -1);
    EXPECT_EQ(peer.Received(), request.Bytes());
    EXPECT_TRUE(prompt.Texts().empty());
}

// A peer that sends nothing for 300 ms: ReadChunk returns 1 with a single zero byte and the
// connection stays up.
TEST(Connection, WouldBlockCountsAsOneByteAndKeepsTheConnection) {
    FakePeer peer({FakePeer::PauseMs(300)});
    res::ScriptedPrompt prompt;
    ConfigConnection connection(prompt, Fast());
    ASSERT_TRUE(connection.Connect(Loopback(), peer.port()));
    std::vector<std::uint8_t> chunk;
    EXPECT_EQ(connection.ReadChunk(chunk), 1);
    EXPECT_EQ(chunk, Bytes{0});
    EXPECT_TRUE(connection.connected());
    // Nothing readable within the wait: 0, still connected.
    EXPECT_EQ(connection.Poll(30, chunk), 0);
    EXPECT_TRUE(connection.connected());
}

TEST(Connection, ResetGivesReceivedFailed) {
    FakePeer peer({FakePeer::SendBytes({1, 2, 3}), FakePeer::PauseMs(50), FakePeer::ResetNow()});
    LogCapture log;
    res::ScriptedPrompt prompt;
    config::ConnectionTiming timing = Fast();
    // A 1000 ms greeting wait lets the open consume bytes 1, 2, 3 before the peer resets, so the
    // reset is the first thing the poll sees.
    timing.greetingWaitMs = 1000;
    ConfigConnection connection(prompt, timing);
    ASSERT_TRUE(config::OpenConfigConnection(connection, Loopback(), peer.port()));
    std::vector<std::uint8_t> chunk;
    EXPECT_EQ(connection.Poll(2000, chunk), -1);
    EXPECT_FALSE(connection.connected());
    EXPECT_TRUE(log.Has(config::text::kReceiveFailed));
}

TEST(Connection, GreetingReadTakesAtMostTheGivenBytes) {
    // 40 bytes are sent but the open reads only kModeQueryGreetingSize of them, so the first poll
    // gets what is left.
    Bytes greeting(40, 'g');
    FakePeer peer({FakePeer::SendBytes(greeting), FakePeer::PauseMs(200)});
    res::ScriptedPrompt prompt;
    ConfigConnection connection(prompt, Fast());
    ASSERT_TRUE(config::OpenConfigConnection(connection, Loopback(), peer.port(),
                                             config::kModeQueryGreetingSize));
    std::vector<std::uint8_t> chunk;
    EXPECT_EQ(connection.Poll(500, chunk), 10); // what the 30-byte greeting read left
}

} // namespace
