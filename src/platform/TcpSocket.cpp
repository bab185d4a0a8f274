/*
 * Builds the stream-socket operations on the descriptor SocketHandle holds; Create() must run
 * first, since the other calls work on that descriptor. Failing calls store errno in lastError_
 * for LastError() and WouldBlock(). A connection comes from Connect or ConnectWithin, or from
 * Listen then Accept, which returns a new TcpSocket owning the accepted descriptor.
 */
#include "platform/TcpSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

// poll() that resumes after a signal with what is left of the time.
int PollOne(int fd, short events, unsigned timeoutMs, short& revents) {
    pollfd p{fd, events, 0};
    const int result = ::poll(&p, 1, static_cast<int>(timeoutMs));
    revents = p.revents;
    return result;
}

} // namespace

bool TcpSocket::Create() {
    return OpenSocket(SOCK_STREAM, IPPROTO_TCP);
}

bool TcpSocket::SetReceiveTimeout(unsigned milliseconds) {
    return SetTimeout(SO_RCVTIMEO, milliseconds);
}

bool TcpSocket::SetSendTimeout(unsigned milliseconds) {
    return SetTimeout(SO_SNDTIMEO, milliseconds);
}

ConnectResult TcpSocket::Connect(Ipv4 address, std::uint16_t port, unsigned timeoutMs) {
    // The send time-out stays set after the attempt and also bounds later Send calls.
    if (timeoutMs > 0 && !SetSendTimeout(timeoutMs)) {
        return ConnectResult::Failed;
    }
    const sockaddr_in sa = MakeSocketAddress(address, port);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) {
        return ConnectResult::Connected;
    }
    // errno is read at once, before another call can change it.
    lastError_ = errno;
    // The send time-out ran out (EINPROGRESS, EAGAIN on older kernels) or the kernel gave up.
    if (lastError_ == EINPROGRESS || lastError_ == EAGAIN || lastError_ == ETIMEDOUT) {
        return ConnectResult::TimedOut;
    }
    return ConnectResult::Failed;
}

bool TcpSocket::ConnectWithin(Ipv4 address, std::uint16_t port, unsigned timeoutMs) {
    const int flags = ::fcntl(fd_, F_GETFL, 0);
    // The flags read here are put back at the end on every later path, including time-outs and
    // refusals.
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) {
        return Fail();
    }
    const sockaddr_in sa = MakeSocketAddress(address, port);
    bool connected = ::connect(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
    // An immediate success, as on loopback, skips the wait; any error other than EINPROGRESS is
    // final.
    if (!connected && errno == EINPROGRESS) {
        short revents = 0;
        const int ready = PollOne(fd_, POLLIN | POLLOUT, timeoutMs, revents);
        if (ready > 0) {
            // A refused or failed connect also wakes poll(): only a socket without a pending
            // error is connected.
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
                connected = true;
            } else {
                lastError_ = error;
            }
        } else {
            // Zero ready descriptors means the time ran out; a negative count keeps poll's own
            // errno.
            lastError_ = ready == 0 ? ETIMEDOUT : errno;
        }
    } else if (!connected) {
        lastError_ = errno;
    }
    ::fcntl(fd_, F_SETFL, flags);
    return connected;
}

WaitResult TcpSocket::WaitReadable(unsigned timeoutMs) {
    short revents = 0;
    const int ready = PollOne(fd_, POLLIN, timeoutMs, revents);
    if (ready < 0) {
        lastError_ = errno;
        return WaitResult::Failed;
    }
    // A timeoutMs of 0 makes poll return at once, so the call only checks for data already there.
    return ready == 0 ? WaitResult::TimedOut : WaitResult::Ready;
}

long TcpSocket::Send(const void* data, std::size_t length) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE; the
    // count may be below `length`, so callers send the rest themselves.
    const ssize_t n = ::send(fd_, data, length, MSG_NOSIGNAL);
    if (n < 0) {
        lastError_ = errno;
        return -1;
    }
    return static_cast<long>(n);
}

long TcpSocket::ReceiveNow(void* buffer, std::size_t capacity) {
    const ssize_t n = ::recv(fd_, buffer, capacity, MSG_DONTWAIT);
    if (n < 0) {
        lastError_ = errno;
        return -1;
    }
    return static_cast<long>(n);
}

bool TcpSocket::WouldBlock() const {
    return lastError_ == EAGAIN || lastError_ == EWOULDBLOCK;
}

bool TcpSocket::Listen(Ipv4 address, std::uint16_t port, int backlog) {
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in sa = MakeSocketAddress(address, port);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        return Fail();
    }
    return ::listen(fd_, backlog) == 0 || Fail();
}

Ipv4 TcpSocket::LocalAddress() const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        return 0;
    }
    return sa.sin_addr.s_addr;
}

TcpSocket TcpSocket::Accept(unsigned timeoutMs) {
    if (timeoutMs > 0) {
        short revents = 0;
        if (PollOne(fd_, POLLIN, timeoutMs, revents) <= 0) {
            lastError_ = ETIMEDOUT;
            return TcpSocket();
        }
    }
    // A failure returns an unopened TcpSocket and records the error on the listening socket.
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        lastError_ = errno;
        return TcpSocket();
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return TcpSocket(fd);
}

void TcpSocket::Abort() {
    if (fd_ >= 0) {
        // Linger on with zero time makes the close discard unsent data and send a reset.
        const linger hard{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        Close();
    }
}

} // namespace platform
