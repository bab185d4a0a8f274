#pragma once
// The per-user settings store: named sections of integer and string values kept in an INI file,
// by default `$XDG_CONFIG_HOME/Tavo/<application title>.ini` (`$HOME/.config` when
// XDG_CONFIG_HOME is unset or not absolute).
//
// The file is read once when the store is made; Set/Delete change the values in memory and
// Save() writes them: the folder is created when missing, the file is written to a temporary file
// in the same folder and renamed over the old one, mode 0600 (it holds passwords).
//
// Integers are signed 32-bit decimal text. A value written as a string and read as an integer
// gives its leading number (0 when none), as the private-profile reader does; a number beyond 32
// bits gives the default (never a wrapped value).
//
// All member functions may be called from several threads.

#include "platform/Ini.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace platform {

class SettingsStore {
public:
    // The store of the given file (tests, or callers that chose a path themselves).
    explicit SettingsStore(std::filesystem::path file);
    // The per-user store of an application, e.g. ForApplication("Portelle Console V5.13").
    static SettingsStore ForApplication(std::string_view applicationTitle);
    // `$XDG_CONFIG_HOME/Tavo/<title>.ini`, falling back to `$HOME/.config/Tavo/<title>.ini`.
    static std::filesystem::path DefaultPath(std::string_view applicationTitle);

    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    const std::filesystem::path& Path() const { return file_; }

    int GetInt(std::string_view section, std::string_view name, int defaultValue) const;
    std::string GetString(std::string_view section, std::string_view name,
                          std::string_view defaultValue) const;
    bool HasValue(std::string_view section, std::string_view name) const;
    // How many values a section holds: a bound for numbered lists whose stored count may lie.
    std::size_t ValueCount(std::string_view section) const;

    void SetInt(std::string_view section, std::string_view name, int value);
    void SetString(std::string_view section, std::string_view name, std::string_view value);
    void DeleteValue(std::string_view section, std::string_view name);
    void DeleteSection(std::string_view section);

    // Writes the file (see above). false when it could not be written; the old file then stays.
    bool Save();
    // Reads the file again, dropping unsaved changes. false when it exists but cannot be read.
    bool Reload();

private:
    std::filesystem::path file_;
    mutable std::mutex mutex_;
    IniFile ini_;
};

} // namespace platform
