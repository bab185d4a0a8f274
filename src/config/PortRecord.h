#pragma once
// The settings of one serial port: a fixed-size value, zero-filled when made, shared by the port
// pages, the settings file, export/import and virtual COM. Multi-byte values are plain integers
// here; the wire and file codecs put them into bytes by offset.

#include "platform/Address.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace config {

inline constexpr std::size_t kModeBlockSize = 256;
inline constexpr std::size_t kAliasSize = 8; // at most 6 characters and the NUL
inline constexpr std::size_t kAliasMaxLength = 6;
inline constexpr int kMaxPorts = 16;
inline constexpr int kMaxUdpGroups = 23; // (256 - 2) / 11

// Interface types, link modes and other value codes.
inline constexpr std::uint8_t kRs232 = 1;
inline constexpr std::uint8_t kRs485 = 2;
inline constexpr std::uint8_t kRs422 = 3;
inline constexpr std::uint8_t kTcpServer = 1;
inline constexpr std::uint8_t kTcpClient = 2;
inline constexpr std::uint8_t kUdp = 3;
inline constexpr std::uint8_t kUdpTwoLans = 4;
inline constexpr std::uint8_t kEnabled = 1;
inline constexpr std::uint8_t kDisabled = 2;
// Old-form delimiter types.
inline constexpr std::uint8_t kDelimiterNone = 0;
inline constexpr std::uint8_t kDelimiterTimer = 1;
inline constexpr std::uint8_t kDelimiterOneChar = 2;
inline constexpr std::uint8_t kDelimiterTwoChars = 3;
inline constexpr std::uint8_t kDelimiterDisabled = 4;
// New-form delimiter mask bits.
inline constexpr std::uint16_t kMaskTimer = 0x1;
inline constexpr std::uint16_t kMaskChars = 0x2;
inline constexpr std::uint16_t kMaskMaxBytes = 0x4;
inline constexpr std::uint16_t kTimerAuto = 0x8000;

// One direction of the new delimiter form.
struct NewDelimiter {
    std::uint16_t mask = 0;
    std::uint16_t timer = 0;
    std::uint8_t charCount = 0;
    std::array<std::uint8_t, 2> chars{};
    std::uint8_t spare = 0;
    std::uint16_t maxBytes = 0;

    bool operator==(const NewDelimiter&) const = default;
};

struct PortRecord {
    std::uint8_t interfaceType = 0;
    std::uint8_t interfaceOptions = 0;
    std::uint32_t baudRate = 0;
    std::uint8_t dataBits = 0;
    std::uint8_t stopBits = 0;
    std::uint8_t parity = 0;
    std::uint8_t ethernetPort = 0;
    std::uint8_t snDelimiterType = 0;
    std::uint16_t snDelimiterValue = 0;
    std::uint8_t nsDelimiterType = 0;
    std::uint16_t nsDelimiterValue = 0;
    std::uint8_t newDelimiter = 0;
    NewDelimiter sn; // snMask .. snMaxBytes
    NewDelimiter ns; // nsMask .. nsMaxBytes
    std::uint8_t flowControl = 0;
    std::uint8_t keepSerialBuffer = 0;
    std::uint8_t virtualCom = 0;
    std::uint16_t reserved46 = 0;
    std::array<char, kAliasSize> aliasName{};
    std::uint8_t linkMode = 0;
    platform::Ipv4 modeAddress = 0;
    std::uint16_t modePort = 0;
    std::uint8_t filterFlag = 0;
    std::uint16_t udpLocalPort = 0;
    std::array<std::uint8_t, kModeBlockSize> modeBlock{};
    std::uint32_t modeBlockLength = 0;

    bool operator==(const PortRecord&) const = default;

    std::string_view Alias() const;
    // Keeps at most six characters, NUL-terminated.
    void SetAlias(std::string_view text);
};

// Little-endian and wire-order accessors of the packed mode block.
std::uint16_t BlockGet16(const PortRecord& r, std::size_t offset);
std::uint32_t BlockGet32(const PortRecord& r, std::size_t offset);
platform::Ipv4 BlockGetAddress(const PortRecord& r, std::size_t offset);
void BlockPut16(PortRecord& r, std::size_t offset, std::uint16_t value);
void BlockPut32(PortRecord& r, std::size_t offset, std::uint32_t value);
void BlockPutAddress(PortRecord& r, std::size_t offset, platform::Ipv4 address);

// Offsets inside the packed mode block.
namespace block {
// TCP server (11 bytes).
inline constexpr std::size_t kServerLocalPort = 0;
inline constexpr std::size_t kServerFilterFlag = 2;
inline constexpr std::size_t kServerFilterAddress = 3;
inline constexpr std::size_t kServerMaxConnections = 7;
inline constexpr std::size_t kServerLength = 11;
// TCP client (13 bytes).
inline constexpr std::size_t kClientAddress = 0;
inline constexpr std::size_t kClientPort = 4;
inline constexpr std::size_t kClientSecondFlag = 6;
inline constexpr std::size_t kClientSecondAddress = 7;
inline constexpr std::size_t kClientSecondPort = 11;
inline constexpr std::size_t kClientLength = 13;
// UDP: local port, then groups of 11 bytes.
inline constexpr std::size_t kUdpLocalPort = 0;
inline constexpr std::size_t kUdpGroups = 2;
inline constexpr std::size_t kUdpGroupSize = 11;
inline constexpr std::size_t kGroupEnable = 0;
inline constexpr std::size_t kGroupPort = 1;
inline constexpr std::size_t kGroupFrom = 3;
inline constexpr std::size_t kGroupTo = 7;
constexpr std::size_t UdpLength(int groups) {
    return kUdpGroups + kUdpGroupSize * static_cast<std::size_t>(groups);
}
constexpr std::size_t UdpGroup(int group) { // group counted from 1
    return kUdpGroups + kUdpGroupSize * static_cast<std::size_t>(group - 1);
}
// UDP with two LAN ranges (26 bytes): the value 2, then two entries of 12 bytes.
inline constexpr std::size_t kLanCount = 0;
inline constexpr std::size_t kLanEntries = 2;
inline constexpr std::size_t kLanEntrySize = 12;
inline constexpr std::size_t kLanFrom = 0;
inline constexpr std::size_t kLanTo = 4;
inline constexpr std::size_t kLanDestinationPort = 8;
inline constexpr std::size_t kLanLocalPort = 10;
inline constexpr std::size_t kTwoLansLength = 26;
} // namespace block

} // namespace config
