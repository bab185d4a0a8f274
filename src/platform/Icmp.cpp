/*
 * Opens and drives an ICMP echo socket. It tries an unprivileged datagram socket first and falls
 * back to a raw socket from the privileged operations. Send, WaitReadable and Receive wrap sendto,
 * poll and recvfrom, and Send and Receive keep errno in lastError_ when they fail. A caller waits
 * with WaitReadable before calling Receive.
 */
#include "platform/Icmp.h"

#include "platform/DebugLog.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace platform {

Result<EchoSocket> EchoSocket::Open(std::uint16_t identifier, PrivilegedOps& ops) {
    // This socket cannot be made when the process's group is outside the ping range, and then the
    // raw fallback below takes over.
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (fd.valid()) {
        // The kernel copies sin_port's two bytes into the identifier field as they stand.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        std::memcpy(&local.sin_port, &identifier, sizeof identifier);
        // When that identifier is taken, a bind with port 0 lets the kernel choose one.
        // getsockname then reports whichever identifier the socket actually got.
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            local.sin_port = 0;
            ::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local);
        }
        socklen_t length = sizeof local;
        if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &length) == 0) {
            std::memcpy(&identifier, &local.sin_port, sizeof identifier);
            return EchoSocket(std::move(fd), false, identifier);
        }
    }
    // errno here comes from the last of the calls above that failed.
    DebugLog("ICMP datagram socket not available (%s); trying a raw socket", std::strerror(errno));
    Result<UniqueFd> raw = ops.OpenRawIcmp();
    if (!raw) {
        return raw.failure();
    }
    // A raw socket has no identifier of its own, so the requested one is kept as given.
    return EchoSocket(std::move(*raw), true, identifier);
}

long EchoSocket::Send(Ipv4 to, std::span<const std::uint8_t> bytes) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = to;
    const ssize_t sent = ::sendto(fd_.get(), bytes.data(), bytes.size(), 0,
                                  reinterpret_cast<sockaddr*>(&target), sizeof target);
    if (sent < 0) {
        lastError_ = errno;
    }
    return static_cast<long>(sent);
}

bool EchoSocket::WaitReadable(std::chrono::microseconds wait) {
    pollfd p{fd_.get(), POLLIN, 0};
    // poll counts milliseconds: round up so the wait is never shorter than asked.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait);
    // The rounding makes 1500 µs into 2 ms. A time-out, an error, or readiness without POLLIN all
    // give false.
    return ::poll(&p, 1, static_cast<int>(ms.count())) > 0 && (p.revents & POLLIN) != 0;
}

std::optional<IcmpDatagram> EchoSocket::Receive(std::size_t capacity) {
    IcmpDatagram datagram;
    // The buffer is sized to capacity first and then cut to the received length. recvfrom cuts a
    // longer datagram down to capacity.
    datagram.bytes.resize(capacity);
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n = ::recvfrom(fd_.get(), datagram.bytes.data(), capacity, 0,
                                 reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) {
        lastError_ = errno;
        return std::nullopt;
    }
    datagram.bytes.resize(static_cast<std::size_t>(n));
    datagram.from = from.sin_addr.s_addr;
    return datagram;
}

} // namespace platform
