#pragma once
// The switch discovery exchange (request to UDP 45955, one reply per switch to 45954) and the one
// management frame netloom sends, the locate request. Encoding and decoding go by explicit offsets.

#include "platform/Address.h"
#include "platform/Bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace topology {

using platform::Ipv4;
using platform::Mac;

inline constexpr std::uint16_t kViewerPort = 45954; // replies arrive here; requests leave from it
inline constexpr std::uint16_t kSwitchPort = 45955; // switches listen here
inline constexpr std::uint16_t kManagementPort = 55954;
inline constexpr Ipv4 kLimitedBroadcast = 0xFFFFFFFFu;

inline constexpr std::uint32_t kDiscoveryMagic = 0x23242249;
inline constexpr std::uint32_t kDiscoveryRequestCommand = 0xA0000001;
inline constexpr std::uint32_t kDiscoveryReplyCommand = 0xA0000002;
inline constexpr std::uint32_t kStartUpMarker = 0x01020304;

inline constexpr std::size_t kRequestSize = 20;
inline constexpr std::size_t kRequestOffsetMagic = 0;
inline constexpr std::size_t kRequestOffsetCommand = 4;
inline constexpr std::size_t kRequestOffsetOne = 8;
inline constexpr std::size_t kRequestOffsetMarker = 16;

inline constexpr std::size_t kReplyOffsetMagic = 0;
inline constexpr std::size_t kReplyOffsetCommand = 4;
inline constexpr std::size_t kReplyOffsetName = 16;
inline constexpr std::size_t kReplyOffsetIp = 32;
inline constexpr std::size_t kReplyOffsetMac = 36;
inline constexpr std::size_t kReplyOffsetEntries = 42;
inline constexpr std::size_t kReplyMinimum = 8; // magic and command
inline constexpr std::size_t kEntryHeader = 8;  // port, neighbour MAC, description length
inline constexpr std::size_t kMaxEntries = 32;
inline constexpr std::size_t kNameSize = 16;
inline constexpr std::size_t kDescriptionSize = 255;
// The longest reply that can carry anything netloom reads: 32 entries with 255-byte texts.
inline constexpr std::size_t kMaxUsefulReply =
    kReplyOffsetEntries + kMaxEntries * (kEntryHeader + kDescriptionSize);

inline constexpr std::size_t kFrameSize = 300;
inline constexpr std::uint8_t kLocateOp = 0x07;
inline constexpr std::uint32_t kFrameMagic = 55954;
inline constexpr std::size_t kFrameOffsetOp = 0;
inline constexpr std::size_t kFrameOffsetHardwareType = 1;
inline constexpr std::size_t kFrameOffsetHardwareLength = 2;
inline constexpr std::size_t kFrameOffsetMagic = 4;
inline constexpr std::size_t kFrameOffsetTarget = 20;
inline constexpr std::size_t kFrameOffsetMac = 28;

enum class RequestKind {
    StartUp, // sent once when the view opens
    Rescan,  // Refresh and Network Scan
};

using Name = std::array<char, kNameSize>;

struct PortEntry {
    std::uint8_t localPort = 0;
    Mac neighbour{};
    std::string description; // the received bytes, at most 255
};

struct SwitchReply {
    Name name{};
    Ipv4 ip = 0;
    Mac mac{};
    std::vector<PortEntry> entries; // at most 32, in the order received
};

std::array<std::uint8_t, kRequestSize> EncodeDiscoveryRequest(RequestKind kind);

// A received datagram as a reply: nullopt for anything shorter than 8 bytes or with another magic
// or command. Fields past the received bytes read as zero. Entries are taken while fewer than 32
// are taken and the whole entry lies within the datagram; the first one that does not fit ends
// the list.
std::optional<SwitchReply> ParseReply(const std::uint8_t* data, std::size_t length);

// Encodes a reply (the simulator has its own; this one serves tests and the fuzz seed corpus).
std::vector<std::uint8_t> EncodeReply(const SwitchReply& reply);

std::array<std::uint8_t, kFrameSize> EncodeLocateFrame(Ipv4 ip, const Mac& mac);

// The name's bytes up to its first NUL (at most 16).
std::string NameText(const Name& name);
Name MakeName(std::string_view text);

} // namespace topology
