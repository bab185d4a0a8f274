/*
 * Wraps one IniFile behind a mutex so each read, change, save and reload runs under the lock; the
 * file path is fixed when the store is made. The constructor loads the file at once and ignores
 * whether that worked, so a missing or unreadable file gives an empty store.
 */
#include "platform/SettingsStore.h"

#include <cstdlib>
#include <system_error>

namespace platform {

SettingsStore::SettingsStore(std::filesystem::path file) : file_(std::move(file)) {
    ini_.Load(file_);
}

SettingsStore SettingsStore::ForApplication(std::string_view applicationTitle) {
    // Returned as a prvalue, so C++17 guaranteed elision makes the deleted copy constructor
    // unnecessary.
    return SettingsStore(DefaultPath(applicationTitle));
}

std::filesystem::path SettingsStore::DefaultPath(std::string_view applicationTitle) {
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME counts only when it starts with '/'; a relative or empty value falls back to
    // HOME.
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        // With HOME unset or empty the base is the relative `./.config`, resolved against the
        // working directory.
        base = std::filesystem::path(home != nullptr && home[0] != '\0' ? home : ".") / ".config";
    }
    return base / "Tavo" / (std::string(applicationTitle) + ".ini");
}

int SettingsStore::GetInt(std::string_view section, std::string_view name, int defaultValue) const {
    std::lock_guard lock(mutex_);
    return ini_.GetInt(section, name, defaultValue);
}

std::string SettingsStore::GetString(std::string_view section, std::string_view name,
                                     std::string_view defaultValue) const {
    std::lock_guard lock(mutex_);
    return ini_.GetString(section, name, defaultValue);
}

bool SettingsStore::HasValue(std::string_view section, std::string_view name) const {
    std::lock_guard lock(mutex_);
    return ini_.HasKey(section, name);
}

std::size_t SettingsStore::ValueCount(std::string_view section) const {
    std::lock_guard lock(mutex_);
    return ini_.KeyCount(section);
}

void SettingsStore::SetInt(std::string_view section, std::string_view name, int value) {
    std::lock_guard lock(mutex_);
    ini_.SetInt(section, name, value);
}

void SettingsStore::SetString(std::string_view section, std::string_view name,
                              std::string_view value) {
    std::lock_guard lock(mutex_);
    ini_.Set(section, name, value);
}

void SettingsStore::DeleteValue(std::string_view section, std::string_view name) {
    std::lock_guard lock(mutex_);
    ini_.DeleteKey(section, name);
}

void SettingsStore::DeleteSection(std::string_view section) {
    std::lock_guard lock(mutex_);
    ini_.DeleteSection(section);
}

bool SettingsStore::Save() {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    // A bare file name has no parent path; the file is then written in the working directory
    // without creating any folder.
    if (file_.has_parent_path()) {
        std::filesystem::create_directories(file_.parent_path(), ec);
        if (ec) {
            return false;
        }
    }
    return ini_.Save(file_, 0600);
}

bool SettingsStore::Reload() {
    std::lock_guard lock(mutex_);
    bool missing = false;
    // A file that does not exist counts as a successful reload; `missing` tells that case apart
    // from a read failure.
    return ini_.Load(file_, &missing) || missing;
}

} // namespace platform
