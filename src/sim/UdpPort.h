#pragma once
// The simulator's UDP plumbing shared by its modules: one socket answers for many device
// addresses, so it reads the address each datagram was sent to and sends from a chosen one
// (IP_PKTINFO both ways).

#include "Fleet.h"

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

// A datagram socket with packet information on, bound to bind:port, with buffers of
// `bufferBytes` each way (forced where permitted). -1 with `error` ("<who>: ...") on failure.
int OpenUdpPort(Ipv4 bind, std::uint16_t port, bool broadcast, int bufferBytes,
                const std::string& who, std::string& error);

// One datagram with its source and the address it was sent to. Returns the recvmsg result
// (with MSG_TRUNC in `flags`, the datagram's full length).
ssize_t ReceiveWithDestination(int fd, std::uint8_t* buffer, std::size_t capacity,
                               sockaddr_in& from, Ipv4& destination, int flags = 0);

// Sends one datagram from `source` (0: the socket's own address), retrying on EINTR.
ssize_t SendFrom(int fd, const std::uint8_t* data, std::size_t length, Ipv4 source,
                 const sockaddr_in& to);

} // namespace sim
