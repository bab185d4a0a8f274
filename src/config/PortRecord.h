#pragma once
// The settings of one serial port: a value, zero-filled when made, shared by the port pages, the
// settings file, export/import and virtual COM. Multi-byte values are plain integers here; the
// wire and file codecs put them into bytes by offset.
//
// The link mode is a typed value holding every setting of its mode. Devices carry it in two
// forms, a plain one (QS-less layouts: one address and port) and a packed one (the QS layout and
// the two-LAN mode); which form goes out and how long it is, is the port codec's business
// (PortWire), never the record's.

#include "platform/Address.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

namespace config {

inline constexpr std::size_t kAliasSize = 8; // at most 6 characters and the NUL
inline constexpr std::size_t kAliasMaxLength = 6;
inline constexpr int kMaxPorts = 16;
inline constexpr int kMaxUdpGroups = 23; // what the device's 256-byte mode block holds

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

// Link modes. The plain form carries the fields marked "both forms"; the packed form all.
struct TcpServerMode {
    std::uint16_t localPort = 0;      // both forms
    std::uint8_t filterFlag = 0;      // both forms: 1 = accept only filterAddress
    platform::Ipv4 filterAddress = 0; // both forms
    std::uint32_t maxConnections = 0;

    bool operator==(const TcpServerMode&) const = default;
};

struct TcpClientMode {
    platform::Ipv4 destination = 0;    // both forms
    std::uint16_t destinationPort = 0; // both forms
    std::uint8_t secondEnabled = 0;
    platform::Ipv4 secondAddress = 0;
    std::uint16_t secondPort = 0;

    bool operator==(const TcpClientMode&) const = default;
};

struct UdpGroup {
    std::uint8_t enabled = 0;
    std::uint16_t port = 0; // destination port
    platform::Ipv4 from = 0;
    platform::Ipv4 to = 0;

    bool operator==(const UdpGroup&) const = default;
};

// UDP: the local port and the destination groups (at most kMaxUdpGroups). The plain form has one
// destination: the first group's `from` address and port.
struct UdpMode {
    std::uint16_t localPort = 0;
    std::vector<UdpGroup> groups;

    bool operator==(const UdpMode&) const = default;
};

struct LanRange {
    platform::Ipv4 from = 0;
    platform::Ipv4 to = 0;
    std::uint16_t destinationPort = 0;
    std::uint16_t localPort = 0;

    bool operator==(const LanRange&) const = default;
};

// UDP with two LAN ranges ("Lan 1", "Lan 2"); packed form only.
struct UdpTwoLansMode {
    std::array<LanRange, 2> lans{};

    bool operator==(const UdpTwoLansMode&) const = default;
};

// A mode code with no settings of its own: 0 (none chosen, a zero-filled record) or a code the
// device reported that this system does not know.
struct OtherMode {
    std::uint8_t code = 0;

    bool operator==(const OtherMode&) const = default;
};

using LinkMode = std::variant<OtherMode, TcpServerMode, TcpClientMode, UdpMode, UdpTwoLansMode>;

// The mode byte of the wire and of the settings file: 1..4, or the other code.
std::uint8_t ModeCode(const LinkMode& mode);
// A zero-filled value of the mode with that code (codes other than 1..4 give OtherMode).
LinkMode MakeLinkMode(std::uint8_t code);
// The local port of TCP server and UDP modes; 0 for the others.
std::uint16_t LocalPortOf(const LinkMode& mode);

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
    LinkMode linkMode;

    bool operator==(const PortRecord&) const = default;

    std::string_view Alias() const;
    // Keeps at most six characters, NUL-terminated.
    void SetAlias(std::string_view text);
};

} // namespace config
