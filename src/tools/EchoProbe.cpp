/*
 * Builds ICMP echo requests, checks replies and runs the probe that tells whether an address
 * answers. ProbeAddress opens an EchoSocket. For each attempt it builds a fresh request stamped
 * with the clock's tick, sends it, waits once and reads a single datagram, which
 * IsMatchingEchoReply accepts or rejects. A datagram from another host or with another identifier
 * uses up that attempt.
 */
#include "tools/EchoProbe.h"

#include "platform/DebugLog.h"
#include "platform/Icmp.h"

#include <cstring>
#include <unistd.h>

namespace tools {

namespace {

constexpr std::uint8_t kEchoRequest = 8;
constexpr std::uint8_t kEchoReply = 0;
constexpr std::size_t kChecksumOffset = 2;
constexpr std::size_t kIdentifierOffset = 4;
constexpr std::size_t kSequenceOffset = 6;
constexpr std::size_t kDataOffset = 8;

// memcpy stores the value in host byte order at any offset, with no alignment requirement.
template <typename T> void PutHost(std::uint8_t* out, T value) {
    std::memcpy(out, &value, sizeof value);
}

} // namespace

std::uint16_t InternetChecksum(std::span<const std::uint8_t> bytes) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        // The sum runs over 16-bit words as they lie in memory; the result is stored the same way.
        std::uint16_t word = 0;
        // An odd final byte is copied alone into the word's first byte, so the missing byte stays
        // zero.
        std::memcpy(&word, bytes.data() + i, i + 1 < bytes.size() ? 2 : 1);
        sum += word;
    }
    // Carries out of the low 16 bits are folded back in: a sum of 0x2FFFD becomes 0xFFFD + 0x2 =
    // 0xFFFF.
    while ((sum >> 16) != 0) {
        sum = (sum & 0xFFFFu) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum);
}

std::array<std::uint8_t, kEchoRequestLength> BuildEchoRequest(std::uint16_t identifier,
                                                              std::uint32_t tick) {
    std::array<std::uint8_t, kEchoRequestLength> request{};
    request[0] = kEchoRequest;
    request[1] = 0;
    PutHost<std::uint16_t>(request.data() + kIdentifierOffset, identifier);
    PutHost<std::uint16_t>(request.data() + kSequenceOffset, 0);
    PutHost<std::uint32_t>(request.data() + kDataOffset, tick);
    // The checksum field is still zero from value-initialisation when the sum is taken, as the
    // checksum requires.
    PutHost<std::uint16_t>(request.data() + kChecksumOffset, InternetChecksum(request));
    return request;
}

bool IsMatchingEchoReply(platform::Ipv4 from, platform::Ipv4 target,
                         std::span<const std::uint8_t> datagram, std::uint16_t identifier,
                         bool headerIncluded) {
    if (from != target || datagram.empty()) {
        return false;
    }
    // With the IPv4 header present, the low nibble of its first byte counts 32-bit words: 0x45
    // gives 20 bytes, so a reply needs 28 bytes and its type sits at offset 20.
    const std::size_t header = headerIncluded ? (datagram[0] & 0x0Fu) * 4u : 0u;
    if (datagram.size() < header + 8) {
        return false;
    }
    std::uint16_t replyIdentifier = 0;
    std::memcpy(&replyIdentifier, datagram.data() + header + kIdentifierOffset,
                sizeof replyIdentifier);
    return datagram[header] == kEchoReply && replyIdentifier == identifier;
}

platform::Result<bool> ProbeAddress(platform::Ipv4 target, platform::PrivilegedOps& ops,
                                    const platform::TickClock& clock) {
    // Only the low 16 bits of the pid fit the identifier. Requests and matching use
    // socket.Identifier() instead.
    const auto identifier = static_cast<std::uint16_t>(::getpid() & 0xFFFF);
    platform::Result<platform::EchoSocket> opened = platform::EchoSocket::Open(identifier, ops);
    if (!opened) {
        return opened.failure();
    }
    platform::EchoSocket& socket = *opened;
    for (int attempt = 0; attempt < kEchoAttempts; ++attempt) {
        const auto request = BuildEchoRequest(socket.Identifier(), clock.Now());
        // A short or failed send ends the probe as false, logged, rather than as a failure.
        if (socket.Send(target, request) < static_cast<long>(request.size())) {
            platform::DebugLog("echo request to %s not sent: %s",
                               platform::FormatIpv4(target).c_str(),
                               std::strerror(socket.LastError()));
            return false;
        }
        if (!socket.WaitReadable(kEchoWait)) {
            continue;
        }
        const auto reply = socket.Receive(kEchoReceiveBuffer);
        if (reply && IsMatchingEchoReply(reply->from, target, reply->bytes, socket.Identifier(),
                                         socket.HeaderIncluded())) {
            return true;
        }
    }
    return false;
}

} // namespace tools
