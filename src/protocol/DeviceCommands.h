#pragma once
// One-shot command frames addressed to a device inside the frame (by MAC, and for reboot, locate
// and erase also by its current address), and the search reply a hand-entered device is made of.

#include "protocol/ManagementFrame.h"

#include <string_view>

namespace protocol {

namespace setnet {
inline constexpr std::size_t kNewAddress = 16;
inline constexpr std::size_t kPcAddress = 20;
inline constexpr std::size_t kGateway = 24;
inline constexpr std::size_t kHostName = 90;
inline constexpr std::size_t kHostNameWidth = 16;
inline constexpr std::size_t kDhcp = 106;
inline constexpr std::size_t kNetmask = 236;
inline constexpr std::size_t kAddressCount = 244; // little-endian
inline constexpr std::size_t kExtraAddresses = 248;
inline constexpr std::size_t kExtraMarker = 254; // 0xFF 0xFF
} // namespace setnet

// Who may change a device: the credential block's user name and password.
struct Credentials {
    std::string_view userName;
    std::string_view password;
};

// What the set-network frame carries. With `dhcp` the addresses go out as zeros.
struct NetworkSettings {
    platform::Ipv4 address = 0;
    platform::Ipv4 netmask = 0;
    platform::Ipv4 gateway = 0;
    bool dhcp = false;
    std::string_view hostName;
    // Above 1: that many addresses, the first extra ones in `extraAddresses`.
    std::int32_t addressCount = 0;
    std::array<platform::Ipv4, 2> extraAddresses{};
};

// Set network (op 0x00) for the device with `mac`; `pcAddress` is the PC's own address. The host
// name is written after the credentials, so credential text reaching offset 90 is cut by it.
ManagementFrame BuildSetNetworkFrame(const NetworkSettings& settings, const platform::Mac& mac,
                                     platform::Ipv4 pcAddress, const Credentials& credentials);

// Locate (make the device signal its position): no credentials.
ManagementFrame BuildLocateFrame(platform::Ipv4 device, const platform::Mac& mac);
// Reboot (op 0x05) and erase flash (op 0x08): the device's address and MAC, and credentials.
ManagementFrame BuildResetFrame(platform::Ipv4 device, const platform::Mac& mac,
                                const Credentials& credentials);
ManagementFrame BuildEraseFrame(platform::Ipv4 device, const platform::Mac& mac,
                                const Credentials& credentials);

// The search reply a device entered by hand is made of: its address, gateway and mask, the model
// name (at most 15 characters, NUL-terminated) and the placeholder MAC FF:FF:FF:FF:FF:FF.
ManagementFrame BuildHandMadeReply(platform::Ipv4 address, platform::Ipv4 netmask,
                                   platform::Ipv4 gateway, std::string_view modelName);

} // namespace protocol
