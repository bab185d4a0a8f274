#pragma once
// A socket for ICMP echo requests and replies. Where the system lets unprivileged users ping
// (net.ipv4.ping_group_range covers the process's group) it is an ICMP datagram socket: the
// kernel then puts the socket's bound "port" into the identifier field and hands this socket only
// the replies that carry it, without the IPv4 header. Otherwise it is a raw ICMP socket, opened
// through the privileged operations (CAP_NET_RAW), which sees every ICMP datagram with its header.

#include "platform/Address.h"
#include "platform/Privileged.h"
#include "platform/Result.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform {

struct IcmpDatagram {
    Ipv4 from = 0;
    std::vector<std::uint8_t> bytes;
};

class EchoSocket {
public:
    // `identifier` is the value requests carry in bytes 4..5, read in host order. A datagram
    // socket is bound so the kernel writes those same two bytes; when that identifier is taken
    // the kernel chooses another and Identifier() tells it.
    static Result<EchoSocket> Open(std::uint16_t identifier, PrivilegedOps& ops);

    // Whether received datagrams start with the IPv4 header (raw socket).
    bool HeaderIncluded() const { return raw_; }
    std::uint16_t Identifier() const { return identifier_; }
    // The number of bytes sent, or -1 (errno in LastError()).
    long Send(Ipv4 to, std::span<const std::uint8_t> bytes);
    // Whether a datagram can be read within `wait`.
    bool WaitReadable(std::chrono::microseconds wait);
    // One datagram of at most `capacity` bytes; nothing on error.
    std::optional<IcmpDatagram> Receive(std::size_t capacity);
    int LastError() const { return lastError_; }

private:
    EchoSocket(UniqueFd fd, bool raw, std::uint16_t identifier)
        : fd_(std::move(fd)), raw_(raw), identifier_(identifier) {}

    UniqueFd fd_;
    bool raw_ = false;
    std::uint16_t identifier_ = 0;
    int lastError_ = 0;
};

} // namespace platform
