// portelle-cli locate: make a device signal its position. One locate frame, or with --seconds the
// frame repeated every 3 s for that long (the window's Locate switched on, then off).

#include "commands/LocateCommand.h"
#include "cli/Command.h"
#include "cli/DeviceFleet.h"

namespace cli {
namespace {

class LocateCommand final : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* locate = app.add_subcommand("locate", "make a device signal its position");
        locate->add_option("--ip", ip_, "the device's IPv4 address")->required();
        auto* off = locate->add_flag("--off", off_,
                                     "stop locating: nothing is sent, the device stops by itself");
        locate
            ->add_option("--seconds", seconds_,
                         "keep locating this long (a frame every 3 s), then stop")
            ->check(CLI::Range(1, 86400))
            ->excludes(off);
        AddDeviceFleetFlags(locate, flags_);
        return locate;
    }

    int Run(std::ostream& out, std::ostream& err) override {
        (void)out;
        const auto address = platform::ParseIpv4(ip_);
        if (!address) {
            err << "portelle-cli: --ip is not a dotted IPv4 address: " << ip_ << '\n';
            return 2;
        }
        if (off_) {
            // Locating lives in the repeats of a running program; a device stops on its own
            // when no more frames come.
            return 0;
        }
        DeviceFleet devices(flags_, err);
        if (devices.badInput()) {
            err << *devices.badInput() << '\n';
            return 2;
        }
        if (!devices.FindAddresses(ip_, {*address})) {
            return 1;
        }
        auto& fleet = devices.fleet();
        if (!commands::Locate(fleet)) {
            return 1;
        }
        if (seconds_) {
            devices.Pump(std::chrono::seconds(*seconds_));
            commands::Locate(fleet); // off
        }
        return 0;
    }

private:
    std::string ip_;
    bool off_ = false;
    std::optional<int> seconds_;
    DeviceFleetFlags flags_;
};

} // namespace

std::unique_ptr<Command> MakeLocateCommand() {
    return std::make_unique<LocateCommand>();
}

} // namespace cli
