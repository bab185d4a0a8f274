#pragma once
// The ICMP echo probe: is an address already answering on the network?
//
// The request is 12 bytes: type 8, code 0, checksum, identifier, sequence 0 and the millisecond
// tick count as 4 data bytes; identifier, sequence and tick are stored in host byte order, the
// checksum is the Internet checksum (RFC 1071) over the 12 bytes. Up to 4 requests go out one
// after another, each followed by a wait of at most 1 s and 500 us for a reply.

#include "platform/Address.h"
#include "platform/Privileged.h"
#include "platform/Result.h"
#include "platform/TickClock.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <span>

namespace tools {

constexpr std::size_t kEchoRequestLength = 12;
constexpr std::size_t kEchoReceiveBuffer = 4096;
constexpr int kEchoAttempts = 4;
constexpr std::chrono::microseconds kEchoWait{1'000'500};

// RFC 1071 over `bytes` (an odd last byte is padded with zero); the value to store in host
// order so the field's bytes on the wire are the one's complement sum.
std::uint16_t InternetChecksum(std::span<const std::uint8_t> bytes);

std::array<std::uint8_t, kEchoRequestLength> BuildEchoRequest(std::uint16_t identifier,
                                                              std::uint32_t tick);

// Whether a received datagram is the reply to our request: it came from `target`, it is at
// least (header length x 4) + 8 bytes long, the byte after the IPv4 header is 0 (echo reply),
// and the 16 bits 4 bytes after the header, read in host order, equal `identifier`. A datagram
// socket delivers the ICMP message without the IPv4 header (`headerIncluded` false): the header
// length is then 0 and the same rules hold.
bool IsMatchingEchoReply(platform::Ipv4 from, platform::Ipv4 target,
                         std::span<const std::uint8_t> datagram, std::uint16_t identifier,
                         bool headerIncluded);

// Runs the probe: true when a matching reply came back, false after 4 attempts without one or
// when a request could not be sent. A failure when no ICMP socket could be opened (it names the
// missing permission).
platform::Result<bool> ProbeAddress(platform::Ipv4 target, platform::PrivilegedOps& ops,
                                    const platform::TickClock& clock);

} // namespace tools
