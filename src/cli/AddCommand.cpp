// portelle-cli add: a device that does not answer searches, entered by hand as the "Add a Device"
// dialog does, printed as `search` prints its devices.

#include "cli/Command.h"
#include "cli/DeviceFleet.h"
#include "commands/ManualEntry.h"

namespace cli {
namespace {

// Registers `add` with four required options plus the fleet flags. Run feeds them to the AddDevice
// command through a scripted form, as one filled-in dialog.
class AddCommand final : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* add = app.add_subcommand("add", "enter a device by hand and print its record");
        add->add_option("--ip", ip_, "the device's IPv4 address")->required();
        add->add_option("--mask", mask_, "its subnet mask")->required();
        add->add_option("--gateway", gateway_, "its default gateway")->required();
        add->add_option("--model", model_, "its model name as the device reports it")->required();
        AddDeviceFleetFlags(add, flags_);
        return add;
    }

    int Run(std::ostream& out, std::ostream& err) override {
        commands::AddDeviceFormState typed;
        // Each tuple pairs an option's text with its destination field and flag name. The first
        // one that fails to parse ends the run with status 2, so later ones are not checked.
        for (auto [text, value, flag] : {std::tuple{&ip_, &typed.address, "--ip"},
                                         std::tuple{&mask_, &typed.netmask, "--mask"},
                                         std::tuple{&gateway_, &typed.gateway, "--gateway"}}) {
            const auto parsed = platform::ParseIpv4(*text);
            if (!parsed) {
                err << "portelle-cli: " << flag << " is not a dotted IPv4 address: " << *text
                    << '\n';
                return 2;
            }
            *value = *parsed;
        }
        // The model length is checked before any fleet is built, so an overlong name costs no
        // network setup.
        if (model_.size() > commands::kAddedModelMax) {
            err << "portelle-cli: --model holds at most " << commands::kAddedModelMax
                << " characters\n";
            return 2;
        }
        typed.modelName = model_;
        DeviceFleet devices(flags_, err);
        if (devices.badInput()) {
            err << *devices.badInput() << '\n';
            return 2;
        }
        // The scripted form replays the one prepared state in place of user input.
        commands::ScriptedForm<commands::AddDeviceFormState> form(
            std::vector<commands::AddDeviceFormState>{typed});
        const auto result = commands::AddDevice(devices.fleet(), devices.prompt(), form, {});
        // A form entry that was rejected gives status 2 without a message here. This is told apart
        // from the command's own failure, which gives status 1 below.
        if (!form.verdicts.empty() && !form.verdicts.back().accepted) {
            return 2;
        }
        if (!result) {
            err << "portelle-cli: " << result.failure().detail << '\n';
            return 1;
        }
        // Only a successful add prints the device list, in the same form `search` prints it.
        devices.PrintDevices(out);
        return 0;
    }

private:
    std::string ip_, mask_, gateway_, model_;
    DeviceFleetFlags flags_;
};

} // namespace

std::unique_ptr<Command> MakeAddCommand() {
    return std::make_unique<AddCommand>();
}

} // namespace cli
