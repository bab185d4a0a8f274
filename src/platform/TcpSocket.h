#pragma once
// An IPv4 stream socket: the thin operating-system layer under the configuration connection, the
// category probe and the transfers. Every call reports failure with the system error code in
// LastError(); nothing here logs or retries.
//
// Connect time-outs: a blocking connect on Linux gives up after the socket's send time-out
// (SO_SNDTIMEO), so Connect() sets that time-out for the attempt and reports a connect that ran
// out of it as TimedOut. The attempt is over then: the half-open connection is abandoned with the
// socket, and a retry needs a fresh socket.

#include "platform/Address.h"
#include "platform/SocketHandle.h"

#include <cstddef>
#include <cstdint>

namespace platform {

enum class ConnectResult { Connected, TimedOut, Failed };
enum class WaitResult { Ready, TimedOut, Failed };

class TcpSocket final : public SocketHandle {
public:
    TcpSocket() = default;
    TcpSocket(TcpSocket&& other) noexcept = default;
    TcpSocket& operator=(TcpSocket&& other) noexcept = default;

    bool Create();

    // Time-outs in milliseconds; 0 = none.
    bool SetReceiveTimeout(unsigned milliseconds);
    bool SetSendTimeout(unsigned milliseconds);

    // Blocking connect. With `timeoutMs` > 0 the send time-out is set to it first, so the
    // attempt ends after that long at the latest (TimedOut). TimedOut also covers the kernel's
    // own give-up (ETIMEDOUT); any other failure is Failed with LastError().
    ConnectResult Connect(Ipv4 address, std::uint16_t port, unsigned timeoutMs);

    // Non-blocking connect that counts as made when the socket becomes readable or writable
    // without a pending error within `timeoutMs`. Leaves the socket blocking again.
    bool ConnectWithin(Ipv4 address, std::uint16_t port, unsigned timeoutMs);

    // Waits until data (or the peer's close) is readable.
    WaitResult WaitReadable(unsigned timeoutMs);

    // Returns the bytes sent, or -1.
    long Send(const void* data, std::size_t length);
    // One read that never blocks: the byte count, 0 when the peer closed, -1 on error. An empty
    // socket gives -1 with WouldBlock() true.
    long ReceiveNow(void* buffer, std::size_t capacity);
    bool WouldBlock() const;

    // Server side, for the simulator-free tests and local peers.
    bool Listen(Ipv4 address, std::uint16_t port, int backlog);
    Ipv4 LocalAddress() const;
    // Blocks until a connection arrives (or `timeoutMs` passes when > 0).
    TcpSocket Accept(unsigned timeoutMs = 0);
    // Ends the connection with a reset instead of an orderly close.
    void Abort();

private:
    explicit TcpSocket(int fd) : SocketHandle(fd) {}
};

} // namespace platform
