#pragma once
// The SNMP texts and the IP settings of a device over the configuration connection: reading the
// three texts, reading them with the address, gateway and mask, and writing them back with echo
// verification.
//
//   get name / location / contact     FF FA 2C 59 02|04|06 FF F0
//   set name / location / contact     FF FA 2C 59 03|05|07 text 00 FF F0
//   get address / gateway / mask      FF FA 2C 58 00|02|04 00 00 00 00 FF F0
//   set address / gateway / mask      FF FA 2C 58 01|03|05 a b c d FF F0
//   closing value                     FF FA 2C 56 00 FF F0
//
// Replies: 2C BD item text 00 FF F0 (item 3 name, 5 location, 7 contact) and 2C BC item a b c d
// FF F0 (item 1 address, 3 gateway, 5 mask). Items are scanned only once the SIGNATURE reply has
// been seen; a later copy of an item overwrites the earlier one.

#include "config/ConfigConnection.h"
#include "config/ModelTable.h"
#include "config/PortExchange.h"
#include "inventory/DeviceRecord.h"
#include "resources/UserPrompt.h"
#include "settingsfile/SettingsFile.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace config {

namespace snmp {
inline constexpr std::uint8_t kTextSubcommand = 0x59;
inline constexpr std::uint8_t kAddressSubcommand = 0x58;
inline constexpr std::uint8_t kClosingSubcommand = 0x56;
inline constexpr std::uint8_t kTextReply = kTextSubcommand + 100;       // 0xBD
inline constexpr std::uint8_t kAddressReply = kAddressSubcommand + 100; // 0xBC

// Text items (get = item - 1).
inline constexpr std::uint8_t kNameItem = 3;
inline constexpr std::uint8_t kLocationItem = 5;
inline constexpr std::uint8_t kContactItem = 7;
// Address items (get = item - 1).
inline constexpr std::uint8_t kAddressItem = 1;
inline constexpr std::uint8_t kGatewayItem = 3;
inline constexpr std::uint8_t kMaskItem = 5;

// Progress bits.
inline constexpr std::uint32_t kSignatureSeen = 0x1;
inline constexpr std::uint32_t kNameSeen = 0x2000;
inline constexpr std::uint32_t kLocationSeen = 0x4000;
inline constexpr std::uint32_t kContactSeen = 0x8000;
inline constexpr std::uint32_t kAddressSeen = 0x10000;
inline constexpr std::uint32_t kGatewaySeen = 0x20000;
inline constexpr std::uint32_t kMaskSeen = 0x40000;
inline constexpr std::uint32_t kSnmpComplete = 0xE001;
inline constexpr std::uint32_t kSnmpAndAddressComplete = 0x7E001;

// The most text a field holds.
inline constexpr std::size_t kMaxTextLength = settingsfile::kSnmpTextSize - 1;
} // namespace snmp

// Requests, appended in the order given.
void AddSnmpGets(Request& request);
void AddAddressGets(Request& request);
// The three set items; texts longer than a field are cut to it.
void AddSnmpSets(Request& request, const settingsfile::SettingsSummary& summary);
// Set address, gateway, mask and the closing value.
void AddAddressSets(Request& request, const settingsfile::SettingsSummary& summary);

// The bytes of one exchange as they arrive. Unlike a chunk-by-chunk scan, an item split across
// two TCP chunks (anywhere, not only inside its IAC SE) is found once its second part is in.
class SnmpReplyScanner {
public:
    void Feed(std::span<const std::uint8_t> chunk);
    // Scans everything received so far into `summary` (texts and addresses of the items seen;
    // other fields untouched) and returns the progress bits. Bytes that end in a lone 0xFF are
    // taken as if the 0xF0 of their IAC SE had come, when `trailingIacCompletes`.
    std::uint32_t Scan(settingsfile::SettingsSummary& summary, bool trailingIacCompletes) const;

private:
    std::vector<std::uint8_t> bytes_;
};

// One-shot form of the scanner (tests, fuzzing).
std::uint32_t ScanSnmpReplies(std::span<const std::uint8_t> bytes,
                              settingsfile::SettingsSummary& summary,
                              bool trailingIacCompletes = false);

// The three texts of a device; every other field of the summary is zero. Nothing when the device
// did not answer all three within the waits.
std::optional<settingsfile::SettingsSummary> ReadSnmp(const inventory::DeviceRecord& device,
                                                      Category category, res::UserPrompt& prompt,
                                                      const ExchangeOptions& options = {});

// The texts and the address, gateway and mask, with the device's model name and `portCount`.
// Nothing when the device did not answer all six.
std::optional<settingsfile::SettingsSummary>
ReadSettingsSummary(const inventory::DeviceRecord& device, Category category, int portCount,
                    res::UserPrompt& prompt, const ExchangeOptions& options = {});

// What a write saw.
struct WriteSettingsReport {
    bool connected = false;
    std::uint32_t progress = 0;
    settingsfile::SettingsSummary echoed; // the read-back summary that was compared
};

// Writes the three texts and, `withAddresses`, the address, gateway and mask (then the closing
// value). True only when the device echoed every value written exactly: the read-back summary
// (model and port count taken from `summary`, and the addresses too when they were not written)
// equals `summary` byte for byte.
bool WriteSettings(const inventory::DeviceRecord& device,
                   const settingsfile::SettingsSummary& summary, bool withAddresses,
                   Category category, res::UserPrompt& prompt, const ExchangeOptions& options = {},
                   WriteSettingsReport* report = nullptr);

} // namespace config
