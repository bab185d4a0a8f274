/*
 * Wraps the system calls of an IPv4 UDP socket held in the inherited descriptor fd_: Create opens
 * it, the setters configure it, SendTo and ReceiveFrom move datagrams, and Shutdown wakes a
 * blocked receive. On a failed system call each method returns the result of Fail(), and Fail() is
 * reached only after a call has reported failure. Ipv4 values go into and come out of s_addr
 * unconverted, so they stay in network byte order, while the received port is converted with
 * ntohs.
 */
#include "platform/UdpSocket.h"

#include "platform/Privileged.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <utility>

namespace platform {

bool UdpSocket::Create() {
    return OpenSocket(SOCK_DGRAM, IPPROTO_UDP);
}

bool UdpSocket::Bind(Ipv4 address, std::uint16_t port) {
    const sockaddr_in sa = MakeSocketAddress(address, port);
    return ::bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 || Fail();
}

bool UdpSocket::SetBroadcast(bool on) {
    const int value = on ? 1 : 0;
    return ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &value, sizeof value) == 0 || Fail();
}

bool UdpSocket::SetReuseAddress(bool on) {
    const int value = on ? 1 : 0;
    return ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &value, sizeof value) == 0 || Fail();
}

bool UdpSocket::SetReceiveBuffer(int bytes, PrivilegedOps* helper) {
    // Linux doubles the figure for its own bookkeeping and caps SO_RCVBUF at rmem_max; the
    // forced form ignores the cap but needs CAP_NET_ADMIN.
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) == 0) {
        return true;
    }
    // When the forced form is refused, the ordinary option is tried, and the kernel may quietly
    // cap it.
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0) {
        return Fail();
    }
    // getsockopt reports the doubled figure, so half of it is compared with the request. Asking
    // for 1000000 under a cap of 200000 reads back 400000; half is 200000, below the request, so
    // the helper is asked. A failed read gives 0, which also calls the helper for any positive
    // request.
    if (helper != nullptr && ReceiveBufferSize() / 2 < bytes) {
        // Not granted in full: a smaller buffer still works, the caller tells the user.
        (void)helper->ForceReceiveBuffer(fd_, bytes);
    }
    return true;
}

int UdpSocket::ReceiveBufferSize() const {
    int value = 0;
    socklen_t len = sizeof value;
    if (::getsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &value, &len) != 0) {
        return 0;
    }
    return value;
}

bool UdpSocket::SetPacketInfo(bool on) {
    const int value = on ? 1 : 0;
    return ::setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &value, sizeof value) == 0 || Fail();
}

bool UdpSocket::SetReceiveTimeout(int milliseconds) {
    // Negative values clamp to 0, which the header defines as blocking.
    return SetTimeout(SO_RCVTIMEO, static_cast<unsigned>(milliseconds < 0 ? 0 : milliseconds));
}

bool UdpSocket::JoinGroup(Ipv4 group, Ipv4 interfaceAddress) {
    ip_mreq request{};
    // Both addresses are stored unconverted, so group and interface must already be in network
    // byte order.
    request.imr_multiaddr.s_addr = group;
    request.imr_interface.s_addr = interfaceAddress;
    return ::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0 ||
           Fail();
}

bool UdpSocket::LeaveGroup(Ipv4 group, Ipv4 interfaceAddress) {
    ip_mreq request{};
    request.imr_multiaddr.s_addr = group;
    request.imr_interface.s_addr = interfaceAddress;
    return ::setsockopt(fd_, IPPROTO_IP, IP_DROP_MEMBERSHIP, &request, sizeof request) == 0 ||
           Fail();
}

long UdpSocket::SendTo(const void* data, std::size_t length, Ipv4 address, std::uint16_t port) {
    const sockaddr_in sa = MakeSocketAddress(address, port);
    // MSG_NOSIGNAL makes a send failure come back as -1 instead of raising SIGPIPE.
    const ssize_t sent = ::sendto(fd_, data, length, MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    if (sent < 0) {
        Fail();
        return -1;
    }
    return static_cast<long>(sent);
}

long UdpSocket::ReceiveFrom(void* buffer, std::size_t capacity, Datagram& info) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ssize_t got;
    do {
        // A signal that interrupts the wait restarts it, so only real errors and the time-out
        // reach the -1 path.
        got = ::recvfrom(fd_, buffer, capacity, 0, reinterpret_cast<sockaddr*>(&sa), &len);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        Fail();
        return -1;
    }
    // A datagram longer than `capacity` is cut, and length is then the number of bytes actually
    // stored.
    info.length = static_cast<std::size_t>(got);
    info.sourceAddress = sa.sin_addr.s_addr;
    info.sourcePort = ntohs(sa.sin_port);
    return static_cast<long>(got);
}

void UdpSocket::Shutdown() {
    // A negative descriptor means no socket was opened, so there is nothing to wake.
    if (fd_ >= 0) {
        ::shutdown(fd_, SHUT_RDWR);
    }
}

} // namespace platform
