#pragma once
// One device that answered the current search. A fixed-size value, zero-filled when made, copied
// whole when a command needs a snapshot. Text fields are NUL-terminated byte strings of fixed
// capacity.

#include "platform/Address.h"
#include "platform/FixedText.h"
#include "platform/TickClock.h"
#include "protocol/Discovery.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace inventory {

inline constexpr std::uint32_t kNotLocating = 0xFFFFFFFFu;
inline constexpr std::size_t kApInfoSize = 126;

using platform::FieldText;
using platform::SetFieldText;
using platform::TextField;

struct DeviceRecord {
    // Identity: model name, IPv4 and MAC.
    TextField<20> modelName{};
    platform::Ipv4 ipAddress = 0;
    platform::Mac macAddress{};
    // Kernel version and AP text are compared and replaced as one block.
    std::uint8_t kernelMajor = 0;
    std::uint8_t kernelMinor = 0;
    TextField<kApInfoSize> apInfo{};
    platform::Ipv4 gateway = 0;
    platform::Ipv4 netmask = 0;
    TextField<16> portStatus{};
    std::uint32_t portOption = 0;
    std::int32_t dupIp = 0;
    std::int32_t dupMac = 0;
    std::uint32_t missedSearches = 0;
    TextField<21> userName{};
    TextField<21> password{};
    std::int32_t loggedIn = 0;
    platform::Tick locateSince = kNotLocating;
    std::uint8_t dhcp = 0;
    TextField<17> hostName{};
    std::uint32_t manual = 0;
    std::int32_t addressCount = 0;
    std::array<platform::Ipv4, 2> extraAddresses{};
    std::uint8_t modelCategory = 0;
    std::uint8_t reserved89 = 0;

    bool Locating() const { return locateSince != kNotLocating; }
};

// The MAC of a device added by hand.
inline constexpr platform::Mac kPlaceholderMac{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

bool SameIdentity(const DeviceRecord& a, const DeviceRecord& b);
bool SameKernelAp(const DeviceRecord& a, const DeviceRecord& b);
// Identity, kernel/AP block, gateway, netmask and port status: what matches records after a
// rescan.
bool SameDescription(const DeviceRecord& a, const DeviceRecord& b);

// A new record from a search reply: `address` is the one the acceptance filter chose (the
// device's own or the datagram's source). The fixed initial values of a received device: user
// "admin", no password, not logged in, not locating, no marks, not manual. Nothing when the
// terminal-server rule drops the reply.
std::optional<DeviceRecord> RecordFromReply(const protocol::SearchReply& reply,
                                            platform::Ipv4 address, bool terminalServerOnly);

// Texts of the fields wherever they are shown.
std::string AddressText(const DeviceRecord& record); // with " (a,b)" extras
std::string MacText(const DeviceRecord& record);     // empty for the placeholder
std::string KernelText(const DeviceRecord& record);  // "V%d.%d", empty for 0.0

} // namespace inventory
