#pragma once
// The .adm settings file: one device's model, addresses, SNMP texts and every serial port's
// settings, as an INI text. Two layouts: QS (the QS categories: both delimiter directions, the
// packed mode block, UDP destination groups) and plain (every other category: one delimiter
// direction, keep-serial-buffer, the plain mode fields).
//
// The reader's own choices: a text longer than its field is cut to the field (model 15
// characters, SNMP texts 16, alias 6); an absent or malformed dotted quad reads as 0.0.0.0; a
// UDP group count above 23 (what the mode block holds) is taken as 23, below 0 as 0.
//
// What the reader refuses, with a message that says what is wrong: a file that is no settings
// file (no [Information] section, or no [COMnSetting] section for one of its ports); a port count
// outside 0..16; a number that does not fit its field (never wrapped: Ports=4294967297 is not 1
// port); a file larger than 1 MiB (a settings file is a few kilobytes) and anything but a regular
// file (a folder, /dev/zero), refused without reading it.

#include "config/ModelTable.h"
#include "config/PortRecord.h"
#include "platform/Address.h"
#include "platform/FixedText.h"
#include "platform/Ini.h"
#include "platform/Result.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace settingsfile {

inline constexpr std::size_t kModelNameSize = 16;
inline constexpr std::size_t kSnmpTextSize = 17;
// The largest file the reader takes.
inline constexpr std::uintmax_t kMaxSettingsFileSize = 1u << 20;

struct SettingsSummary {
    std::array<char, kModelNameSize> modelName{};
    platform::Ipv4 ipAddress = 0;
    platform::Ipv4 netmask = 0;
    platform::Ipv4 gateway = 0;
    std::array<char, kSnmpTextSize> snmpName{};
    std::array<char, kSnmpTextSize> snmpLocation{};
    std::array<char, kSnmpTextSize> snmpContact{};
    std::uint8_t portCount = 0;

    bool operator==(const SettingsSummary&) const = default;
};

// Ports indexed from 0 for port 1; a missing entry is a port without a record.
using PortList = std::vector<std::optional<config::PortRecord>>;

struct SettingsFileData {
    SettingsSummary summary;
    std::vector<config::PortRecord> ports; // port 1 first, summary.portCount entries
};

// Writes the file atomically (a temporary file renamed over the target). Fails, writing
// nothing, when a record of ports 1..portCount is missing or the count is above 16, and when
// the file cannot be written. `table` gives the UDP group count of the QS layout (4 when the
// model has none).
bool WriteSettingsFile(const std::filesystem::path& path, const SettingsSummary& summary,
                       const PortList& ports, config::Category category,
                       const config::ModelTable& table);

// The INI the writer produces for these settings, key by key in the file's order; nothing when a
// port record of 1..portCount is missing or the count is above 16.
std::optional<platform::IniFile> BuildSettingsIni(const SettingsSummary& summary,
                                                  const PortList& ports, config::Category category,
                                                  const config::ModelTable& table);

// Reads a file for a device of `category`. A failure (bad input) says why the file cannot be read
// or what it lacks or holds wrongly (see above); the caller names the file.
platform::Result<SettingsFileData> ReadSettingsFile(const std::filesystem::path& path,
                                                    config::Category category,
                                                    const config::ModelTable& table);
// The same over file text (the fuzz target and tests).
platform::Result<SettingsFileData> ParseSettingsText(std::string_view text,
                                                     config::Category category,
                                                     const config::ModelTable& table);

// The UDP group count of a model for the settings file: the table's value, 4 when absent,
// limited to 0..23.
int FileUdpGroups(const config::ModelTable& table, std::string_view model);

// The characters-key codec: "0x0d" / "0x0d0a" (old form), "0x0d " / "0x0d0a " (new form).
struct DecodedChars {
    std::uint8_t first = 0;
    std::uint8_t second = 0;
};
DecodedChars DecodeCharacters(std::string_view value, int count);

} // namespace settingsfile
