#pragma once
// The search request and the decoding of a search reply.

#include "platform/FixedText.h"
#include "protocol/ManagementFrame.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace protocol {

namespace reply {
inline constexpr std::size_t kModelCategory = 88;
inline constexpr std::size_t kReserved89 = 89;
inline constexpr std::size_t kHostName = 90;
inline constexpr std::size_t kHostNameMax = 16;
inline constexpr std::size_t kDhcp = 106;
inline constexpr std::size_t kPortOption = 107;
inline constexpr std::size_t kKernelMinor = 108;
inline constexpr std::size_t kKernelMajor = 109;
inline constexpr std::size_t kApInfo = 110;
inline constexpr std::size_t kApInfoWidth = 126;
inline constexpr std::size_t kPortStatus = 132;
inline constexpr std::size_t kPortStatusWidth = 16;
inline constexpr std::size_t kNetmask = 236;
inline constexpr std::size_t kAddressCount = 244; // little-endian
inline constexpr std::size_t kExtraAddresses = 248;
inline constexpr std::uint32_t kMaxAddresses = 3;
} // namespace reply

inline constexpr std::string_view kMultiAddressModel = "HX31S-ZETA";
inline constexpr std::string_view kTerminalServerMark = "TerminalSrv";

// The same request in every search mode; only its destination differs.
ManagementFrame BuildSearchRequest(platform::Ipv4 pcAddress);

// A search reply (op 0x01) as the device describes itself. Bytes 8..11 are not read: the
// datagram's source address travels beside the frame, from the receive.
struct SearchReply {
    platform::Ipv4 deviceAddress = 0;
    platform::Ipv4 gateway = 0;
    platform::Ipv4 netmask = 0;
    platform::Mac mac{};
    platform::TextField<kModelNameWidth + 1> modelName{}; // 16 raw bytes, then a NUL
    std::uint8_t modelCategory = 0;
    std::uint8_t reserved89 = 0;
    platform::TextField<reply::kHostNameMax + 1> hostName{}; // cut to 16 characters
    std::uint8_t dhcp = 0;
    std::uint8_t portOption = 0;
    std::uint8_t kernelMajor = 0;
    std::uint8_t kernelMinor = 0;
    // All 126 bytes as they came, NUL or not.
    std::array<char, reply::kApInfoWidth> apInfo{};
    // The AP text names a terminal server; only then the port status letters are taken.
    bool terminalServer = false;
    std::array<char, reply::kPortStatusWidth> portStatus{};
    // 0 for every model but the multi-address one; at most 3.
    std::int32_t addressCount = 0;
    std::array<platform::Ipv4, reply::kMaxAddresses - 1> extraAddresses{};
};

// Callers classify the datagram first (length, magic, op); bytes past 300 are not read, and a
// shorter datagram reads as if zero-filled to 300.
SearchReply DecodeSearchReply(platform::ByteSpan datagram);

} // namespace protocol
