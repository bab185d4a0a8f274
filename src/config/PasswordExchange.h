#pragma once
// The password change over the configuration connection: the request (SIGNATURE with the old
// password, then set-password item 9 with the new one) and the scanner of the device's answer.
//
//   request  FF FA 2C 00 old FF F0  FF FA 2C 59 09 new 00 FF F0
//   answer   FF FA 2C BD FF F0                  accepted
//            FF FA 2C BD 09 text 00 FF F0       accepted when text is the new password

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace config {

inline constexpr std::uint8_t kSetPassword = 0x59;
inline constexpr std::uint8_t kPasswordItem = 0x09;
inline constexpr std::uint8_t kPasswordReply = kSetPassword + 100; // 0xBD
// The request is built in a buffer of this size: old + new + 14 bytes must fit.
inline constexpr std::size_t kPasswordRequestRoom = 50;

// The request; nothing when old and new password do not fit the buffer together.
std::optional<std::vector<std::uint8_t>> BuildPasswordRequest(std::string_view oldPassword,
                                                              std::string_view newPassword);

enum class PasswordVerdict {
    Pending,  // no complete password reply yet: more bytes may bring one
    Accepted, // the device took the new password
    Refused,  // the device answered, and not with acceptance
};

// Judges the bytes received so far (all chunks of one exchange, in order). The reply is the
// first 2C BD. Without an item byte 09 after it, it is complete once two more bytes are in:
// FF F0 accepts, anything else refuses. With an 09 after it, the NUL-terminated text after the
// 09 followed by FF F0 completes it, accepted only when the text equals `newPassword` exactly.
PasswordVerdict ScanPasswordReply(std::span<const std::uint8_t> bytes,
                                  std::string_view newPassword);

} // namespace config
