// portelle-cli reach: the reachability steps for a device at an address, as a command does before
// it contacts the device: a device outside the PC's subnets gets a temporary address in its
// subnet, returned when the command ends (also on Ctrl-C and SIGTERM) unless --keep.

#include "cli/Command.h"
#include "cli/StreamPrompt.h"
#include "platform/ExitSignals.h"
#include "resources/StringTable.h"
#include "tools/SystemReachability.h"

#include <nlohmann/json.hpp>

namespace cli {
namespace {

// Parses the device's address and mask, runs the reachability steps on a SystemReachability inside
// an inner scope, prints what was borrowed, and returns the addresses before that scope ends
// unless --keep was given.
class ReachCommand final : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* sub = app.add_subcommand(
            "reach", "make a device reachable, borrowing an address in its subnet when needed");
        sub->add_option("--ip", ip_, "the device's IPv4 address")->required();
        sub->add_option("--mask", mask_, "the device's subnet mask")->capture_default_str();
        sub->add_flag("--keep", keep_, "leave the borrowed address on the interface at exit");
        // The range caps the hold at one day; 0, the default, returns the address as soon as it is
        // printed.
        sub->add_option("--hold", holdSeconds_,
                        "keep the address this many seconds (Ctrl-C ends early), then return it")
            ->check(CLI::Range(0, 86400));
        sub->add_option("--format", format_, "json or table")
            ->capture_default_str()
            ->check(CLI::IsMember({"json", "table"}));
        sub->footer("Ctrl-C or SIGTERM returns the borrowed address and ends with exit status 130 "
                    "(SIGINT) or 143 (SIGTERM).");
        return sub;
    }

    // Exit 2 for a bad --ip or --mask, 1 when nothing could be borrowed or an address was not
    // returned, 128 + the signal number when a signal arrived, and 0 otherwise.
    int Run(std::ostream& out, std::ostream& err) override {
        inventory::DeviceRecord device;
        const auto address = platform::ParseIpv4(ip_);
        const auto mask = platform::ParseIpv4(mask_);
        if (!address || !mask) {
            // Names --mask only when the address parsed, so with both flags bad the message names
            // --ip.
            err << "portelle-cli: " << (address ? "--mask" : "--ip")
                << " is not a dotted IPv4 address: " << (address ? mask_ : ip_) << '\n';
            return 2;
        }
        device.ipAddress = *address;
        device.netmask = *mask;

        // Declared before the inner scope because the stop check captures it by reference and must
        // not outlive it.
        const platform::ExitSignals signals;
        StreamPrompt prompt(err);
        int status = 0;
        {
            tools::SystemReachability reach;
            // Lets the steps end early once SIGINT or SIGTERM has been caught.
            reach.SetStopCheck([&signals] { return signals.Caught() != 0; });
            if (!tools::RunReachabilitySteps(reach, device, inventory::SearchMode::Broadcast,
                                             prompt)) {
                err << "portelle-cli: no address in the subnet of " << ip_
                    << " could be borrowed\n";
                status = 1;
            } else {
                Print(reach.LastBorrowed(), out);
                if (keep_) {
                    reach.Keep();
                } else if (holdSeconds_ > 0) {
                    // The wait takes milliseconds: --hold 90 waits 90000 ms. The 86400 cap keeps
                    // the product well inside an int.
                    signals.Wait(holdSeconds_ * 1000);
                }
            }
            // Runs whether or not the steps succeeded, and also after --keep or a hold.
            reach.ReturnAddresses();
            // Each reason is printed and turns the status to 1; a caught signal still takes
            // precedence below.
            for (const std::string& why : reach.TakeReturnFailures()) {
                err << res::Format(res::kAddressNotReturned, why.c_str()) << '\n';
                status = 1;
            }
        }
        if (signals.Caught() != 0) {
            // SIGINT (2) gives 130 and SIGTERM (15) gives 143, replacing any status set above.
            return 128 + signals.Caught();
        }
        return status;
    }

private:
    void Print(const std::optional<tools::SystemReachability::Borrowed>& borrowed,
               std::ostream& out) const {
        if (format_ == "json") {
            // The JSON is {"local": true} when nothing was borrowed; a borrow replaces it with a
            // whole new object.
            nlohmann::json doc = {{"local", true}};
            if (borrowed) {
                doc = {{"adapter", borrowed->interfaceName},
                       {"borrowed", platform::FormatIpv4(borrowed->address)},
                       {"mask", mask_},
                       {"added", borrowed->added}};
            }
            out << doc.dump() << std::endl;
        } else if (borrowed) {
            // The mask printed is the --mask text as typed, not one read back from the interface.
            out << "borrowed " << platform::FormatIpv4(borrowed->address) << " mask " << mask_
                << " on " << borrowed->interfaceName
                << (borrowed->added ? "" : " (already there: it stays)") << std::endl;
        } else {
            out << ip_ << " is in a local subnet: nothing borrowed" << std::endl;
        }
    }

    std::string ip_;
    std::string mask_ = "255.255.255.0";
    bool keep_ = false;
    int holdSeconds_ = 0;
    std::string format_ = "table";
};

} // namespace

std::unique_ptr<Command> MakeReachCommand() {
    return std::make_unique<ReachCommand>();
}
} // namespace cli
