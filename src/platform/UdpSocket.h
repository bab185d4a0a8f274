#pragma once
// An IPv4 datagram socket: the thin operating-system layer under the management endpoint and the
// topology viewer's switch socket. Every call reports failure with the system error code in
// LastError(); nothing here logs or retries.
//
// Thread safety: one thread may block in ReceiveFrom while another calls Shutdown(), which
// wakes the receive (it returns 0). Close() must not race with a receive in progress; owners
// that receive on another thread hold the socket through a shared_ptr (see UdpEndpoint).

#include "platform/Address.h"
#include "platform/SocketHandle.h"

#include <cstddef>
#include <cstdint>

namespace platform {

class PrivilegedOps;

struct Datagram {
    std::size_t length = 0;
    Ipv4 sourceAddress = 0;
    std::uint16_t sourcePort = 0;
};

class UdpSocket final : public SocketHandle {
public:
    UdpSocket() = default;
    UdpSocket(UdpSocket&& other) noexcept = default;
    UdpSocket& operator=(UdpSocket&& other) noexcept = default;

    bool Create();
    // Port 0 binds an ephemeral port; LocalPort() tells which.
    bool Bind(Ipv4 address, std::uint16_t port);
    bool SetBroadcast(bool on);
    bool SetReuseAddress(bool on);
    // Asks for at least `bytes` of receive buffer. Uses SO_RCVBUFFORCE where the process may
    // (root), so the limit of net.core.rmem_max does not cut it down; else, when `helper` is
    // given, lets it enlarge the buffer. What was granted: ReceiveBufferSize().
    bool SetReceiveBuffer(int bytes, PrivilegedOps* helper = nullptr);
    int ReceiveBufferSize() const;
    bool SetPacketInfo(bool on);
    // Receive time-out in milliseconds; 0 = block.
    bool SetReceiveTimeout(int milliseconds);
    // Joins or leaves `group` on the interface of address `interfaceAddress` (0 = any).
    bool JoinGroup(Ipv4 group, Ipv4 interfaceAddress);
    bool LeaveGroup(Ipv4 group, Ipv4 interfaceAddress);
    // Returns the number of bytes sent, or -1.
    long SendTo(const void* data, std::size_t length, Ipv4 address, std::uint16_t port);
    // Blocking receive. Returns the datagram length (0 for an empty datagram or a shut-down
    // socket), or -1 on error (time-out included).
    long ReceiveFrom(void* buffer, std::size_t capacity, Datagram& info);
    // Wakes a receive blocked in another thread; the socket stays allocated until Close().
    void Shutdown();
};

} // namespace platform
