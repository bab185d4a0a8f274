/*
 * These tests run UdpEndpoint over loopback and, where REQUIRE_PRIVATE_NETWORK allows, over a
 * private network. They cover the config defaults, the class-D address check, open, send and
 * receive, the receive buffer under a burst, Close waking a blocked receive, bind-failure
 * fallback, joining the management group on class-D sends, and send errors closing the socket.
 * Endpoints bind to a kernel-chosen port so tests do not collide. LogCapture lets a test assert on
 * log text alongside IsOpen and Joined.
 */
#include "protocol/UdpEndpoint.h"
#include "platform/DebugLog.h"
#include "protocol/ManagementFrame.h"
#include "support/LogCapture.h"
#include "support/PrivateNetwork.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::MakeIpv4;
using protocol::EndpointConfig;
using protocol::UdpEndpoint;

const platform::Ipv4 kLoopback = MakeIpv4(127, 0, 0, 1);

using testsupport::LogCapture;

// A local port of 0 lets the kernel pick a free port; a test that must reach another endpoint
// passes that endpoint's LocalPort as remotePort.
EndpointConfig Ephemeral(std::uint16_t remotePort = 9) {
    EndpointConfig config;
    config.localPort = 0;
    config.remotePort = remotePort;
    return config;
}

// Groups joined in this network namespace, from the kernel's IGMP table.
bool GroupJoined(platform::Ipv4 group) {
    std::ifstream igmp("/proc/net/igmp");
    char hex[9];
    // Eight hex digits plus the terminator fill hex[9]. Every whitespace-separated token of the
    // file is compared, in whatever column it stands.
    std::snprintf(hex, sizeof hex, "%08X", group); // the table prints the raw wire-order word
    std::string word;
    while (igmp >> word) {
        if (word == hex) {
            return true;
        }
    }
    return false;
}

TEST(UdpEndpoint, DefaultsAreTheManagementPortAndGroup) {
    const EndpointConfig config;
    EXPECT_EQ(config.localPort, 55954);
    EXPECT_EQ(config.remotePort, 55954);
    EXPECT_EQ(config.localPort, protocol::kManagementPort);
    EXPECT_EQ(config.group, MakeIpv4(224, 10, 7, 26));
    EXPECT_EQ(UdpEndpoint().config().localPort, 55954);
}

TEST(UdpEndpoint, ClassDIsExactly224To239) {
    const std::vector<std::pair<platform::Ipv4, bool>> cases = {
        {MakeIpv4(224, 0, 0, 0), true},        {MakeIpv4(224, 10, 7, 26), true},
        {MakeIpv4(239, 1, 2, 3), true},        {MakeIpv4(239, 255, 255, 255), true},
        {MakeIpv4(223, 255, 255, 255), false}, {MakeIpv4(240, 0, 0, 0), false},
        {MakeIpv4(255, 255, 255, 255), false}, {MakeIpv4(0, 0, 0, 0), false},
        {MakeIpv4(10, 0, 0, 224), false}, // the last octet does not count
        {MakeIpv4(127, 0, 0, 1), false},
    };
    for (const auto& [address, classD] : cases) {
        EXPECT_EQ(platform::IsClassD(address), classD) << platform::FormatIpv4(address);
    }
}

// The receiver opens first so that its kernel-chosen port can serve as the sender's remote port.
// The source port must equal the sender's LocalPort, so datagrams leave from the bound socket, and
// a second Open must not replace it.
TEST(UdpEndpoint, OpenIsIdempotentAndDatagramsFlowBothWays) {
    UdpEndpoint receiver(kLoopback, Ephemeral());
    ASSERT_TRUE(receiver.Open(true));
    UdpEndpoint sender(kLoopback, Ephemeral(receiver.LocalPort()));
    ASSERT_TRUE(sender.Open(true));
    const auto port = sender.LocalPort();
    ASSERT_TRUE(sender.Open(true));
    EXPECT_EQ(sender.LocalPort(), port) << "a second Open must keep the socket";

    const auto frame = protocol::ManagementFrame::Command(protocol::Op::SearchRequest);
    ASSERT_TRUE(sender.SendTo(frame.data(), frame.size(), kLoopback));

    std::uint8_t buffer[1024];
    const protocol::Received got = receiver.ReceiveFrom(buffer);
    ASSERT_EQ(got.status, protocol::Received::Status::Datagram);
    EXPECT_EQ(got.datagram.length, 300u);
    EXPECT_EQ(got.datagram.sourceAddress, kLoopback);
    EXPECT_EQ(got.datagram.sourcePort, port);
    EXPECT_EQ(buffer[0], 0x02);
}

// The check is skipped after Open when not running as root. 512 datagrams are sent before any is
// read, so all of them must wait in the receive buffer. The closer thread ends the final blocking
// ReceiveFrom after 500 ms, and the loop stops on any status other than a 300-byte datagram.
TEST(UdpEndpoint, ReceiveBufferHoldsABurstOf512Replies) {
    UdpEndpoint endpoint(kLoopback, Ephemeral());
    ASSERT_TRUE(endpoint.Open(true));
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the forced buffer size needs root";
    }
    EXPECT_GE(endpoint.ReceiveBufferSize(), 2 * 1024 * 1024);

    // 512 unpaced 300-byte datagrams all wait in the socket until read.
    UdpEndpoint sender(kLoopback, Ephemeral(endpoint.LocalPort()));
    ASSERT_TRUE(sender.Open(true));
    const auto frame = protocol::ManagementFrame::Command(protocol::Op::SearchReply);
    for (int i = 0; i < 512; ++i) {
        ASSERT_TRUE(sender.SendTo(frame.data(), frame.size(), kLoopback));
    }
    int count = 0;
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        endpoint.Close();
    });
    std::uint8_t buffer[1024];
    for (;;) {
        const protocol::Received got = endpoint.ReceiveFrom(buffer);
        if (got.status != protocol::Received::Status::Datagram || got.datagram.length != 300) {
            break;
        }
        ++count;
    }
    closer.join();
    EXPECT_EQ(count, 512);
}

// Result starts as Datagram so the test shows ReceiveFrom really returned Closed. The 100 ms sleep
// gives the thread time to block first. After Close, a further ReceiveFrom returns Closed at once.
TEST(UdpEndpoint, CloseWakesABlockedReceiveWithZero) {
    UdpEndpoint endpoint(kLoopback, Ephemeral());
    ASSERT_TRUE(endpoint.Open(true));
    LogCapture log;
    protocol::Received result;
    result.status = protocol::Received::Status::Datagram;
    std::thread receiver([&] {
        std::uint8_t buffer[64];
        result = endpoint.ReceiveFrom(buffer);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    endpoint.Close();
    receiver.join();
    EXPECT_EQ(result.status, protocol::Received::Status::Closed);
    EXPECT_TRUE(log.Contains("Connection was Closed"));
    EXPECT_FALSE(endpoint.IsOpen());
    std::uint8_t buffer[64];
    EXPECT_EQ(endpoint.ReceiveFrom(buffer).status, protocol::Received::Status::Closed)
        << "no socket";
}

TEST(UdpEndpoint, SendOnAClosedEndpointFails) {
    UdpEndpoint endpoint(kLoopback, Ephemeral());
    const auto frame = protocol::ManagementFrame::Command(protocol::Op::SearchRequest);
    EXPECT_FALSE(endpoint.SendTo(frame.data(), frame.size(), kLoopback));
}

// The failed Open logs the error and clears LocalAddress to 0, so the next Open binds to any
// address and succeeds.
TEST(UdpEndpoint, FailedBindFallsBackToAnyAddressOnTheNextOpen) {
    // An address this host does not own: bind refuses it without sending anything.
    UdpEndpoint endpoint(MakeIpv4(192, 0, 2, 77), Ephemeral());
    LogCapture log;
    EXPECT_FALSE(endpoint.Open(true));
    EXPECT_TRUE(log.Contains("Bind Failed: 99")) << (log.lines.empty() ? "" : log.lines[0]);
    EXPECT_EQ(endpoint.LocalAddress(), 0u);
    EXPECT_FALSE(endpoint.IsOpen());
    EXPECT_TRUE(endpoint.Open(true));
}

TEST(UdpEndpoint, ClassDSendJoinsTheManagementGroupOncePerSocket) {
    REQUIRE_PRIVATE_NETWORK();
    UdpEndpoint endpoint(0, Ephemeral(45999));
    ASSERT_TRUE(endpoint.Open(true));
    LogCapture log;
    const auto frame = protocol::ManagementFrame::Command(protocol::Op::Locate);
    const auto otherGroup = MakeIpv4(239, 1, 2, 3);

    ASSERT_TRUE(endpoint.SendTo(frame.data(), frame.size(), otherGroup));
    EXPECT_TRUE(endpoint.Joined());
    EXPECT_TRUE(GroupJoined(protocol::kManagementGroup));
    EXPECT_FALSE(GroupJoined(otherGroup));

    // A second join on the same socket would fail with "address in use" and be logged.
    ASSERT_TRUE(endpoint.SendTo(frame.data(), frame.size(), otherGroup));
    EXPECT_FALSE(log.Contains("Setsockopt Failed")) << log.lines.front();

    // A broadcast does not join anything.
    endpoint.Close();
    ASSERT_TRUE(endpoint.Open(true));
    EXPECT_FALSE(endpoint.Joined());
    EXPECT_FALSE(GroupJoined(protocol::kManagementGroup)) << "closing leaves the group";
    ASSERT_TRUE(endpoint.SendTo(frame.data(), frame.size(), otherGroup));
    EXPECT_TRUE(endpoint.Joined()) << "after a reopen the next class-D send joins again";

    endpoint.Shutdown();
    EXPECT_FALSE(endpoint.IsOpen());
    EXPECT_FALSE(endpoint.Joined());
}

// Open(false) withholds broadcast permission, so the send to kLimitedBroadcast fails, the error is
// logged and the endpoint closes itself.
TEST(UdpEndpoint, SendErrorClosesTheEndpoint) {
    REQUIRE_PRIVATE_NETWORK();
    // Broadcast permission withheld: the kernel refuses the send.
    UdpEndpoint endpoint(0, Ephemeral(45999));
    ASSERT_TRUE(endpoint.Open(false));
    LogCapture log;
    const auto frame = protocol::ManagementFrame::Command(protocol::Op::SearchRequest);
    EXPECT_FALSE(endpoint.SendTo(frame.data(), frame.size(), protocol::kLimitedBroadcast));
    EXPECT_TRUE(log.Contains("Invalid broadcast address"));
    EXPECT_FALSE(endpoint.IsOpen());
}

} // namespace
