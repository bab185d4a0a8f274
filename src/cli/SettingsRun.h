#pragma once
// What the settings verbs of portelle-cli (snmp, export, import, diff) share: the devices named by
// --ip found by a search, selected in list order with the first focused, logged in with the
// password from PORTELLE_PASSWORD or --password-file, and the configuration connection to them.

#include "cli/DeviceFleet.h"
#include "cli/Password.h"
#include "commands/SettingsCommands.h"
#include "config/ModelTable.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace cli {

struct SettingsFlags {
    std::string ip;
    PasswordFlags password;
    DeviceFleetFlags fleet;
    std::string modelsPath;
};

// Adds --ip (a list when `several`), the password flags and the device-fleet flags.
void AddSettingsFlags(CLI::App* verb, SettingsFlags& flags, bool several);

class SettingsRun {
public:
    SettingsRun(const SettingsFlags& flags, std::ostream& err);

    // Finds and logs in the devices. The exit status to return when it fails (1, or 2 for bad
    // input); nothing when every device was found and took the password.
    std::optional<int> Prepare();

    commands::Fleet& fleet() { return devices_->fleet(); }
    res::UserPrompt& prompt() { return devices_->prompt(); }
    commands::SettingsDevice& device() { return *device_; }
    const config::ModelTable& models() const { return models_; }
    // The focused device's record.
    const inventory::DeviceRecord& Focused();
    std::size_t addressCount() const { return addresses_.size(); }

private:
    const SettingsFlags& flags_;
    std::ostream& err_;
    std::vector<platform::Ipv4> addresses_;
    config::ModelTable models_;
    std::unique_ptr<DeviceFleet> devices_;
    std::unique_ptr<commands::ConfigSettingsDevice> device_;
};

} // namespace cli
