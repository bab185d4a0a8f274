#pragma once
// The 300-byte management frame on UDP 55954 (search, reboot, reset acknowledgement, locate):
// what every module that reads or writes one shares.

#include "SimBytes.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

inline constexpr std::size_t kFrameSize = 300;
inline constexpr std::uint32_t kMagic = 55954; // little-endian at kOffMagic

inline constexpr std::uint8_t kOpSearchReply = 0x01;
inline constexpr std::uint8_t kOpSearchRequest = 0x02;
inline constexpr std::uint8_t kOpResetAck = 0x03;
inline constexpr std::uint8_t kOpReboot = 0x05;
inline constexpr std::uint8_t kOpLocate = 0x07;

inline constexpr std::size_t kOffOp = 0;
inline constexpr std::size_t kOffHardwareType = 1;
inline constexpr std::size_t kOffHardwareLength = 2;
inline constexpr std::size_t kOffMagic = 4;
inline constexpr std::size_t kOffDeviceAddress = 12;
inline constexpr std::size_t kOffTargetAddress = 20; // the device a request names
inline constexpr std::size_t kOffMac = 28;
inline constexpr std::size_t kOffCredentials = 71; // "<user> <password>", NUL-ended

// The credential text up to its NUL or `end`, the first byte the frame uses for something else.
inline std::string CredentialText(const std::uint8_t* frame, std::size_t end) {
    std::string text;
    for (std::size_t at = kOffCredentials; at < end && frame[at] != 0; ++at) {
        text.push_back(static_cast<char>(frame[at]));
    }
    return text;
}

// What a device takes: a full frame with the magic in place.
inline bool IsManagementFrame(const std::uint8_t* data, std::size_t length) {
    return length >= kFrameSize && LoadLe32(data + kOffMagic) == kMagic;
}

} // namespace sim
