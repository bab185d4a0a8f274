#pragma once
// The search request and the decoding of a search reply into a device record.

#include "inventory/DeviceRecord.h"
#include "protocol/ManagementFrame.h"

#include <optional>
#include <string>

namespace protocol {

namespace reply {
inline constexpr std::size_t kModelCategory = 88;
inline constexpr std::size_t kReserved89 = 89;
inline constexpr std::size_t kHostName = 90;
inline constexpr std::size_t kHostNameMax = 16;
inline constexpr std::size_t kDhcp = 106;
inline constexpr std::size_t kPortOption = 107;
inline constexpr std::size_t kKernelMinor = 108;
inline constexpr std::size_t kKernelMajor = 109;
inline constexpr std::size_t kApInfo = 110;
inline constexpr std::size_t kPortStatus = 132;
inline constexpr std::size_t kPortStatusWidth = 16;
inline constexpr std::size_t kNetmask = 236;
inline constexpr std::size_t kAddressCount = 244; // little-endian
inline constexpr std::size_t kExtraAddresses = 248;
} // namespace reply

inline constexpr std::string_view kMultiAddressModel = "HX31S-ZETA";
inline constexpr std::string_view kTerminalServerMark = "TerminalSrv";

// The same request in every search mode; only its destination differs.
ManagementFrame BuildSearchRequest(platform::Ipv4 pcAddress);

struct DecodeOptions {
    // The search-by-IP filter matched the datagram's source address: it becomes the record's
    // address instead of the one the device reports.
    bool useSourceAddress = false;
    // Keep only devices whose AP text names a terminal server.
    bool terminalServerOnly = false;
};

// A new record from a search reply (bytes 8..11 already hold the datagram's source address).
// Nothing when the terminal-server rule drops it.
std::optional<inventory::DeviceRecord> DecodeSearchReply(const ManagementFrame& frame,
                                                         DecodeOptions options);

// Texts of the fields wherever they are shown.
std::string AddressText(const inventory::DeviceRecord& record); // with " (a,b)" extras
std::string MacText(const inventory::DeviceRecord& record);     // empty for the placeholder
std::string KernelText(const inventory::DeviceRecord& record);  // "V%d.%d", empty for 0.0

} // namespace protocol
