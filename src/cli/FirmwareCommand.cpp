// portelle-cli firmware: download a kernel or AP image to one device, or to several devices of one
// model, as the window's Firmware Download does; a progress line on standard error when it is a
// terminal, one result per device, and (with --await) the version the device reports when it
// answers again after its restart.

#include "commands/FirmwareCommand.h"
#include "cli/Command.h"
#include "cli/DeviceFleet.h"
#include "cli/DeviceJson.h"
#include "cli/Password.h"
#include "firmware/ExternalPrograms.h"
#include "platform/ExitSignals.h"
#include "resources/StringTable.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace cli {
namespace {

// The progress line: percent, bytes, rate and time left; Ctrl-C is the Cancel button.
class TerminalProgress final : public firmware::ProgressIndicator {
public:
    // terminal gates every redraw of the progress line; captions are still written when standard
    // error is not a terminal.
    TerminalProgress(std::ostream& err, bool terminal, const platform::ExitSignals& signals)
        : err_(err), terminal_(terminal), signals_(signals) {}
    void Open() override {
        // Open restarts the clock, so rate and time left count from the start of this download and
        // not from construction.
        started_ = std::chrono::steady_clock::now();
        position_ = 0;
    }
    void SetRange(std::uint64_t total) override { total_ = total; }
    void SetCaption(const std::string& caption) override { err_ << caption << '\n'; }
    void SetStatus(const std::string& status) override {
        if (terminal_ && !status.empty()) {
            // ESC [K erases the rest of the terminal line, so a shorter status leaves no
            // characters of a longer earlier one behind.
            err_ << '\r' << status << "\x1b[K" << std::flush;
        }
    }
    void SetPosition(std::uint64_t position) override {
        position_ = position;
        // Without a terminal, or before SetRange gives a nonzero total, only the position is
        // stored; this also keeps the percent computation from dividing by zero.
        if (!terminal_ || total_ == 0) {
            return;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        // Average rate since Open: 524288 bytes after 4 s is 131072 bytes/s, shown as 128.0 KiB/s;
        // with a 1048576-byte total the next line gives 524288 / 131072 = 4 s left.
        const double rate = seconds > 0 ? static_cast<double>(position) / seconds : 0;
        const double left =
            rate > 0 ? static_cast<double>(total_ - std::min(total_, position)) / rate : 0;
        char line[160];
        std::snprintf(line, sizeof line, "\r%3d%%  %llu/%llu bytes  %.1f KiB/s  %.0f s left\x1b[K",
                      static_cast<int>(100 * position / total_),
                      static_cast<unsigned long long>(position),
                      static_cast<unsigned long long>(total_), rate / 1024, left);
        err_ << line << std::flush;
    }
    // A caught Ctrl-C or SIGTERM is reported as Cancel; ClearCancel resets only the local flag,
    // not the caught signal.
    bool PollCancel() override { return signals_.Caught() != 0 || cancelled_; }
    void ClearCancel() override { cancelled_ = false; }
    void Close() override {
        if (terminal_) {
            // Ends the line that the carriage returns kept overwriting.
            err_ << '\n';
        }
    }

private:
    std::ostream& err_;
    bool terminal_;
    const platform::ExitSignals& signals_;
    std::chrono::steady_clock::time_point started_;
    std::uint64_t total_ = 0;
    std::uint64_t position_ = 0;
    bool cancelled_ = false;
};

// Several devices at once: each has its own indicator, and one line on the terminal adds them
// up (devices done, percent, bytes, rate, time left).
class AggregateProgress {
public:
    // One Part per device is built up front and never replaced, so the references For hands out
    // stay valid as long as the aggregate lives.
    AggregateProgress(std::ostream& err, bool terminal, const platform::ExitSignals& signals,
                      std::size_t devices)
        : err_(err), terminal_(terminal), started_(std::chrono::steady_clock::now()),
          parts_(devices) {
        for (std::size_t i = 0; i < devices; ++i) {
            parts_[i] = std::make_unique<Part>(*this, signals);
        }
    }
    // at throws std::out_of_range for an index beyond the device count instead of reading past
    // parts_.
    firmware::ProgressIndicator& For(std::size_t index) { return *parts_.at(index); }

private:
    class Part final : public firmware::ProgressIndicator {
    public:
        Part(AggregateProgress& all, const platform::ExitSignals& signals)
            : all_(all), signals_(signals) {}
        void Open() override {
            // Every Part change goes through Update, so the field write and the summary redraw
            // happen under the shared mutex even when several downloads report at once.
            all_.Update(this, [](Part& p) { p.position_ = 0; });
        }
        void SetRange(std::uint64_t total) override {
            all_.Update(this, [total](Part& p) { p.total_ = total; });
        }
        void SetCaption(const std::string& caption) override { all_.Line(caption); }
        // Per-device status text is dropped: with several devices only the summary line is drawn.
        void SetStatus(const std::string&) override {}
        void SetPosition(std::uint64_t position) override {
            all_.Update(this, [position](Part& p) { p.position_ = position; });
        }
        // Only a caught signal cancels; a Part keeps no flag of its own, so ClearCancel has
        // nothing to reset.
        bool PollCancel() override { return signals_.Caught() != 0; }
        void ClearCancel() override {}
        void Close() override {
            all_.Update(this, [](Part& p) {
                // A closed part counts as complete whatever position it last reported, so the byte
                // sum and the finished count agree.
                p.position_ = p.total_;
                p.closed_ = true;
            });
        }

        // Public so that Update and its change lambdas can reach them; they are written only
        // inside Update, under the aggregate's mutex.
        std::uint64_t total_ = 0;
        std::uint64_t position_ = 0;
        bool closed_ = false;

    private:
        AggregateProgress& all_;
        const platform::ExitSignals& signals_;
    };

    template <class Change> void Update(Part* part, Change change) {
        std::lock_guard lock(mutex_);
        // The change is applied on every call and only the redraw is limited to once per 200 ms,
        // so no position is lost between redraws.
        change(*part);
        const auto now = std::chrono::steady_clock::now();
        if (!terminal_ || now - shown_ < std::chrono::milliseconds(200)) {
            return;
        }
        shown_ = now;
        std::uint64_t total = 0;
        std::uint64_t position = 0;
        int done = 0;
        for (const auto& p : parts_) {
            total += p->total_;
            // Each part contributes at most its own total: parts at 300/1000 and 1200/1000 sum to
            // 1300 of 2000, shown as 65%.
            position += std::min(p->position_, p->total_);
            done += p->closed_ ? 1 : 0;
        }
        const double seconds = std::chrono::duration<double>(now - started_).count();
        const double rate = seconds > 0 ? static_cast<double>(position) / seconds : 0;
        // total - position cannot wrap because every summed position was clamped to its part's
        // total.
        const double left = rate > 0 ? static_cast<double>(total - position) / rate : 0;
        char line[200];
        std::snprintf(line, sizeof line,
                      "\r%zu devices: %d finished  %3d%%  %llu/%llu bytes  %.1f KiB/s  %.0f s "
                      "left\x1b[K",
                      parts_.size(), done, total ? static_cast<int>(100 * position / total) : 0,
                      static_cast<unsigned long long>(position),
                      static_cast<unsigned long long>(total), rate / 1024, left);
        err_ << line << std::flush;
    }
    void Line(const std::string& text) {
        std::lock_guard lock(mutex_);
        // On a terminal the carriage return and erase put the caption over the summary line; the
        // summary reappears at the next Update that passes the 200 ms limit.
        err_ << (terminal_ ? "\r" : "") << text << (terminal_ ? "\x1b[K\n" : "\n") << std::flush;
    }

    std::ostream& err_;
    bool terminal_;
    std::chrono::steady_clock::time_point started_;
    // Starts at the clock's epoch, so the first Update already lies more than 200 ms after it and
    // draws.
    std::chrono::steady_clock::time_point shown_{};
    std::mutex mutex_;
    std::vector<std::unique_ptr<Part>> parts_;
};

// Kernel version and AP text together; kernel 2.5 gives "V2.5 " followed by the AP field, and a
// change in either part counts as a new version in AwaitNewVersion.
std::string VersionOf(const inventory::DeviceRecord& record) {
    return "V" + std::to_string(record.kernelMajor) + "." + std::to_string(record.kernelMinor) +
           " " + std::string(inventory::FieldText(record.apInfo));
}

class FirmwareCommand final : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* verb = app.add_subcommand(
            "firmware", "download a kernel or AP image to devices (several: one model only)");
        verb->add_option("--ip", ip_, "the devices' IPv4 addresses, comma-separated")->required();
        verb->add_option("--file", file_, "the image: Intel HEX (.hex), .bin or .dld")->required();
        verb->add_flag("--kernel", kernel_, "the image is a kernel (default: an AP image)");
        // --await takes fractional seconds from 0 to 600, and 0 turns the search after the
        // download off.
        verb->add_option("--await", awaitSeconds_,
                         "after a success, search for up to this many seconds until the device "
                         "answers again and report its version (0: do not wait)")
            ->capture_default_str()
            ->check(CLI::Range(0.0, 600.0));
        verb->add_option("--parallel", parallel_,
                         "download to up to this many devices at once (1: one after another)")
            ->capture_default_str()
            ->check(CLI::Range(1, 64));
        AddPasswordFlags(verb, password_);
        AddDeviceFleetFlags(verb, flags_);
        return verb;
    }

    int Run(std::ostream& out, std::ostream& err) override {
        // ReadAddressFlag receives err and so can report a bad list itself; the run then stops
        // with the bad-input status.
        const auto addresses = ReadAddressFlag(ip_, err);
        if (!addresses) {
            return 2;
        }
        DeviceFleet devices(flags_, err);
        if (const auto status = devices.Begin(ip_, *addresses, password_)) {
            return *status;
        }
        const std::string& password = devices.password();
        // The form as the user would fill it; a file the form refuses is bad input.
        commands::ScriptedForm<commands::FirmwareFormState> form(
            [&](commands::FirmwareFormState& state) {
                state.kernelChosen = kernel_;
                (kernel_ ? state.kernelPath : state.apPath) = file_;
                // The form applies to all devices only when --ip lists more than one.
                state.applyToAll = addresses->size() > 1;
                state.popUpReport = true;
            });
        // Each device that asks for a log-in gets the password.
        commands::ScriptedForm<commands::LoginFormState> login(
            [&](commands::LoginFormState& state) { state.password = password; }, true);
        platform::ExitSignals signals;
        const bool terminal = ::isatty(STDERR_FILENO) == 1;
        TerminalProgress progress(err, terminal, signals);
        AggregateProgress aggregate(err, terminal, signals, addresses->size());
        // Waits go through the signal watcher, so Ctrl-C or SIGTERM can cut a sleep short instead
        // of running out its full length.
        const auto sleep = [&signals](std::chrono::milliseconds duration) {
            signals.Wait(static_cast<int>(duration.count()));
        };
        firmware::SystemDownloaders external(sleep);
        commands::FirmwareFrontEnd frontEnd{progress, external, {}, {}, {}, sleep, nullptr};
        frontEnd.parallel = parallel_;
        frontEnd.cancelled = [&signals] { return signals.Caught() != 0; };
        // With --parallel 1 every device uses the single TerminalProgress line; only parallel runs
        // get one aggregate Part per device, selected by index.
        if (parallel_ > 1) {
            frontEnd.progressFor = [&](std::size_t index) -> firmware::ProgressIndicator& {
                return aggregate.For(index);
            };
        }
        std::vector<commands::FirmwareOutcome> outcomes;
        const auto result = commands::FirmwareDownload(devices.fleet(), devices.prompt(), form,
                                                       login, frontEnd, &outcomes);
        // A refused last form answer means the form rejected the input, which is bad input and
        // exit 2, checked before the download result.
        if (!form.verdicts.empty() && !form.verdicts.back().accepted) {
            return 2;
        }
        if (!result) {
            err << "portelle-cli: " << result.failure().detail << '\n';
            return 1;
        }
        // One row per device in the order of --ip (the walk goes in list order).
        const auto place = [&](const commands::FirmwareOutcome& outcome) {
            // An address not in the list gives the list size, so such outcomes sort after all
            // listed ones, and stable_sort keeps their relative order.
            return std::find(addresses->begin(), addresses->end(), outcome.device.ipAddress) -
                   addresses->begin();
        };
        std::stable_sort(outcomes.begin(), outcomes.end(),
                         [&](const auto& a, const auto& b) { return place(a) < place(b); });
        // No outcomes at all, or any address the fleet did not find, already makes the run fail.
        bool allGood = !outcomes.empty() && devices.missing() == 0;
        nlohmann::json report = nlohmann::json::array();
        for (const commands::FirmwareOutcome& outcome : outcomes) {
            nlohmann::json row;
            row["ip"] = platform::FormatIpv4(outcome.device.ipAddress);
            row["result"] = outcome.result;
            // Positive results other than the external-program marker count as downloaded; every
            // other result is explained by FailureMessage.
            row["message"] =
                outcome.result == firmware::kStartedExternally
                    ? std::string("started in the external download program")
                : outcome.result > 0
                    ? std::string("downloaded")
                    : firmware::FailureMessage(outcome.result, outcome.device, outcome.refusal);
            row["versionAfter"] = nullptr;
            // The version search runs only after a positive result that was not handed to the
            // external program, and only when --await is above 0.
            if (outcome.result > 0 && outcome.result != firmware::kStartedExternally &&
                awaitSeconds_ > 0) {
                const auto after = AwaitNewVersion(devices, outcome.device);
                if (after) {
                    row["versionAfter"] = *after;
                } else {
                    // The static_cast truncates the seconds, so --await 2.5 is reported as 2 s.
                    row["message"] = "downloaded; the device did not answer again within " +
                                     std::to_string(static_cast<int>(awaitSeconds_)) + " s";
                    allGood = false;
                }
            }
            // Any result not above zero fails the run even though its row is still printed.
            allGood = allGood && outcome.result > 0;
            report.push_back(row);
        }
        if (flags_.format == "json") {
            // JSON prints the full rows; the table prints the IP, the result code and the message,
            // plus the new version when one was seen.
            out << DumpJson(report) << '\n';
        } else {
            for (const auto& row : report) {
                out << row["ip"].get<std::string>() << "  " << row["result"].get<int>() << "  "
                    << row["message"].get<std::string>();
                if (!row["versionAfter"].is_null()) {
                    out << "  now " << row["versionAfter"].get<std::string>();
                }
                out << '\n';
            }
        }
        return allGood ? 0 : 1;
    }

private:
    // Searches until the device answers with a version other than the one it had.
    std::optional<std::string> AwaitNewVersion(DeviceFleet& devices,
                                               const inventory::DeviceRecord& before) {
        // The record taken after the download is the baseline; the device is matched by MAC
        // address, not by IP.
        const std::string old = VersionOf(before);
        std::optional<std::string> now;
        devices.WatchUntil(
            [&](const inventory::DeviceTable& table) {
                for (int slot = 0; slot < table.count(); ++slot) {
                    const inventory::DeviceRecord& record = table.at(slot);
                    if (record.macAddress == before.macAddress && VersionOf(record) != old) {
                        now = VersionOf(record);
                        // Returning true ends the WatchUntil search early; otherwise it runs to
                        // the time limit and now stays empty.
                        return true;
                    }
                }
                return false;
            },
            std::chrono::milliseconds(std::llround(awaitSeconds_ * 1000.0)));
        return now;
    }

    std::string ip_;
    std::string file_;
    bool kernel_ = false;
    // These defaults show in --help through capture_default_str: a 60 s search and one device at a
    // time.
    double awaitSeconds_ = 60;
    int parallel_ = 1;
    PasswordFlags password_;
    DeviceFleetFlags flags_;
};

} // namespace

std::unique_ptr<Command> MakeFirmwareCommand() {
    return std::make_unique<FirmwareCommand>();
}

} // namespace cli
