/*
 * Owns one IPv4 socket descriptor for the derived sockets; moves hand the descriptor over and
 * leave the source at -1, so only one object closes it.
 */
#include "platform/SocketHandle.h"

#include <arpa/inet.h>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace platform {

SocketHandle::~SocketHandle() {
    Close();
}

SocketHandle::SocketHandle(SocketHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), lastError_(other.lastError_) {}

SocketHandle& SocketHandle::operator=(SocketHandle&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        lastError_ = other.lastError_;
    }
    return *this;
}

void SocketHandle::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool SocketHandle::OpenSocket(int type, int protocol) {
    Close();
    fd_ = ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
    // Fail() stores errno and yields false, so the expression is true only for a valid descriptor.
    return fd_ >= 0 || Fail();
}

bool SocketHandle::Fail() {
    lastError_ = errno;
    return false;
}

bool SocketHandle::SetTimeout(int option, unsigned milliseconds) {
    const timeval tv = ToTimeval(milliseconds);
    return ::setsockopt(fd_, SOL_SOCKET, option, &tv, sizeof tv) == 0 || Fail();
}

std::uint16_t SocketHandle::LocalPort() const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        return 0;
    }
    return ntohs(sa.sin_port);
}

sockaddr_in MakeSocketAddress(Ipv4 address, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    // The port is converted to network order here; the address is stored unchanged.
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = address; // wire order already
    return sa;
}

timeval ToTimeval(unsigned milliseconds) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(milliseconds / 1000);
    // 1500 ms gives 1 s and 500000 µs; 0 gives a zero timeval, which the socket options take as no
    // time-out.
    tv.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
    return tv;
}

} // namespace platform
