/*
 * The privileged network operations and their plumbing. SystemOps does each step directly with
 * packet sockets, ioctl and libnl route messages, and words a refusal as "needs the CAP_…
 * capability". BrokeredOps tries SystemOps first and, on such a refusal, repeats the call through
 * a lazily started HelperClient. PermissionText and PermissionDenied tie the two together by text:
 * only failures starting with "needs the CAP_" send a call to the helper. Two accessors hand out
 * one static instance of each implementation.
 */
#include "platform/Privileged.h"

#include "platform/NetHelper.h"
#include "platform/Netlink.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netlink/errno.h>
#include <netlink/route/addr.h>
#include <netlink/route/neighbour.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace platform {

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// The moved-from object is left at -1, so its destructor closes nothing.
UniqueFd::UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // The self check keeps x = std::move(x) from closing the descriptor it still owns.
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

// EPERM and EACCES get the "needs the ... capability" form that PermissionDenied looks for; any
// other error reads "cannot ...". Example: EPERM, CAP_NET_RAW, "open a raw ICMP socket" gives
// "needs the CAP_NET_RAW capability to open a raw ICMP socket (Operation not permitted)".
std::string PermissionText(int error, const char* capability, const std::string& what) {
    if (error == EPERM || error == EACCES) {
        return std::string("needs the ") + capability + " capability to " + what + " (" +
               std::strerror(error) + ")";
    }
    return "cannot " + what + ": " + std::strerror(error);
}

// Matches by prefix, so helper answers, whose "fail " Ask strips, are recognised the same way.
bool PermissionDenied(const Failure& failure) {
    return failure.detail.rfind("needs the CAP_", 0) == 0;
}

// Its text does not start with "needs the CAP_", so PermissionDenied is false for it.
Result<void> PrivilegedOps::ForceReceiveBuffer(int fd, int bytes) {
    (void)fd;
    (void)bytes;
    return Fail("cannot enlarge the receive buffer here");
}

// Falls back to a fixed install path when the helper's location is unknown.
std::string GrantHint() {
    std::filesystem::path helper = HelperProgram();
    if (helper.empty()) {
        helper = "/usr/libexec/portelle/portelle-netpriv";
    }
    return "sudo setcap cap_net_admin,cap_net_raw=ep " + helper.string();
}

// Returns nothing when the granted size covers the request. Example: asked 4194304 and granted
// 425984 gives 212992 < 4194304, so the notice reads 208 KiB of the 4096 KiB asked.
std::optional<std::string> ReceiveBufferNotice(int asked, int granted) {
    // Linux reports twice what it was asked for (the other half is its bookkeeping).
    if (granted / 2 >= asked) {
        return std::nullopt;
    }
    return "the receive buffer is " + std::to_string(granted / 2 / 1024) + " KiB of the " +
           std::to_string(asked / 1024) +
           " KiB asked, so replies of many devices at once may be lost: a larger one needs the "
           "CAP_NET_ADMIN capability (grant it with: " +
           GrantHint() + ") or a higher net.core.rmem_max (sudo sysctl -w net.core.rmem_max=" +
           std::to_string(asked) + ")";
}

namespace {

// An Ethernet/IPv4 ARP packet: an 8-byte header, then two MAC and two IPv4 addresses (8 + 6 + 4 +
// 6 + 4).
constexpr std::size_t kArpLength = 28;
constexpr std::uint16_t kArpRequest = 1;

// Deleters that drop libnl references with the matching put call, so unique_ptr releases them on
// every return path.
struct NlAddrDeleter {
    void operator()(nl_addr* a) const { nl_addr_put(a); }
};
struct RtnlAddrDeleter {
    void operator()(rtnl_addr* a) const { rtnl_addr_put(a); }
};
struct NeighDeleter {
    void operator()(rtnl_neigh* n) const { rtnl_neigh_put(n); }
};

// Null when libnl cannot build the address; the prefix is set on the address as well as on the
// entry later.
std::unique_ptr<nl_addr, NlAddrDeleter> NlIpv4(Ipv4 address, int prefix) {
    std::uint8_t octets[4];
    ToOctets(address, octets);
    std::unique_ptr<nl_addr, NlAddrDeleter> out(nl_addr_build(AF_INET, octets, sizeof octets));
    if (out) {
        nl_addr_set_prefixlen(out.get(), prefix);
    }
    return out;
}

// The errno that a libnl error code stands for, for the permission text.
int ErrnoOf(int nlCode) {
    // libnl returns negative codes, hence the negation; unlisted codes become EIO, which
    // PermissionText words as "cannot ...".
    switch (-nlCode) {
    case NLE_PERM:
        return EPERM;
    case NLE_EXIST:
        return EEXIST;
    case NLE_NOADDR:
    case NLE_OBJ_NOTFOUND:
        return EADDRNOTAVAIL;
    case NLE_NODEV:
        return ENODEV;
    default:
        return EIO;
    }
}

// Falls back to "interface N" when the index has no name.
std::string AddressText(Ipv4 address, int prefix, int interfaceIndex) {
    char name[IF_NAMESIZE] = {};
    const char* known = ::if_indextoname(static_cast<unsigned>(interfaceIndex), name);
    return FormatIpv4(address) + "/" + std::to_string(prefix) + " on " +
           (known != nullptr ? std::string(known) : "interface " + std::to_string(interfaceIndex));
}

// Writes an ARP request into kArpLength bytes: the header, sender MAC at 8, sender IP at 14, a
// zero target MAC at 18 and the target IP at 24.
void PutArp(std::uint8_t* out, const Mac& senderMac, Ipv4 sender, Ipv4 target) {
    const std::uint8_t head[8] = {0, 1, 8, 0, 6, 4, 0, kArpRequest}; // Ethernet, IPv4, request
    std::memcpy(out, head, sizeof head);
    std::memcpy(out + 8, senderMac.data(), 6);
    ToOctets(sender, out + 14);
    std::memset(out + 18, 0, 6);
    ToOctets(target, out + 24);
}

// Does every operation in this process and words each capability refusal through PermissionText,
// so that BrokeredOps can recognise it.
class SystemOps final : public PrivilegedOps {
public:
    // Broadcasts the request timing.tries times and returns the first matching reply's MAC, or an
    // empty optional. Example: tries 3, spacing 200 ms, linger 1000 ms sends at 0, 200 and 400 ms
    // and listens until about 1400 ms.
    Result<std::optional<Mac>> ArpRequest(int interfaceIndex, Ipv4 target, Ipv4 sender,
                                          const ArpTiming& timing) override {
        const std::string what = "send an ARP request for " + FormatIpv4(target);
        UniqueFd fd(::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP)));
        if (!fd.valid()) {
            return Fail(PermissionText(errno, "CAP_NET_RAW", what));
        }
        sockaddr_ll local{};
        local.sll_family = AF_PACKET;
        local.sll_protocol = htons(ETH_P_ARP);
        local.sll_ifindex = interfaceIndex;
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            return Fail(PermissionText(errno, "CAP_NET_RAW", what));
        }
        Mac own{};
        ifreq request{};
        // The own MAC is needed both as the sender MAC in the packet and to skip replies carrying
        // it.
        if (::if_indextoname(static_cast<unsigned>(interfaceIndex), request.ifr_name) == nullptr ||
            ::ioctl(fd.get(), SIOCGIFHWADDR, &request) != 0) {
            return Fail(PermissionText(errno, "CAP_NET_RAW", what));
        }
        std::memcpy(own.data(), request.ifr_hwaddr.sa_data, own.size());

        std::uint8_t packet[kArpLength];
        PutArp(packet, own, sender, target);
        sockaddr_ll broadcast = local;
        broadcast.sll_halen = 6;
        std::memset(broadcast.sll_addr, 0xFF, 6);

        using Clock = std::chrono::steady_clock;
        for (int attempt = 0; attempt < timing.tries; ++attempt) {
            if (::sendto(fd.get(), packet, sizeof packet, 0,
                         reinterpret_cast<sockaddr*>(&broadcast), sizeof broadcast) < 0) {
                return Fail(PermissionText(errno, "CAP_NET_RAW", what));
            }
            // Spacing separates the tries; only the wait after the last try uses linger.
            const auto wait = attempt + 1 < timing.tries ? timing.spacing : timing.linger;
            const auto deadline = Clock::now() + wait;
            for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
                pollfd p{fd.get(), POLLIN, 0};
                // The extra millisecond keeps a remainder below 1 ms, truncated to 0, from
                // becoming a busy poll; a timeout or an error just rechecks the deadline.
                if (::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) {
                    continue;
                }
                std::uint8_t in[64];
                const ssize_t n = ::recv(fd.get(), in, sizeof in, 0);
                Mac from{};
                // A reply matches when its sender IP at offset 14 is the target; short or
                // unrelated packets are skipped without ending the wait.
                if (n < static_cast<ssize_t>(kArpLength) || FromOctets(in + 14) != target) {
                    continue;
                }
                std::memcpy(from.data(), in + 8, from.size());
                // A packet carrying this interface's own MAC does not count as another host
                // answering.
                if (from != own) {
                    return std::optional<Mac>(from);
                }
            }
        }
        return std::optional<Mac>();
    }

    Result<AddressAdd> AddAddress(int interfaceIndex, Ipv4 address, int prefix) override {
        const std::string what = "add the address " + AddressText(address, prefix, interfaceIndex);
        NetlinkSocket sock;
        std::unique_ptr<rtnl_addr, RtnlAddrDeleter> entry(rtnl_addr_alloc());
        auto local = NlIpv4(address, prefix);
        if (sock.get() == nullptr || !entry || !local) {
            return Fail("cannot " + what + ": " + sock.Error());
        }
        rtnl_addr_set_ifindex(entry.get(), interfaceIndex);
        rtnl_addr_set_family(entry.get(), AF_INET);
        rtnl_addr_set_local(entry.get(), local.get());
        rtnl_addr_set_prefixlen(entry.get(), prefix);
        // NLM_F_EXCL makes an existing address come back as NLE_EXIST instead of being replaced,
        // which is reported as AlreadyExists.
        const int rc = rtnl_addr_add(sock.get(), entry.get(), NLM_F_EXCL);
        if (rc == 0) {
            return AddressAdd::Added;
        }
        if (-rc == NLE_EXIST) {
            return AddressAdd::AlreadyExists;
        }
        if (-rc == NLE_PERM) {
            return Fail(PermissionText(EPERM, "CAP_NET_ADMIN", what));
        }
        // Any other libnl error is returned as Refused rather than as a failure.
        return AddressAdd::Refused;
    }

    Result<void> RemoveAddress(int interfaceIndex, Ipv4 address, int prefix) override {
        const std::string what =
            "remove the address " + AddressText(address, prefix, interfaceIndex);
        NetlinkSocket sock;
        std::unique_ptr<rtnl_addr, RtnlAddrDeleter> entry(rtnl_addr_alloc());
        auto local = NlIpv4(address, prefix);
        if (sock.get() == nullptr || !entry || !local) {
            return Fail("cannot " + what + ": " + sock.Error());
        }
        rtnl_addr_set_ifindex(entry.get(), interfaceIndex);
        rtnl_addr_set_family(entry.get(), AF_INET);
        rtnl_addr_set_local(entry.get(), local.get());
        rtnl_addr_set_prefixlen(entry.get(), prefix);
        const int rc = rtnl_addr_delete(sock.get(), entry.get(), 0);
        // An address or interface that is already gone counts as removed, so returning an address
        // twice succeeds.
        if (rc == 0 || ErrnoOf(rc) == EADDRNOTAVAIL || ErrnoOf(rc) == ENODEV) {
            return {};
        }
        return Fail(PermissionText(ErrnoOf(rc), "CAP_NET_ADMIN", what));
    }

    Result<void> ForgetNeighbour(int interfaceIndex, Ipv4 address) override {
        const std::string what = "remove " + FormatIpv4(address) + " from the ARP cache";
        NetlinkSocket sock;
        std::unique_ptr<rtnl_neigh, NeighDeleter> neigh(rtnl_neigh_alloc());
        auto dst = NlIpv4(address, 32);
        if (sock.get() == nullptr || !neigh || !dst) {
            return Fail("cannot " + what + ": " + sock.Error());
        }
        rtnl_neigh_set_ifindex(neigh.get(), interfaceIndex);
        rtnl_neigh_set_family(neigh.get(), AF_INET);
        rtnl_neigh_set_dst(neigh.get(), dst.get());
        const int rc = rtnl_neigh_delete(sock.get(), neigh.get(), 0);
        // A missing neighbour entry counts as done.
        if (rc == 0 || -rc == NLE_OBJ_NOTFOUND || -rc == NLE_NOADDR) {
            return {};
        }
        return Fail(PermissionText(ErrnoOf(rc), "CAP_NET_ADMIN", what));
    }

    Result<UniqueFd> OpenRawIcmp() override {
        UniqueFd fd(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
        if (!fd.valid()) {
            return Fail(PermissionText(errno, "CAP_NET_RAW", "open a raw ICMP socket"));
        }
        return fd;
    }

    // SO_RCVBUFFORCE goes past net.core.rmem_max but needs CAP_NET_ADMIN.
    Result<void> ForceReceiveBuffer(int fd, int bytes) override {
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0) {
            return Fail(PermissionText(errno, "CAP_NET_ADMIN",
                                       "enlarge the receive buffer beyond net.core.rmem_max"));
        }
        return {};
    }
};

// This process first; on a missing capability the helper; a refusal at the end says how to
// grant the capability.
class BrokeredOps final : public PrivilegedOps {
public:
    Result<std::optional<Mac>> ArpRequest(int interfaceIndex, Ipv4 target, Ipv4 sender,
                                          const ArpTiming& timing) override {
        return Brokered([&](PrivilegedOps& ops) {
            return ops.ArpRequest(interfaceIndex, target, sender, timing);
        });
    }
    Result<AddressAdd> AddAddress(int interfaceIndex, Ipv4 address, int prefix) override {
        return Brokered(
            [&](PrivilegedOps& ops) { return ops.AddAddress(interfaceIndex, address, prefix); });
    }
    Result<void> RemoveAddress(int interfaceIndex, Ipv4 address, int prefix) override {
        return Brokered(
            [&](PrivilegedOps& ops) { return ops.RemoveAddress(interfaceIndex, address, prefix); });
    }
    Result<void> ForgetNeighbour(int interfaceIndex, Ipv4 address) override {
        return Brokered(
            [&](PrivilegedOps& ops) { return ops.ForgetNeighbour(interfaceIndex, address); });
    }
    Result<UniqueFd> OpenRawIcmp() override {
        return Brokered([&](PrivilegedOps& ops) { return ops.OpenRawIcmp(); });
    }
    Result<void> ForceReceiveBuffer(int fd, int bytes) override {
        return Brokered([&](PrivilegedOps& ops) { return ops.ForceReceiveBuffer(fd, bytes); });
    }

private:
    // Returns the own result unless it is a permission refusal, then the helper's result unless
    // that is one too. Otherwise it returns the own refusal with the grant hint added inside its
    // closing parenthesis. A helper that cannot be started leads straight to that last case.
    template <class Call> std::invoke_result_t<Call, PrivilegedOps&> Brokered(Call call) {
        auto own = call(own_);
        if (own.ok() || !PermissionDenied(own.failure())) {
            return own;
        }
        if (PrivilegedOps* helper = Helper()) {
            auto helped = call(*helper);
            if (helped.ok() || !PermissionDenied(helped.failure())) {
                return helped;
            }
        }
        Failure denied = own.failure();
        // "needs ... (Operation not permitted)" -> "... (Operation not permitted; grant it ...)"
        if (!denied.detail.empty() && denied.detail.back() == ')') {
            denied.detail.pop_back();
            denied.detail += "; grant it with: " + GrantHint() + ")";
        }
        return denied;
    }

    // Starts the helper at most once, even when the start fails, so later calls return null
    // without trying again; the mutex covers concurrent first calls.
    PrivilegedOps* Helper() {
        std::lock_guard lock(mutex_);
        if (!tried_) {
            tried_ = true;
            helper_ = HelperClient::Start(HelperProgram());
        }
        return helper_.get();
    }

    SystemOps own_;
    std::mutex mutex_;
    bool tried_ = false;
    std::unique_ptr<HelperClient> helper_;
};

} // namespace

// Uses this process's capabilities only, never the helper.
PrivilegedOps& ProcessPrivilegedOps() {
    static SystemOps ops;
    return ops;
}

// The brokered instance. As a function-local static it is destroyed at exit, which closes the
// helper's socket and waits for the helper to return the borrowed addresses.
PrivilegedOps& SystemPrivilegedOps() {
    static BrokeredOps ops;
    return ops;
}

} // namespace platform
