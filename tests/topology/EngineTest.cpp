// The engine on loopback: requests leave for a test socket, replies come back to the engine's
// ephemeral port.
#include "TestHelpers.h"
#include "topology/TopologyEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace topology {
namespace {

using testing::MacOf;
using testing::Reply;

const platform::Ipv4 kLoopback = platform::MakeIpv4(127, 0, 0, 1);

// Plays the switch side on an ephemeral loopback port; the 2000 ms receive timeout makes a missing
// datagram fail the test instead of blocking it forever.
struct Peer {
    platform::UdpSocket socket;
    Peer() {
        EXPECT_TRUE(socket.Create());
        EXPECT_TRUE(socket.Bind(kLoopback, 0));
        EXPECT_TRUE(socket.SetReceiveTimeout(2000));
    }
    std::vector<std::uint8_t> Receive(platform::Datagram& info) {
        std::vector<std::uint8_t> buffer(2048);
        const long got = socket.ReceiveFrom(buffer.data(), buffer.size(), info);
        // A negative result, from an error or the timeout, becomes an empty vector.
        buffer.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
        return buffer;
    }
};

// The engine handles datagrams on its own thread after Start, so results are polled every 5 ms for
// up to 3 s.
template <typename Predicate> bool WaitFor(Predicate p) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!p()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Requests and locate frames both go to the peer; localPort 0 lets the kernel choose the engine's
// port, read back through Socket().LocalPort().
EngineConfig LoopbackConfig(const Peer& peer) {
    EngineConfig config;
    config.bindAddress = kLoopback;
    config.localPort = 0;
    config.requestAddress = kLoopback;
    config.requestPort = peer.socket.LocalPort();
    config.locateAddress = kLoopback;
    config.locatePort = peer.socket.LocalPort();
    return config;
}

TEST(TopologyEngine, RequestRepliesAndLocateOverLoopback) {
    Peer peer;
    TopologyEngine engine(LoopbackConfig(peer));
    engine.Start();
    ASSERT_TRUE(engine.Socket().IsOpen());
    const std::uint16_t port = engine.Socket().LocalPort();

    // The StartUp request is 20 bytes with 0x04 at offset 16; a source port equal to the engine's
    // port shows that one socket both sends and receives.
    ASSERT_TRUE(engine.SendDiscovery(RequestKind::StartUp));
    platform::Datagram info;
    const auto request = peer.Receive(info);
    ASSERT_EQ(request.size(), 20u);
    EXPECT_EQ(request[16], 0x04);
    EXPECT_EQ(info.sourcePort, port);

    // Foreign datagrams first: a request, a short one, an empty one; then two replies.
    const auto foreign = EncodeDiscoveryRequest(RequestKind::Rescan);
    // The request, the 3-byte fragment and the empty datagram must all be ignored: the count of 3
    // is switches 1 and 3 plus switch 2, named only as a neighbour of switch 1.
    peer.socket.SendTo(foreign.data(), foreign.size(), kLoopback, port);
    peer.socket.SendTo("\x23\x24\x22", 3, kLoopback, port);
    peer.socket.SendTo("", 0, kLoopback, port);
    for (const SwitchReply& reply : {Reply(1, {2}), Reply(3, {1})}) {
        const auto bytes = EncodeReply(reply);
        peer.socket.SendTo(bytes.data(), bytes.size(), kLoopback, port);
    }
    ASSERT_TRUE(
        WaitFor([&] { return engine.Read([](SwitchTable& t) { return t.Count(); }) == 3; }));
    // At least 2 after the two merged replies; kept to show below that Refresh advances it.
    const std::uint64_t generation = engine.Generation();
    EXPECT_GE(generation, 2u);

    ASSERT_TRUE(engine.SendLocate(platform::MakeIpv4(10, 0, 0, 1), MacOf(1)));
    const auto frame = peer.Receive(info);
    // The frame is 300 bytes starting 0x07; the MAC is copied from offset 28, so offset 33 holds
    // its last byte, 1 for MacOf(1).
    ASSERT_EQ(frame.size(), 300u);
    EXPECT_EQ(frame[0], 0x07);
    EXPECT_EQ(frame[33], 1);

    // Network Scan keeps the switches, Refresh empties the table; both ask again.
    ASSERT_TRUE(engine.NetworkScan());
    // NetworkScan sends the Rescan form, zero at offset 16, and keeps the switches but resets link
    // counters to 0.
    EXPECT_EQ(peer.Receive(info)[16], 0x00);
    EXPECT_EQ(engine.Read([](SwitchTable& t) { return t.Count(); }), 3u);
    EXPECT_EQ(engine.Read([](SwitchTable& t) { return int(t[0].linkCounter); }), 0);
    ASSERT_TRUE(engine.Refresh());
    EXPECT_EQ(peer.Receive(info).size(), 20u);
    EXPECT_EQ(engine.Read([](SwitchTable& t) { return t.Count(); }), 0u);
    EXPECT_GT(engine.Generation(), generation);

    // Stop must wake the receive thread blocked on the socket; afterwards the socket is closed and
    // sending fails.
    engine.Stop(); // returns: the blocked receive was woken
    EXPECT_FALSE(engine.Socket().IsOpen());
    EXPECT_FALSE(engine.SendDiscovery(RequestKind::Rescan));
}

// HandleDatagram is called directly without Start, so each merge and the handler run on this
// thread. Switches 1 to 150 fill the table silently; the 151st raises the handler once, and told
// becoming 150 shows it read the table with the count still at 150.
TEST(TopologyEngine, TableFullIsToldWithTheTableUnlocked) {
    Peer peer;
    TopologyEngine engine(LoopbackConfig(peer));
    int told = 0;
    engine.SetTableFullHandler([&] {
        // Would deadlock if the merge still held the lock.
        told += static_cast<int>(engine.Read([](SwitchTable& t) { return t.Count(); }));
    });
    for (std::uint32_t i = 1; i <= 150; ++i) {
        const auto bytes = EncodeReply(Reply(i, {}));
        engine.HandleDatagram(bytes.data(), bytes.size());
    }
    EXPECT_EQ(told, 0);
    const auto bytes = EncodeReply(Reply(151, {}));
    engine.HandleDatagram(bytes.data(), bytes.size());
    EXPECT_EQ(told, 150);
}

TEST(SwitchSocket, FailedBindFallsBackToAnyAddressAndSendsFailWhenClosed) {
    std::vector<std::string> said;
    SwitchSocket socket(0);
    socket.SetDiagnosticHook([&said](std::string_view text) { said.emplace_back(text); });
    socket.SetBindAddress(platform::MakeIpv4(192, 0, 2, 77)); // not an address of this host
    EXPECT_FALSE(socket.Open());
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "Bind Failed");
    EXPECT_EQ(socket.BindAddress(), 0u);
    // After the failed Open the socket is closed, so Send returns false; binding to loopback then
    // succeeds with a kernel-chosen port.
    EXPECT_FALSE(socket.Send("x", 1, kLoopback, 9));
    socket.SetBindAddress(kLoopback);
    EXPECT_TRUE(socket.Open());
    EXPECT_NE(socket.LocalPort(), 0);
}

} // namespace
} // namespace topology
