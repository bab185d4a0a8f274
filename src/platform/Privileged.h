#pragma once
// Every operation of the programs that needs a capability, behind one interface:
//
//   operation                               capability
//   ARP request / probe (packet socket)     CAP_NET_RAW
//   add or remove an IPv4 address           CAP_NET_ADMIN
//   forget a neighbour (ARP cache) entry    CAP_NET_ADMIN
//   raw ICMP socket (echo probe fallback)   CAP_NET_RAW
//   receive buffer above net.core.rmem_max  CAP_NET_ADMIN
//
// The programs do them themselves when they may (root); otherwise the small helper
// portelle-netpriv, which alone holds the two capabilities, does them (platform/NetHelper.h).
// Without the capability an operation returns a failure whose text names the missing
// capability and how to grant it; it never crashes and never pretends success.

#include "platform/Address.h"
#include "platform/Result.h"

#include <chrono>
#include <optional>

namespace platform {

// An owned file descriptor, closed on every exit path.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept;
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// How long one ARP request waits: `tries` requests `spacing` apart, then `linger` for late
// answers after the last one.
struct ArpTiming {
    int tries = 2;
    std::chrono::milliseconds spacing{200};
    std::chrono::milliseconds linger{300};
};

enum class AddressAdd {
    Added,         // the address is on the interface now
    AlreadyExists, // it was there before (nothing to return later)
    Refused,       // the kernel refused this address (another may work)
};

class PrivilegedOps {
public:
    virtual ~PrivilegedOps() = default;

    // Sends an ARP request for `target` out of the interface with sender address `sender` (0 for
    // an RFC 5227 probe, which no neighbour table learns from). The MAC of the first host that
    // claims `target` (a reply, or any ARP packet whose sender address is `target`); nothing
    // when nobody did within the timing.
    virtual Result<std::optional<Mac>> ArpRequest(int interfaceIndex, Ipv4 target, Ipv4 sender,
                                                  const ArpTiming& timing) = 0;
    virtual Result<AddressAdd> AddAddress(int interfaceIndex, Ipv4 address, int prefix) = 0;
    // Removing an address that is no longer there succeeds.
    virtual Result<void> RemoveAddress(int interfaceIndex, Ipv4 address, int prefix) = 0;
    // Drops the kernel's neighbour entry for `address`; no entry is no failure.
    virtual Result<void> ForgetNeighbour(int interfaceIndex, Ipv4 address) = 0;
    // A raw IPv4 socket for ICMP (received datagrams carry the IPv4 header).
    virtual Result<UniqueFd> OpenRawIcmp() = 0;
    // Sets the receive buffer of the UDP socket `fd` to `bytes` regardless of net.core.rmem_max.
    virtual Result<void> ForceReceiveBuffer(int fd, int bytes);
};

// The operations done by this process itself.
PrivilegedOps& ProcessPrivilegedOps();

// The operations as the programs use them: by this process when it may, else by the helper
// (started on the first refused step); a refusal names how to grant the capability.
PrivilegedOps& SystemPrivilegedOps();

// What a user is told to grant the helper its capabilities.
std::string GrantHint();

// Whether a failure is a missing capability (a PermissionText).
bool PermissionDenied(const Failure& failure);

// The notice when the kernel granted a smaller receive buffer than `asked` bytes (`granted` as
// getsockopt reports it, doubled for bookkeeping); nothing when it granted enough.
std::optional<std::string> ReceiveBufferNotice(int asked, int granted);

// "needs the CAP_NET_ADMIN capability to add ... (Operation not permitted)" for EPERM/EACCES,
// else "<what>: <system error>".
std::string PermissionText(int error, const char* capability, const std::string& what);

} // namespace platform
