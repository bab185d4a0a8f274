/*
 * AddSettingsFlags registers one verb's flags into a SettingsFlags, and SettingsRun turns those
 * flags into reachable devices. Prepare has to run first and succeed, because devices_ and device_
 * stay null until it does, and fleet(), prompt(), device() and Focused() all dereference them.
 * Prepare parses the addresses, loads the model table and starts the fleet search. It then logs in
 * every selected device and builds the configuration connection only once each of them reports
 * logged in.
 */
#include "cli/SettingsRun.h"

#include "commands/Auth.h"
#include "commands/DeviceCommands.h"
#include "resources/StringTable.h"

#include <iostream>

namespace cli {

// `several` changes only the help text of --ip; the flag is required either way and is stored as
// the raw text in flags.ip.
void AddSettingsFlags(CLI::App* verb, SettingsFlags& flags, bool several) {
    verb->add_option("--ip", flags.ip,
                     several ? "the devices' IPv4 addresses, comma-separated"
                             : "the device's IPv4 address")
        ->required();
    AddPasswordFlags(*verb, flags.password);
    AddDeviceFleetFlags(verb, flags.fleet);
    // The empty group keeps --models out of the help listing while it still parses.
    verb->add_option("--models", flags.modelsPath, "model table (default: Portelle.ini)")
        ->group("");
}

SettingsRun::SettingsRun(const SettingsFlags& flags, std::ostream& err)
    : flags_(flags), err_(err) {}

std::optional<int> SettingsRun::Prepare() {
    // Malformed --ip text is bad input and gives exit status 2, before any search starts.
    const auto addresses = ReadAddressFlag(flags_.ip, err_);
    if (!addresses) {
        return 2;
    }
    addresses_ = *addresses;
    // An empty --models means the table is taken from config::LocateModelTable().
    models_.Load(flags_.modelsPath.empty() ? config::LocateModelTable()
                                           : std::filesystem::path(flags_.modelsPath));
    devices_ = std::make_unique<DeviceFleet>(flags_.fleet, err_);
    // Begin returns a status only when the search or password step ends the verb; that status is
    // passed through unchanged.
    if (const auto status = devices_->Begin(flags_.ip, addresses_, flags_.password, true)) {
        return *status;
    }
    const std::string& password = devices_->password();
    // Log in to every selected device, as Login with "Apply for all selected devices" does.
    commands::ScriptedForm<commands::LoginFormState> login([&](commands::LoginFormState& state) {
        state.password = password;
        state.applyToAll = true;
    });
    commands::AuthOptions options;
    options.models = &models_;
    commands::AuthReport report;
    const auto result = commands::Login(fleet(), prompt(), login, options, &report);
    if (!result) {
        err_ << "portelle-cli: " << result.failure().detail << '\n';
        return 1;
    }
    // Login can succeed as a command yet leave a device with loggedIn 0. Any such device ends the
    // verb with 1, and nothing more is printed here.
    for (const int slot : commands::SelectedSlots(fleet())) {
        if (fleet().table().at(slot).loggedIn == 0) {
            return 1; // the login told why
        }
    }
    // The connection is created only after every selected device is logged in.
    device_ = std::make_unique<commands::ConfigSettingsDevice>(prompt(), models_);
    return std::nullopt;
}

const inventory::DeviceRecord& SettingsRun::Focused() {
    // Relies on Prepare having succeeded, so that the fleet has a focused slot to dereference.
    return fleet().table().at(*commands::FocusedSlot(fleet()));
}

} // namespace cli
