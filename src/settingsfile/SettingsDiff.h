#pragma once
// What an import would change: the settings of a file against the settings read from a device,
// key by key in the file's order; and the file names of an export.

#include "platform/Address.h"
#include "platform/Ini.h"
#include "settingsfile/SettingsFile.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settingsfile {

struct SettingDifference {
    std::string section;
    std::string key;
    std::optional<std::string> file;   // nothing: the file has no such key
    std::optional<std::string> device; // nothing: the device's settings give no such key

    bool operator==(const SettingDifference&) const = default;
};

// Every key whose value differs, in the file's order (sections, then keys); keys only the device
// gives follow the file's keys of their section, sections only the device gives come last.
std::vector<SettingDifference> DiffSettings(const platform::IniFile& file,
                                            const platform::IniFile& device);

// The same over settings in memory, both written as the writer would write them for a device of
// `category` (so "010.0.0.1" in a hand-edited file and 10.0.0.1 on the device are no difference).
// Nothing when either side lacks a port record.
std::optional<std::vector<SettingDifference>>
DiffSettings(const SettingsSummary& fileSummary, const PortList& filePorts,
             const SettingsSummary& deviceSummary, const PortList& devicePorts,
             config::Category category, const config::ModelTable& table);

// The export form's first name: MODEL_0200000a0b0c.adm. In both names a slash, backslash or control
// character of the model (a device's text) becomes '_', so the file stays in its folder.
std::string ExportFileName(std::string_view model, const platform::Mac& mac);

// The name of an automatically named export in `folder`: MODEL.adm when there is no such file,
// else the first of MODEL_1.adm, MODEL_2.adm, ... that does not exist.
std::filesystem::path AutomaticFileName(const std::filesystem::path& folder,
                                        std::string_view model);

} // namespace settingsfile
