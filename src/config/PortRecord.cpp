/*
 * Maps link-mode values to and from their one-byte codes, and keeps the alias in its fixed,
 * NUL-padded array.
 */
#include "config/PortRecord.h"

#include <algorithm>

namespace config {

std::uint8_t ModeCode(const LinkMode& mode) {
    // OtherMode keeps the code it was made with, so an unknown device code goes back out
    // unchanged.
    if (const auto* other = std::get_if<OtherMode>(&mode)) {
        return other->code;
    }
    // The alternatives after OtherMode are modes 1..4 in order.
    return static_cast<std::uint8_t>(mode.index());
}

LinkMode MakeLinkMode(std::uint8_t code) {
    switch (code) {
    case kTcpServer:
        return TcpServerMode{};
    case kTcpClient:
        return TcpClientMode{};
    case kUdp:
        return UdpMode{};
    case kUdpTwoLans:
        return UdpTwoLansMode{};
    default:
        return OtherMode{code};
    }
}

std::uint16_t LocalPortOf(const LinkMode& mode) {
    if (const auto* server = std::get_if<TcpServerMode>(&mode)) {
        return server->localPort;
    }
    if (const auto* udp = std::get_if<UdpMode>(&mode)) {
        return udp->localPort;
    }
    return 0;
}

std::string_view PortRecord::Alias() const {
    // With no NUL in the array, the alias is all eight bytes.
    const auto end = std::find(aliasName.begin(), aliasName.end(), '\0');
    return std::string_view(aliasName.data(), static_cast<std::size_t>(end - aliasName.begin()));
}

void PortRecord::SetAlias(std::string_view text) {
    // Zero-filling first means every byte after the copied text is NUL.
    aliasName.fill('\0');
    // find gives npos when there is no NUL, so the smallest bound wins: "COM1" keeps 4 characters
    // and "SERIAL-PORT" keeps 6.
    const std::size_t length = std::min(text.find('\0'), std::min(text.size(), kAliasMaxLength));
    std::copy_n(text.begin(), length, aliasName.begin());
}

} // namespace config
