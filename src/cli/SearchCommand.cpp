// portelle-cli search: the discovery engine without a window.

#include "cli/Command.h"
#include "cli/SearchOptions.h"
#include "cli/SearchRun.h"
#include "cli/StreamPrompt.h"
#include "platform/Files.h"
#include "platform/HostAddress.h"
#include "platform/SettingsStore.h"
#include "resources/StringTable.h"

#include <cmath>
#include <csignal>
#include <unistd.h>

namespace cli {
namespace {

// The title names the per-user settings store that is read when --settings is not given.
constexpr std::string_view kApplicationTitle = res::Text(res::kAppTitle);

// Set by SIGINT or SIGTERM; a second one ends the program at once (the default action).
std::atomic<bool> interrupted{false};
// Holds the number of the signal that stopped the search, which becomes part of the exit status
// (128 + the number).
std::atomic<int> stopSignal{0};
// Only lock-free atomics can be written from a signal handler, so the build fails if these are
// not.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// Stores the signal number before raising the flag, and restores the default action, so a second
// Ctrl-C or SIGTERM ends the program at once.
extern "C" void OnSignal(int signal) {
    stopSignal = signal;
    interrupted = true;
    std::signal(signal, SIG_DFL);
}

class SearchCommand final : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* search = app.add_subcommand(
            "search", "search devices; without target flags the stored targets and mode are used");
        search->add_option("--mode", flags_.mode, "broadcast, ip or mac");
        search->add_option("--broadcast", flags_.broadcast, "broadcast address (mode broadcast)");
        search->add_option("--ip", flags_.ipList,
                           "addresses and A~B ranges, comma-separated (mode ip)");
        search->add_option("--rate", flags_.rate, "range requests per second, 10..1000");
        search->add_option("--mac", flags_.macList, "MAC addresses, comma-separated (mode mac)");
        search->add_option("--mac-range", flags_.macRange, "FROM~TO (mode mac)");
        search->add_option("--bind", bind_, "local address of the management port");
        search->add_option("--pc-address", pcAddress_,
                           "address the requests name as the PC's (default: this host's own)");
        // The upper bound is one year in seconds.
        search
            ->add_option("--wait", waitSeconds_,
                         "seconds to collect replies (with --watch: how long to watch)")
            ->check(CLI::Range(0.0, 31536000.0));
        // The range keeps watch intervals between 5 seconds and one day.
        search
            ->add_option("--watch", watchSeconds_,
                         "keep searching every SECONDS (at least 5) and print rows as they "
                         "appear, change and expire")
            ->check(CLI::Range(5, 86400));
        search->add_option("--format", format_, "table or json")
            ->capture_default_str()
            ->check(CLI::IsMember({"table", "json"}));
        search->add_option("--settings", settingsPath_,
                           "settings file to read the stored targets from (default: the "
                           "per-user store)");
        // The local port may be 0, while the destination port must be at least 1.
        AddHiddenRange(*search, "--port", localPort_, "local management port (tests)", 0, 65535);
        AddHiddenRange(*search, "--remote-port", remotePort_, "destination management port (tests)",
                       1, 65535);
        search->footer("Ctrl-C or SIGTERM ends the search: what was found is printed, and the "
                       "exit status is 130 (SIGINT) or 143 (SIGTERM).");
        AddHiddenRange(*search, "--receive-buffer", receiveBuffer_,
                       "receive buffer to ask for, bytes (tests)", 4096, 16 * 1024 * 1024);
        return search;
    }

    // Exit 1 for an unreadable --settings file, 2 for bad flags or addresses; otherwise
    // RunSearch's code is returned.
    int Run(std::ostream& out, std::ostream& err) override {
        // A settings file the user named must be there and readable.
        if (!settingsPath_.empty()) {
            if (const auto unreadable = platform::UnreadableFile(settingsPath_)) {
                err << "portelle-cli: --settings " << settingsPath_ << ": " << *unreadable << '\n';
                return 1;
            }
        }
        platform::SettingsStore store =
            settingsPath_.empty() ? platform::SettingsStore::ForApplication(kApplicationTitle)
                                  : platform::SettingsStore(settingsPath_);
        StreamPrompt prompt(err);
        // Flag errors print the rule's message as it stands and exit 2.
        const platform::Result<FlagSearch> search = ReadSearchFlags(flags_);
        if (!search) {
            err << search.failure().detail << '\n';
            return 2;
        }

        inventory::EngineSettings settings;
        if (bind_) {
            const auto address = platform::ParseIpv4(*bind_);
            if (!address) {
                err << "portelle-cli: --bind is not a dotted IPv4 address: " << *bind_ << '\n';
                return 2;
            }
            settings.bindAddress = *address;
        }
        if (pcAddress_) {
            const auto address = platform::ParseIpv4(*pcAddress_);
            if (!address) {
                err << "portelle-cli: --pc-address is not a dotted IPv4 address\n";
                return 2;
            }
            settings.pcAddress = *address;
        } else {
            // Without --pc-address the requests name this host's own address.
            settings.pcAddress = platform::OwnHostAddress();
        }
        // The hidden options' ranges stop at 65535, so these casts into 16 bits cannot wrap.
        settings.endpoint.localPort = static_cast<std::uint16_t>(localPort_);
        settings.endpoint.remotePort = static_cast<std::uint16_t>(remotePort_);
        // Zero, the default, keeps the endpoint's own receive buffer setting.
        if (receiveBuffer_ > 0) {
            settings.endpoint.receiveBufferBytes = receiveBuffer_;
        }

        BlockingQueue queue;
        platform::SystemTickClock clock;
        commands::Fleet fleet(store, prompt, queue, clock, settings);
        // The search reads the settings; it changes them only in memory.
        fleet.SetPersistent(false);

        SearchRun run;
        run.format = format_ == "json" ? OutputFormat::Json : OutputFormat::Table;
        run.watchSeconds = watchSeconds_;
        // --wait takes precedence over --watch: 2.5 rounds to 2500 ms. With neither flag, the
        // run's default duration applies.
        if (waitSeconds_) {
            run.duration = std::chrono::milliseconds(std::llround(*waitSeconds_ * 1000.0));
        } else if (watchSeconds_) {
            run.duration.reset(); // until interrupted
        }
        // Both flags are cleared before the handlers are installed.
        interrupted = false;
        stopSignal = 0;
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
        run.interrupted = &interrupted;
        run.signal = &stopSignal;
        // Progress is redrawn in place only when stderr is a terminal.
        run.progressOnTerminal = ::isatty(STDERR_FILENO) == 1;
        return RunSearch(fleet, queue, *search, prompt, run, out, err);
    }

private:
    SearchFlags flags_;
    std::optional<std::string> bind_;
    std::optional<std::string> pcAddress_;
    std::optional<double> waitSeconds_;
    std::optional<int> watchSeconds_;
    std::string format_ = "table";
    std::string settingsPath_;
    int localPort_ = protocol::kManagementPort;
    int remotePort_ = protocol::kManagementPort;
    int receiveBuffer_ = 0;
};

} // namespace

std::unique_ptr<Command> MakeSearchCommand() {
    return std::make_unique<SearchCommand>();
}
} // namespace cli
