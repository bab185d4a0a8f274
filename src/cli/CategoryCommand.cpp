// portelle-cli category: the category probe against one device.

#include "cli/Command.h"
#include "config/ModelTable.h"

namespace cli {
namespace {

// Registers the `category` verb. Add binds `--ip` to ip_ and `--timeout-ms` to timeoutMs_. Run
// reads them only after a successful parse.
class CategoryCommand final : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* sub = app.add_subcommand(
            "category", "probe a device's transfer ports and print its model category");
        sub->add_option("--ip", ip_, "the device's IPv4 address")->required();
        sub->add_option("--timeout-ms", timeoutMs_, "wait per port")
            ->capture_default_str()
            ->check(CLI::Range(1, 60000));
        return sub;
    }

    int Run(std::ostream& out, std::ostream& err) override {
        const auto address = platform::ParseIpv4(ip_);
        if (!address) {
            err << "portelle-cli: --ip is not a dotted IPv4 address: " << ip_ << '\n';
            return 2;
        }
        // The parser's range check keeps timeoutMs_ within 1..60000, so the unsigned cast never
        // sees a negative value.
        const auto code = config::ProbeCategory(*address, static_cast<unsigned>(timeoutMs_));
        if (!code) {
            err << "portelle-cli: no transfer port of " << ip_ << " accepted a connection\n";
            return 1;
        }
        // A code that CategoryOfCode cannot map falls back to Other, so any device whose port
        // accepted prints some category name with exit 0. Exit 1 is kept for no port answering.
        out << config::CategoryName(config::CategoryOfCode(*code).value_or(config::Category::Other))
            << '\n';
        return 0;
    }

private:
    std::string ip_;
    int timeoutMs_ = 2000;
};

} // namespace

std::unique_ptr<Command> MakeCategoryCommand() {
    return std::make_unique<CategoryCommand>();
}
} // namespace cli
