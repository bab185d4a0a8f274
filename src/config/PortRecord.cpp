#include "config/PortRecord.h"

#include <algorithm>

namespace config {

std::string_view PortRecord::Alias() const {
    const auto end = std::find(aliasName.begin(), aliasName.end(), '\0');
    return std::string_view(aliasName.data(), static_cast<std::size_t>(end - aliasName.begin()));
}

void PortRecord::SetAlias(std::string_view text) {
    aliasName.fill('\0');
    const std::size_t length = std::min(text.find('\0'), std::min(text.size(), kAliasMaxLength));
    std::copy_n(text.begin(), length, aliasName.begin());
}

// Every accessor stays inside the block: offsets beyond it read 0 and write nothing.
std::uint16_t BlockGet16(const PortRecord& r, std::size_t offset) {
    if (offset + 2 > kModeBlockSize) {
        return 0;
    }
    return static_cast<std::uint16_t>(r.modeBlock[offset] | (r.modeBlock[offset + 1] << 8));
}

std::uint32_t BlockGet32(const PortRecord& r, std::size_t offset) {
    if (offset + 4 > kModeBlockSize) {
        return 0;
    }
    return static_cast<std::uint32_t>(r.modeBlock[offset]) |
           static_cast<std::uint32_t>(r.modeBlock[offset + 1]) << 8 |
           static_cast<std::uint32_t>(r.modeBlock[offset + 2]) << 16 |
           static_cast<std::uint32_t>(r.modeBlock[offset + 3]) << 24;
}

platform::Ipv4 BlockGetAddress(const PortRecord& r, std::size_t offset) {
    if (offset + 4 > kModeBlockSize) {
        return 0;
    }
    return platform::FromOctets(r.modeBlock.data() + offset);
}

void BlockPut16(PortRecord& r, std::size_t offset, std::uint16_t value) {
    if (offset + 2 > kModeBlockSize) {
        return;
    }
    r.modeBlock[offset] = static_cast<std::uint8_t>(value);
    r.modeBlock[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void BlockPut32(PortRecord& r, std::size_t offset, std::uint32_t value) {
    if (offset + 4 > kModeBlockSize) {
        return;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        r.modeBlock[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

void BlockPutAddress(PortRecord& r, std::size_t offset, platform::Ipv4 address) {
    if (offset + 4 > kModeBlockSize) {
        return;
    }
    platform::ToOctets(address, r.modeBlock.data() + offset);
}

} // namespace config
