/*
 * Tests the privileged helper protocol. A HelperClient sends requests over an AF_UNIX
 * SOCK_SEQPACKET socket pair to ServeHelperRequests, which runs on a thread and checks each
 * request before calling a PrivilegedOps. FakeOps records those calls and gives fixed answers. The
 * tests check that the helper removes only the addresses it added, and that it refuses special
 * addresses and any address another host answers ARP for. They also check that it holds at most
 * sixteen addresses, returns them all when the client's end closes, passes descriptors both ways,
 * and answers "fail " to malformed text requests. ReceiveBufferNotice is checked on its own.
 */
#include "platform/NetHelper.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using platform::AddressAdd;
using platform::Ipv4;
using platform::MakeIpv4;
using platform::UniqueFd;

// Records what the helper asked of the system, answers as told.
class FakeOps final : public platform::PrivilegedOps {
public:
    platform::Result<std::optional<platform::Mac>>
    ArpRequest(int, Ipv4 target, Ipv4 sender, const platform::ArpTiming& timing) override {
        lastTiming = timing;
        lastSender = sender;
        if (target == MakeIpv4(10, 0, 0, 9)) {
            return std::optional<platform::Mac>(platform::Mac{2, 0, 0, 0, 0, 9});
        }
        return std::optional<platform::Mac>();
    }
    // Fails with a permission text while denyAdmin is set; otherwise it records the address as
    // added.
    platform::Result<AddressAdd> AddAddress(int, Ipv4 address, int) override {
        if (denyAdmin) {
            return platform::Fail("needs the CAP_NET_ADMIN capability to add the address x "
                                  "(Operation not permitted)");
        }
        added.push_back(address);
        return AddressAdd::Added;
    }
    platform::Result<void> RemoveAddress(int, Ipv4 address, int) override {
        removed.push_back(address);
        return {};
    }
    platform::Result<void> ForgetNeighbour(int, Ipv4) override { return {}; }
    // Returns an ordinary UDP socket, which needs no privileges and is enough to test passing a
    // descriptor.
    platform::Result<UniqueFd> OpenRawIcmp() override {
        return UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    }
    platform::Result<void> ForceReceiveBuffer(int, int bytes) override {
        forcedBytes = bytes;
        return {};
    }

    bool denyAdmin = false;
    std::vector<Ipv4> added;
    std::vector<Ipv4> removed;
    platform::ArpTiming lastTiming;
    // Starts at 1 so that a test can tell the sender 0 really reached the fake.
    Ipv4 lastSender = 1;
    int forcedBytes = 0;
};

// A helper served on one end of a socket pair by a thread, the client on the other.
class HelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
        // raw_ is a second descriptor for the client's end, used to send raw text. Stop must close
        // it as well, because the server sees end-of-file only when every descriptor for that end
        // is closed.
        raw_ = ::dup(pair[0]);
        client_ = std::make_unique<platform::HelperClient>(UniqueFd(pair[0]));
        server_ = std::thread([this, fd = pair[1]] {
            // The serving loop runs until the client's end closes, and its return value is kept in
            // answered_.
            answered_ = platform::ServeHelperRequests(fd, ops_);
            ::close(fd);
        });
    }
    void TearDown() override { Stop(); }

    // Ends the client (the program) and waits for the helper to finish.
    void Stop() {
        // TearDown calls Stop again after a test has already stopped, and joinable makes that
        // second call do nothing.
        if (server_.joinable()) {
            ::close(raw_);
            client_.reset();
            server_.join();
        }
    }

    // A request as raw text through the client's socket; the answer text.
    std::string Raw(const std::string& request) {
        ::send(raw_, request.data(), request.size(), 0);
        char buffer[512];
        // SOCK_SEQPACKET keeps message boundaries, so one recv takes exactly one answer of up to
        // 512 bytes.
        const ssize_t n = ::recv(raw_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }

    FakeOps ops_;
    int raw_ = -1;
    int answered_ = 0;
    std::unique_ptr<platform::HelperClient> client_;
    std::thread server_;
};

TEST_F(HelperTest, BorrowedAddressesAreReturnedOnRequestAndWhenTheProgramEnds) {
    const Ipv4 first = MakeIpv4(10, 78, 254, 254);
    const Ipv4 second = MakeIpv4(10, 78, 254, 253);
    ASSERT_TRUE(client_->AddAddress(2, first, 16));
    ASSERT_TRUE(client_->AddAddress(2, second, 16));
    ASSERT_TRUE(client_->RemoveAddress(2, first, 16));
    EXPECT_EQ(ops_.removed, std::vector<Ipv4>{first});
    // Returned once: a second removal finds nothing to return.
    EXPECT_TRUE(client_->RemoveAddress(2, first, 16));
    // Ending the client makes the helper return second, the one address still borrowed.
    Stop();
    EXPECT_EQ(ops_.removed, (std::vector<Ipv4>{first, second}));
}

TEST_F(HelperTest, RemovesOnlyWhatItBorrowed) {
    // An address of the host that the helper did not borrow stays.
    const int loopback = static_cast<int>(::if_nametoindex("lo"));
    ASSERT_GT(loopback, 0);
    const auto removed = client_->RemoveAddress(loopback, MakeIpv4(127, 0, 0, 1), 8);
    ASSERT_FALSE(removed);
    EXPECT_TRUE(platform::PermissionDenied(removed.failure())) << removed.failure().detail;
    EXPECT_NE(removed.failure().detail.find("returns only the addresses it borrowed"),
              std::string::npos);
    // One that is no longer there (returned when an earlier run ended) is nothing to do.
    EXPECT_TRUE(client_->RemoveAddress(loopback, MakeIpv4(10, 78, 9, 9), 16));
    // Borrowed on another interface or with another prefix is not the same address.
    ASSERT_TRUE(client_->AddAddress(2, MakeIpv4(10, 78, 1, 1), 16));
    (void)client_->RemoveAddress(3, MakeIpv4(10, 78, 1, 1), 16);
    (void)client_->RemoveAddress(2, MakeIpv4(10, 78, 1, 1), 24);
    EXPECT_TRUE(ops_.removed.empty());
}

TEST_F(HelperTest, SpecialAddressesAreNeverBorrowed) {
    for (const Ipv4 address :
         {MakeIpv4(0, 0, 0, 0), MakeIpv4(127, 0, 0, 1), MakeIpv4(224, 0, 0, 1),
          MakeIpv4(255, 255, 255, 255), MakeIpv4(0, 1, 2, 3), MakeIpv4(240, 0, 0, 1)}) {
        EXPECT_FALSE(client_->AddAddress(2, address, 24)) << platform::FormatIpv4(address);
    }
    EXPECT_TRUE(ops_.added.empty());
}

TEST_F(HelperTest, NeverTakesAnAddressAnotherHostAnswersFor) {
    const auto taken = client_->AddAddress(2, MakeIpv4(10, 0, 0, 9), 24);
    ASSERT_FALSE(taken);
    EXPECT_NE(taken.failure().detail.find("02:00:00:00:00:09 answers for it"), std::string::npos)
        << taken.failure().detail;
    EXPECT_TRUE(ops_.added.empty());
    // The probe is sent from 0.0.0.0, so no neighbour table learns the address from it.
    EXPECT_EQ(ops_.lastSender, 0u);
}

TEST_F(HelperTest, BorrowsAtMostSixteenAtOnce) {
    for (std::uint8_t i = 1; i <= 16; ++i) {
        ASSERT_TRUE(client_->AddAddress(2, MakeIpv4(10, 78, 1, i), 16)) << int(i);
    }
    // The seventeenth add is refused while sixteen are held, and after one is removed there is
    // room for it.
    EXPECT_FALSE(client_->AddAddress(2, MakeIpv4(10, 78, 1, 17), 16));
    ASSERT_TRUE(client_->RemoveAddress(2, MakeIpv4(10, 78, 1, 1), 16));
    EXPECT_TRUE(client_->AddAddress(2, MakeIpv4(10, 78, 1, 17), 16));
}

TEST_F(HelperTest, SystemRefusalsPassThroughAsPermissionFailures) {
    ops_.denyAdmin = true;
    const auto added = client_->AddAddress(2, MakeIpv4(10, 78, 1, 1), 16);
    ASSERT_FALSE(added);
    EXPECT_TRUE(platform::PermissionDenied(added.failure()));
    Stop();
    // The refused add was never recorded as borrowed, so ending the client returns nothing.
    EXPECT_TRUE(ops_.removed.empty()); // nothing borrowed, nothing returned
}

TEST_F(HelperTest, ArpAnswersAndTiming) {
    platform::ArpTiming timing{3, std::chrono::milliseconds(150), std::chrono::milliseconds(400)};
    const auto claimed = client_->ArpRequest(2, MakeIpv4(10, 0, 0, 9), 0, timing);
    ASSERT_TRUE(claimed);
    ASSERT_TRUE(claimed->has_value());
    EXPECT_EQ(platform::FormatMac(**claimed), platform::FormatMac({2, 0, 0, 0, 0, 9}));
    // tries, spacing and linger reach the fake unchanged across the socket.
    EXPECT_EQ(ops_.lastTiming.tries, 3);
    EXPECT_EQ(ops_.lastTiming.spacing.count(), 150);
    EXPECT_EQ(ops_.lastTiming.linger.count(), 400);
    const auto nobody = client_->ArpRequest(2, MakeIpv4(10, 0, 0, 8), 0, timing);
    ASSERT_TRUE(nobody);
    EXPECT_FALSE(nobody->has_value());
}

TEST_F(HelperTest, DescriptorsCrossTheSocket) {
    auto icmp = client_->OpenRawIcmp();
    ASSERT_TRUE(icmp);
    // The descriptor the fake opened arrives at the client over the socket.
    EXPECT_TRUE(icmp->valid());

    UniqueFd udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // This time the descriptor travels from the client to the helper; 4 << 20 is 4 MiB.
    EXPECT_TRUE(client_->ForceReceiveBuffer(udp.get(), 4 << 20));
    EXPECT_EQ(ops_.forcedBytes, 4 << 20);
    // Only UDP sockets, and only up to the limit.
    ops_.forcedBytes = 0;
    UniqueFd tcp(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    EXPECT_FALSE(client_->ForceReceiveBuffer(tcp.get(), 1 << 20));
    EXPECT_FALSE(client_->ForceReceiveBuffer(udp.get(), platform::kHelperMaxReceiveBuffer + 1));
    EXPECT_FALSE(client_->ForceReceiveBuffer(udp.get(), 0));
    // forcedBytes is still 0, so none of the three refused requests reached the fake.
    EXPECT_EQ(ops_.forcedBytes, 0);
}

TEST_F(HelperTest, MalformedRequestsAreRefused) {
    // Each line is a request word and its fields separated by spaces. These are refused for a
    // wrong field count, extra fields, an interface of 0 or -1, a prefix of 0 or 33, tries of 0 or
    // 11, a negative spacing, a linger of 5001, or an unreadable address.
    const char* requests[] = {
        "bogus",
        "icmp extra",
        "add",
        "add 2 10.78.1.1",
        "add 0 10.78.1.1 16",
        "add -1 10.78.1.1 16",
        "add 2 10.78.1 16",
        "add 2 10.78.1.1 0",
        "add 2 10.78.1.1 33",
        "add 2 10.78.1.1 16 extra",
        "remove 2 10.78.1.1",
        "forget 2",
        "forget 2 10.78.1.1 extra",
        "arp 2 10.0.0.9 0.0.0.0 0 100 100",
        "arp 2 10.0.0.9 0.0.0.0 11 100 100",
        "arp 2 10.0.0.9 0.0.0.0 2 -1 100",
        "arp 2 10.0.0.9 0.0.0.0 2 100 5001",
        "arp 2 10.0.0.9 nowhere 2 100 100",
        "rcvbuf",
        "rcvbuf many",
    };
    for (const char* request : requests) {
        const std::string answer = Raw(request);
        EXPECT_EQ(answer.rfind("fail ", 0), 0u) << "'" << request << "' -> " << answer;
    }
    EXPECT_TRUE(ops_.added.empty());
    EXPECT_EQ(ops_.forcedBytes, 0);
}

TEST(ReceiveBufferNotice, SaysWhatWasGrantedAndHowToGetMore) {
    // ReceiveBufferNotice(asked, reported) gives no notice once the reported size reaches twice
    // the asked one; Linux reports twice the SO_RCVBUF value it grants.
    EXPECT_FALSE(platform::ReceiveBufferNotice(2 << 20, 4 << 20));
    EXPECT_FALSE(platform::ReceiveBufferNotice(2 << 20, (2 << 20) * 2 + 1));
    // 425984 halved is 212992 bytes, which is 208 KiB, against 2 << 20 = 2097152 bytes, which is
    // 2048 KiB; the suggested rmem_max is the asked size.
    const auto notice = platform::ReceiveBufferNotice(2 << 20, 425984);
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->find("208 KiB of the 2048 KiB asked"), std::string::npos) << *notice;
    EXPECT_NE(notice->find("CAP_NET_ADMIN"), std::string::npos);
    EXPECT_NE(notice->find("setcap cap_net_admin,cap_net_raw=ep "), std::string::npos);
    EXPECT_NE(notice->find("net.core.rmem_max=2097152"), std::string::npos);
}

} // namespace
