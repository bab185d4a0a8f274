/*
 * Opens blocking UDP sockets that have IP_PKTINFO enabled and are bound to one address and port.
 * ReceiveWithDestination reports which local address each datagram was sent to. SendFrom chooses
 * the source address of each reply, which lets one socket bound to a wildcard address answer as
 * many addresses.
 */
#include "UdpPort.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {

int OpenUdpPort(Ipv4 bind, std::uint16_t port, bool broadcast, int bufferBytes,
                const std::string& who, std::string& error) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // IP_PKTINFO is required for both helpers below. Broadcast permission is set only when asked
    // for, and a failure of either option closes the socket.
    if (fd < 0 || ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0 ||
        (broadcast && ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)) {
        error = who + ": socket: " + std::strerror(errno);
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    // The FORCE options need network-admin privilege. Without it, the plain option is tried, which
    // the kernel caps at its configured maximum; that result is not checked.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bufferBytes, sizeof bufferBytes) != 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
    }
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &bufferBytes, sizeof bufferBytes) != 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof bufferBytes);
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = bind;
    local.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        error = who + ": bind " + FormatIpv4(bind) + ":" + std::to_string(port) + ": " +
                std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

ssize_t ReceiveWithDestination(int fd, std::uint8_t* buffer, std::size_t capacity,
                               sockaddr_in& from, Ipv4& destination, int flags) {
    // Room for exactly one aligned in_pktinfo control message.
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(in_pktinfo))> control{};
    iovec io{buffer, capacity};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    const ssize_t n = ::recvmsg(fd, &message, flags);
    // `destination` stays 0 when the receive fails or no packet info came with the datagram. With
    // several such messages, the last one wins.
    destination = 0;
    if (n < 0) {
        return n;
    }
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            destination = info.ipi_addr.s_addr;
        }
    }
    return n;
}

ssize_t SendFrom(int fd, const std::uint8_t* data, std::size_t length, Ipv4 source,
                 const sockaddr_in& to) {
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(in_pktinfo))> control{};
    iovec io{const_cast<std::uint8_t*>(data), length};
    msghdr message{};
    message.msg_name = const_cast<sockaddr_in*>(&to);
    message.msg_namelen = sizeof to;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    // A source of 0 sends no control message, so the kernel picks the source address from routing.
    if (source != 0) {
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        // `ipi_spec_dst` sets the source address. The interface index stays 0, so routing picks
        // the interface.
        info.ipi_spec_dst.s_addr = source;
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }
    ssize_t n;
    // Retries only when interrupted; any other failure returns -1 with `errno` left for the
    // caller.
    do {
        n = ::sendmsg(fd, &message, 0);
    } while (n < 0 && errno == EINTR);
    return n;
}

} // namespace sim
