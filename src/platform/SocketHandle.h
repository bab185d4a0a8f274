#pragma once
// What every socket of the platform layer shares: the descriptor, the last system error, move
// semantics, closing, and the address and time-out conversions.

#include "platform/Address.h"

#include <cstdint>
#include <netinet/in.h>
#include <sys/time.h>

namespace platform {

class SocketHandle {
public:
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    void Close();
    int LastError() const { return lastError_; }
    int Handle() const { return fd_; }
    // The bound port; 0 when unknown.
    std::uint16_t LocalPort() const;

protected:
    SocketHandle() = default;
    explicit SocketHandle(int fd) : fd_(fd) {}
    ~SocketHandle();
    SocketHandle(SocketHandle&& other) noexcept;
    SocketHandle& operator=(SocketHandle&& other) noexcept;

    // A new socket of the given type (closing any held one).
    bool OpenSocket(int type, int protocol);
    // Records errno as the last error; returns false.
    bool Fail();
    // SO_RCVTIMEO / SO_SNDTIMEO in milliseconds; 0 = none.
    bool SetTimeout(int option, unsigned milliseconds);

    int fd_ = -1;
    int lastError_ = 0;
};

sockaddr_in MakeSocketAddress(Ipv4 address, std::uint16_t port);
timeval ToTimeval(unsigned milliseconds);

} // namespace platform
