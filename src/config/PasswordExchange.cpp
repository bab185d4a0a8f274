/*
 * Builds the password-change request and judges the device's reply from the bytes gathered so far.
 * The caller can rescan after each new chunk until the verdict is no longer Pending.
 */
#include "config/PasswordExchange.h"

#include "config/ConfigConnection.h"

#include <algorithm>

namespace config {

std::optional<std::vector<std::uint8_t>> BuildPasswordRequest(std::string_view oldPassword,
                                                              std::string_view newPassword) {
    // For example, an old password of 20 bytes and a new one of 17 need 51 bytes, one more than
    // the room, so nothing is built.
    if (oldPassword.size() + newPassword.size() + 14 > kPasswordRequestRoom) {
        return std::nullopt;
    }
    Request request;
    request.AddSignature(oldPassword);
    std::vector<std::uint8_t> data{kPasswordItem};
    data.insert(data.end(), newPassword.begin(), newPassword.end());
    data.push_back(0);
    request.Add(kSetPassword, data);
    return request.Bytes();
}

PasswordVerdict ScanPasswordReply(std::span<const std::uint8_t> bytes,
                                  std::string_view newPassword) {
    std::size_t at = bytes.size();
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        // The search starts at index 1 so that bytes[i - 1] is valid; at ends up on the BD byte.
        if (bytes[i - 1] == kComPortOption && bytes[i] == kPasswordReply) {
            at = i;
            break;
        }
    }
    if (at == bytes.size()) {
        return PasswordVerdict::Pending;
    }
    const auto rest = bytes.subspan(at + 1);
    // The 09 is searched for anywhere after BD, not only directly after it.
    const auto item = std::find(rest.begin(), rest.end(), kPasswordItem);
    if (item == rest.end()) {
        if (rest.size() < 2) {
            return PasswordVerdict::Pending;
        }
        return rest[0] == kIac && rest[1] == kSe ? PasswordVerdict::Accepted
                                                 : PasswordVerdict::Refused;
    }
    const auto text = item + 1;
    // Without a NUL, nul is rest.end(), so the length test keeps the verdict Pending.
    const auto nul = std::find(text, rest.end(), std::uint8_t{0});
    if (rest.end() - nul < 3 || nul[1] != kIac || nul[2] != kSe) {
        return PasswordVerdict::Pending;
    }
    const bool same =
        std::equal(text, nul, newPassword.begin(), newPassword.end(),
                   [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
    return same ? PasswordVerdict::Accepted : PasswordVerdict::Refused;
}

} // namespace config
