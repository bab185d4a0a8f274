/*
 * Compares two sets of settings key by key and builds the file names of an export. The in-memory
 * DiffSettings first writes both sides through BuildSettingsIni, so only values that differ in
 * written form count, then hands both INIs to the INI overload. Both file-name functions pass the
 * model through FileSafe, so a model text that comes from a device cannot put the file outside its
 * folder.
 */
#include "settingsfile/SettingsDiff.h"

#include <cstdio>
#include <system_error>

namespace settingsfile {
namespace {

// A model name comes from a device: it must not lead the file out of its folder.
std::string FileSafe(std::string_view model) {
    std::string name(model);
    for (char& c : name) {
        // The cast to unsigned char keeps bytes at or above 0x80 from reading as negative, so only
        // slash, backslash and 0x00..0x1F are replaced, e.g. "A/B" becomes "A_B".
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) {
            c = '_';
        }
    }
    // An empty, "." or ".." name would name the folder itself or its parent; the prefix turns
    // these into "_", "_." and "_..".
    if (name.empty() || name == "." || name == "..") {
        name = "_" + name;
    }
    return name;
}

} // namespace

std::vector<SettingDifference> DiffSettings(const platform::IniFile& file,
                                            const platform::IniFile& device) {
    std::vector<SettingDifference> out;
    for (const std::string& section : file.Sections()) {
        for (const std::string& key : file.Keys(section)) {
            auto fileValue = file.Get(section, key);
            auto deviceValue = device.Get(section, key);
            // Both values are optionals, so a key the file has and the device lacks also differs:
            // the file's value against nothing.
            if (fileValue != deviceValue) {
                out.push_back({section, key, std::move(fileValue), std::move(deviceValue)});
            }
        }
        // Keys only the device gives in this section are added after the file's keys; the HasKey
        // check keeps keys both sides have from being recorded twice.
        for (const std::string& key : device.Keys(section)) {
            if (!file.HasKey(section, key)) {
                out.push_back({section, key, std::nullopt, device.Get(section, key)});
            }
        }
    }
    // Sections the file has were handled above, so only the device's extra sections remain, and
    // they come last.
    for (const std::string& section : device.Sections()) {
        if (file.HasSection(section)) {
            continue;
        }
        for (const std::string& key : device.Keys(section)) {
            out.push_back({section, key, std::nullopt, device.Get(section, key)});
        }
    }
    return out;
}

std::optional<std::vector<SettingDifference>>
DiffSettings(const SettingsSummary& fileSummary, const PortList& filePorts,
             const SettingsSummary& deviceSummary, const PortList& devicePorts,
             config::Category category, const config::ModelTable& table) {
    const auto file = BuildSettingsIni(fileSummary, filePorts, category, table);
    const auto device = BuildSettingsIni(deviceSummary, devicePorts, category, table);
    if (!file || !device) {
        return std::nullopt;
    }
    return DiffSettings(*file, *device);
}

std::string ExportFileName(std::string_view model, const platform::Mac& mac) {
    // Twelve hex digits plus the terminator; %.2x pads each byte to two digits, so a byte 0x0a
    // gives "0a", not "a".
    char digits[13];
    std::snprintf(digits, sizeof digits, "%.2x%.2x%.2x%.2x%.2x%.2x", mac[0], mac[1], mac[2], mac[3],
                  mac[4], mac[5]);
    return FileSafe(model) + "_" + digits + ".adm";
}

std::filesystem::path AutomaticFileName(const std::filesystem::path& folder,
                                        std::string_view model) {
    std::error_code error;
    const std::string stem = FileSafe(model);
    std::filesystem::path path = folder / (stem + ".adm");
    // symlink_status makes a dangling link count as taken. If the status query fails, exists
    // reports false and the current name is returned.
    for (int n = 1; std::filesystem::exists(std::filesystem::symlink_status(path, error)); ++n) {
        path = folder / (stem + "_" + std::to_string(n) + ".adm");
    }
    return path;
}

} // namespace settingsfile
