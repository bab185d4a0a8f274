// portelle-cli reboot: restart one or more devices with the reset frame, as the window's Reset
// with "Apply for all selected devices" does.

#include "cli/Command.h"
#include "cli/DeviceFleet.h"
#include "cli/Password.h"
#include "commands/ResetCommand.h"

#include <iostream>

namespace cli {
namespace {

// Resets every address given in one run through commands::Reset, with the login form filled from
// the fleet's password and applied to all of them, then optionally prints reset acknowledgements
// for a while.
class RebootCommand final : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* reboot = app.add_subcommand("reboot", "restart devices");
        reboot->add_option("--ip", ip_, "the devices' IPv4 addresses, comma-separated")->required();
        reboot
            ->add_option("--ack-wait", ackSeconds_,
                         "seconds to wait for reset acknowledgements afterwards")
            ->check(CLI::Range(0.0, 60.0));
        AddPasswordFlags(reboot, password_);
        AddDeviceFleetFlags(reboot, flags_);
        return reboot;
    }

    int Run(std::ostream& out, std::ostream& err) override {
        // ReadAddressFlag reports its own message on err, so exit 2 follows with nothing more
        // printed.
        const auto addresses = ReadAddressFlag(ip_, err);
        if (!addresses) {
            return 2;
        }
        DeviceFleet devices(flags_, err);
        // Begin returns an exit status when the run cannot go on; an empty result means continue.
        if (const auto status = devices.Begin(ip_, *addresses, password_)) {
            return *status;
        }
        const std::string& password = devices.password();
        // The scripted form types in the fleet's password and ticks apply-to-all, so one login
        // answers for every selected device.
        commands::ScriptedForm<commands::LoginFormState> login(
            [&](commands::LoginFormState& state) {
                state.password = password;
                state.applyToAll = true;
            });
        const auto result = commands::Reset(devices.fleet(), devices.prompt(), login);
        if (!result) {
            err << "portelle-cli: " << result.failure().detail << '\n';
            return 1;
        }
        // Any completion other than Done, such as a cancel, exits 1 without printing a message.
        if (*result != commands::Completion::Done) {
            return 1;
        }
        // With --ack-wait 2.5 the fleet is pumped for 2500 ms while the printer is the engine's
        // listener; afterwards the presenter is put back, because the printer lives only inside
        // this block.
        if (ackSeconds_ > 0) {
            AckPrinter printer(out);
            devices.fleet().engine().SetListener(&printer);
            devices.Pump(std::chrono::milliseconds(static_cast<long>(ackSeconds_ * 1000)));
            devices.fleet().engine().SetListener(&devices.fleet().presenter());
        }
        // The reset may have succeeded, but a device that was missing still makes the exit status
        // 1.
        return devices.missing() == 0 ? 0 : 1;
    }

private:
    // Prints every reset acknowledgement as the window's notice words it.
    class AckPrinter final : public inventory::DiscoveryListener {
    public:
        explicit AckPrinter(std::ostream& out) : out_(out) {}
        void OnResetAck(platform::Ipv4 device) override {
            const auto o = platform::Octets(device);
            out_ << res::Format(res::kResetAckFrom, o[0], o[1], o[2], o[3]) << std::endl;
        }

    private:
        std::ostream& out_;
    };

    std::string ip_;
    double ackSeconds_ = 0;
    PasswordFlags password_;
    DeviceFleetFlags flags_;
};

} // namespace

std::unique_ptr<Command> MakeRebootCommand() {
    return std::make_unique<RebootCommand>();
}

} // namespace cli
