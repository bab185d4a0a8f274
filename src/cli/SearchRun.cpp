/*
 * Runs the discovery engine without a window. BlockingQueue carries the engine's messages to the
 * calling thread, which pops them in slices of at most 100 ms and hands each one to the engine, so
 * every table change happens on that one thread. WalkReporter turns range-walk progress into a
 * notice and, on a terminal, an in-place progress line; WatchPrinter prints table events when
 * watching. RunSearch attaches both to the engine, starts discovery, runs the flag search, loops
 * until the deadline or an interruption, drains what is left, stops discovery, detaches its locals
 * and chooses the exit code.
 */
#include "cli/SearchRun.h"

#include "cli/DeviceJson.h"
#include "inventory/DeviceText.h"
#include "platform/Privileged.h"
#include "resources/StringTable.h"

#include <algorithm>

namespace cli {

// The lock is released before notifying, so the woken thread does not block straight away on the
// mutex.
void BlockingQueue::Post(const inventory::EngineMessage& message) {
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(message);
    }
    ready_.notify_one();
}

std::optional<inventory::EngineMessage>
BlockingQueue::Pop(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // The predicate form copes with spurious wakeups and returns false only when the deadline has
    // passed with the queue still empty; a deadline already past returns at once with whatever is
    // queued.
    if (!ready_.wait_until(lock, deadline, [this] { return !messages_.empty(); })) {
        return std::nullopt;
    }
    // Copied out before pop_front, since the deque element is destroyed by the pop.
    const auto message = messages_.front();
    messages_.pop_front();
    return message;
}

namespace {

std::string DurationText(double seconds) {
    const auto whole = static_cast<long long>(seconds + 0.5);
    if (whole < 120) {
        return std::to_string(whole) + " s";
    }
    if (whole < 2 * 3600) {
        return std::to_string(whole / 60) + " min";
    }
    if (whole < 2 * 86400) {
        return std::to_string(whole / 3600) + " h";
    }
    return std::to_string(whole / 86400) + " days";
}

} // namespace

void WalkReporter::operator()(const inventory::WalkProgress& progress) {
    // A report with nothing sent is the walk's start: it only decides on the notice. With 65536
    // requests at rate 100, 655.36 s exceeds a minute and prints "about 10 min". The rate is
    // clamped to 1, so a zero rate cannot divide by zero.
    if (progress.sent == 0) {
        const double seconds =
            static_cast<double>(progress.total) / static_cast<double>(std::max(progress.rate, 1));
        if (seconds > 60.0) {
            err_ << "portelle-cli: the range walk sends " << progress.total << " requests at "
                 << progress.rate << " per second: about " << DurationText(seconds)
                 << " (Ctrl-C stops it and prints what was found)" << std::endl;
        }
        return;
    }
    if (!terminal_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // The final report is always shown and ends the line; earlier ones show at most once a second,
    // each overwriting the last through the leading "\r".
    const bool last = progress.sent == progress.total;
    if (!last && shown_ && now - lastShown_ < std::chrono::seconds(1)) {
        return;
    }
    lastShown_ = now;
    shown_ = true;
    // Integer percentage: 250 of 1000 gives 25. The divisor is clamped to 1 for a zero total.
    err_ << "\rwalked " << progress.sent << " of " << progress.total << " addresses ("
         << progress.sent * 100 / std::max<std::uint64_t>(progress.total, 1) << " %)"
         << (last ? "\n" : "") << std::flush;
}

namespace {

// Prints rows as they appear, change and expire.
class WatchPrinter final : public inventory::DiscoveryListener {
public:
    WatchPrinter(const inventory::DeviceTable& table, OutputFormat format, std::ostream& out)
        : table_(table), format_(format), out_(out) {}

    // Records are read from the table by slot when the event arrives; printed row numbers are slot
    // + 1.
    void OnRecordInserted(int slot, int, int) override { Print("added", table_.at(slot), slot); }
    void OnRecordRefreshed(int slot) override { Print("changed", table_.at(slot), slot); }
    void OnRecordRemoved(int slot, int, int) override {
        if (format_ == OutputFormat::Json) {
            // The row number goes into the JSON as a string.
            out_ << DumpJson({{"event", "removed"}, {"row", std::to_string(slot + 1)}}, false)
                 << std::endl;
        } else {
            out_ << "removed row " << slot + 1 << std::endl;
        }
    }
    void OnResetAck(platform::Ipv4 device) override {
        if (format_ == OutputFormat::Json) {
            out_ << DumpJson({{"event", "resetAck"}, {"ipAddress", platform::FormatIpv4(device)}},
                             false)
                 << std::endl;
        } else {
            const auto o = platform::Octets(device);
            out_ << res::Format(res::kResetAckFrom, o[0], o[1], o[2], o[3]) << std::endl;
        }
    }

private:
    // Table format is the event word followed by the row's cell texts, each separated by a tab.
    void Print(const char* event, const inventory::DeviceRecord& record, int slot) {
        if (format_ == OutputFormat::Json) {
            out_ << DumpJson({{"event", event}, {"device", RecordToJson(record, slot)}}, false)
                 << std::endl;
            return;
        }
        std::string line = event;
        for (const auto& cell : inventory::RowTexts(record, slot)) {
            line += "\t" + cell;
        }
        out_ << line << std::endl;
    }

    const inventory::DeviceTable& table_;
    OutputFormat format_;
    std::ostream& out_;
};

} // namespace

int RunSearch(commands::Fleet& fleet, BlockingQueue& queue, const FlagSearch& search,
              res::UserPrompt& prompt, const SearchRun& run, std::ostream& out, std::ostream& err) {
    inventory::DiscoveryEngine& engine = fleet.engine();
    const inventory::DeviceTable& table = fleet.table();
    // Periodic searches only when watching.
    engine.SetSearchInterval(run.watchSeconds.value_or(0));
    WatchPrinter printer(table, run.format, out);
    // The printer is attached only when watching; otherwise the whole table is printed once at the
    // end.
    if (run.watchSeconds) {
        engine.SetListener(&printer);
    }
    WalkReporter reporter(err, run.progressOnTerminal);
    engine.SetWalkObserver([&reporter](const inventory::WalkProgress& p) { reporter(p); });
    engine.SetStopFlag(run.interrupted);
    // The second argument is true only when the flags named no mode, the case where the stored
    // search runs at start; with a mode, the flag search below is the first one.
    fleet.StartDiscovery(true, !search.mode.has_value());
    if (!engine.endpoint().IsOpen()) {
        err << "portelle-cli: cannot open the management port (see PORTELLE_DEBUG=1)\n";
        fleet.StopDiscovery();
        return 1;
    }
    if (const auto notice = platform::ReceiveBufferNotice(
            engine.endpoint().config().receiveBufferBytes, engine.endpoint().ReceiveBufferSize())) {
        err << "portelle-cli: " << *notice << '\n';
    }
    if (search.mode) {
        const commands::CommandResult searched = RunFlagSearch(fleet, prompt, search);
        if (!searched) {
            if (!searched.failure().detail.empty()) {
                err << searched.failure().detail << '\n';
            }
            fleet.StopDiscovery();
            // Bad input exits 2 and other failures exit 1; a form refusal carries an empty detail,
            // so nothing more was printed above.
            return searched.failure().badInput ? 2 : 1;
        }
    }

    const auto start = std::chrono::steady_clock::now();
    // Without a duration the deadline is the largest time point, so only the stop flag ends the
    // loop.
    const auto end =
        run.duration ? start + *run.duration : std::chrono::steady_clock::time_point::max();
    const auto stopped = [&run] { return run.interrupted != nullptr && run.interrupted->load(); };
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end || stopped()) {
            break;
        }
        // Each wait lasts at most 100 ms, so the stop flag is checked at least that often.
        const auto slice = std::min(end, now + std::chrono::milliseconds(100));
        if (const auto message = queue.Pop(slice)) {
            engine.Handle(*message);
        }
    }
    // What already arrived is part of what was found.
    while (const auto message = queue.Pop(std::chrono::steady_clock::now())) {
        engine.Handle(*message);
    }
    fleet.StopDiscovery();
    // The observer captures the local reporter and the stop flag points into the caller's run, so
    // both are detached before this function returns.
    engine.SetWalkObserver({});
    engine.SetStopFlag(nullptr);

    // When watching, the rows were already printed as events.
    if (!run.watchSeconds) {
        if (run.format == OutputFormat::Json) {
            out << DumpJson(TableToJson(table, true)) << '\n';
        } else {
            PrintTable(out, table, true);
        }
    }
    out.flush();
    if (stopped()) {
        const int signal = run.signal != nullptr ? run.signal->load() : 0;
        // A stop with no recorded signal number counts as SIGINT (2), giving 130.
        return 128 + (signal != 0 ? signal : 2);
    }
    return 0;
}

} // namespace cli
