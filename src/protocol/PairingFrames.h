#pragma once
// The pairing request (op 0x0B): one frame per wireless device, telling it which link to form
// (WDS between two access points, ad hoc between two stations, WPS on an access point) or to drop
// a WDS link, with the network name and key both devices share.

#include "protocol/DeviceCommands.h"

#include <string_view>

namespace protocol {

namespace pairing {
// Bytes kFieldsBegin..kFieldsEnd start as 0xFF; a field a kind leaves out keeps that value.
inline constexpr std::size_t kFieldsBegin = 108;
inline constexpr std::size_t kFieldsEnd = 235; // inclusive
inline constexpr std::size_t kDeviceName = 90;
inline constexpr std::size_t kAction = 108;
inline constexpr std::size_t kMode = 109;
inline constexpr std::size_t kNetworkName = 110;
inline constexpr std::size_t kChannelPlan = 143; // little-endian 16 bits
inline constexpr std::size_t kReserved146 = 146;
inline constexpr std::size_t kAdHocFlag = 148;
inline constexpr std::size_t kSecurity = 149;
inline constexpr std::size_t kKey = 150;
inline constexpr std::size_t kDomain = 192;
inline constexpr std::size_t kPeerMac = 193;

// Room of the text fields up to the next field, NUL included.
inline constexpr std::size_t kDeviceNameRoom = kAction - kDeviceName;
inline constexpr std::size_t kNetworkNameRoom = kChannelPlan - kNetworkName;
inline constexpr std::size_t kKeyRoom = kDomain - kKey;

inline constexpr std::uint8_t kActionPair = 1;
inline constexpr std::uint8_t kActionUnpair = 2;
inline constexpr std::uint8_t kModeWdsFirst = 10;
inline constexpr std::uint8_t kModeWdsSecond = 11;
inline constexpr std::uint8_t kModeAdHoc = 5;
inline constexpr std::uint8_t kSecurityWds = 8;
inline constexpr std::uint8_t kSecurityAdHoc = 2;
inline constexpr std::uint8_t kSecurityWps = 16;
} // namespace pairing

enum class PairingKind {
    Wds,       // two access points linked with each other
    AdHoc,     // two stations in one ad hoc network
    Wps,       // WPS switched on at the access point of an access point/station pair
    WdsUnpair, // a WDS link made this way taken down
};

// What one device's request carries. `first` tells the first of the two selected devices from
// the second (WDS); `deviceName`, `peerMac` and `domain` are used by the kinds that carry them.
struct PairingRequest {
    PairingKind kind = PairingKind::Wds;
    platform::Ipv4 device = 0;
    platform::Mac mac{};
    Credentials credentials;
    bool first = true;
    std::string_view deviceName;
    std::string_view networkName;
    std::string_view key;
    std::uint8_t domain = 0;
    platform::Mac peerMac{};
};

ManagementFrame BuildPairingFrame(const PairingRequest& request);

} // namespace protocol
