#pragma once
// portelle-cli's search: the fleet's discovery run headless. The CLI's main thread plays the UI
// thread: it drains the engine's queue, so every table change happens there, as in the GUI.

#include "cli/SearchOptions.h"
#include "commands/Fleet.h"
#include "inventory/DiscoveryEngine.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace cli {

// The engine's message queue for a thread that waits on it.
class BlockingQueue final : public inventory::EngineQueue {
public:
    void Post(const inventory::EngineMessage& message) override;
    // The next message, or nothing when none came before the deadline.
    std::optional<inventory::EngineMessage> Pop(std::chrono::steady_clock::time_point deadline);

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<inventory::EngineMessage> messages_;
};

enum class OutputFormat { Table, Json };

struct SearchRun {
    // How long to collect replies; with a watch interval, how long to keep watching (nothing:
    // until `interrupted` is set).
    std::optional<std::chrono::milliseconds> duration = std::chrono::milliseconds(3000);
    // Periodic searches at this interval, printing rows as they appear, change and expire.
    std::optional<int> watchSeconds;
    OutputFormat format = OutputFormat::Table;
    // Set by SIGINT or SIGTERM: the search (a range walk too) stops within a second, prints what
    // it found and the run ends with 128 + the signal.
    const std::atomic<bool>* interrupted = nullptr;
    const std::atomic<int>* signal = nullptr;
    // Where the notice of a long walk and the progress go, and whether that is a terminal.
    bool progressOnTerminal = false;
};

// The walk's notice and progress lines. A walk longer than a minute says so before it starts
// (how many addresses, how long at its rate); on a terminal the progress is shown in place,
// at most once a second.
class WalkReporter {
public:
    WalkReporter(std::ostream& err, bool terminal) : err_(err), terminal_(terminal) {}
    void operator()(const inventory::WalkProgress& progress);

private:
    std::ostream& err_;
    bool terminal_;
    std::chrono::steady_clock::time_point lastShown_{};
    bool shown_ = false;
};

// Starts the fleet's discovery with the search the flags name (through its command; the stored
// search when they name none), collects replies for the run's time and prints the table (or,
// when watching, the events). `queue` is the one the fleet's engine posts to; messages go to
// `prompt`. Returns the exit code.
int RunSearch(commands::Fleet& fleet, BlockingQueue& queue, const FlagSearch& search,
              res::UserPrompt& prompt, const SearchRun& run, std::ostream& out, std::ostream& err);

} // namespace cli
