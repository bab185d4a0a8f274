// The walk over the devices of one Firmware Download with a fake transfer: one after another on
// the caller's thread, or up to N at once with every result in the walk's order; the first device
// that reaches the download asks for confirmation and the others wait until it is past it.

#include "commands/FirmwareCommand.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

using namespace firmware;

// Shows nothing and never reports Cancel, so only the front end's own cancelled check can stop a
// walk.
class NoProgress final : public ProgressIndicator {
public:
    void Open() override {}
    void SetRange(std::uint64_t) override {}
    void SetCaption(const std::string&) override {}
    void SetStatus(const std::string&) override {}
    void SetPosition(std::uint64_t) override {}
    bool PollCancel() override { return false; }
    void ClearCancel() override {}
    void Close() override {}
};

// Both external programs fail at once, so any run that reached them would end in kFailed.
class NoPrograms final : public ExternalDownloaders {
public:
    int StartQs(const TransferDevice&, const std::filesystem::path&, res::UserPrompt&) override {
        return kFailed;
    }
    int StartZeta(const TransferDevice&, const std::filesystem::path&, ProgressIndicator&,
                  res::UserPrompt&) override {
        return kFailed;
    }
};

// Device i gets slot i and the address 10.77.16.(30 + i), so a dispatch can recover the slot as
// the last octet minus 30.
commands::FirmwareWalk WalkOf(int devices) {
    commands::FirmwareWalk walk;
    walk.image = "/tmp/ap.hex";
    for (int i = 0; i < devices; ++i) {
        inventory::DeviceRecord record{};
        platform::SetFieldText(record.modelName, "SD1108");
        record.ipAddress = platform::MakeIpv4(10, 77, 16, static_cast<std::uint8_t>(30 + i));
        walk.devices.push_back({i, record});
    }
    return walk;
}

// The expected peak is the smaller of parallel and the device count; for example {8, 3} can only
// reach 3.
TEST(FirmwareWalkTest, AtMostNAtOnceAndResultsInOrder) {
    struct Case {
        int parallel;
        int devices;
        int expectedPeak;
    };
    for (const Case c : {Case{1, 4, 1}, Case{3, 10, 3}, Case{10, 20, 10}, Case{8, 3, 3}}) {
        commands::FirmwareWalk walk = WalkOf(c.devices);
        NoProgress shared;
        NoPrograms programs;
        std::vector<NoProgress> own(static_cast<std::size_t>(c.devices));
        std::atomic<int> running{0};
        std::atomic<int> peak{0};
        std::mutex seenMutex;
        std::vector<std::pair<std::size_t, ProgressIndicator*>> seen;
        const auto caller = std::this_thread::get_id();
        std::atomic<bool> offThread{false};
        commands::FirmwareFrontEnd frontEnd{shared, programs, {}, {}, {}, {}, nullptr};
        frontEnd.parallel = c.parallel;
        frontEnd.progressFor = [&](std::size_t index) -> ProgressIndicator& {
            return own.at(index);
        };
        frontEnd.dispatch = [&](const DownloadRequest& request, DispatchContext& context) {
            context.pastConfirmation(); // no question: the next devices may start
            // running counts the dispatches in progress. The compare-exchange loop raises peak to
            // now unless another thread has already stored a larger value.
            const int now = ++running;
            int was = peak;
            while (now > was && !peak.compare_exchange_weak(was, now)) {
            }
            offThread = offThread || std::this_thread::get_id() != caller;
            // Later devices finish sooner, so completion order differs from the walk's.
            const int last = static_cast<int>(request.device.ipAddress >> 24);
            std::this_thread::sleep_for(std::chrono::milliseconds(5 + 3 * (60 - last)));
            {
                std::lock_guard lock(seenMutex);
                seen.emplace_back(static_cast<std::size_t>(last - 30), &context.progress);
            }
            --running;
            // Octets 30, 35, 40 and so on fail. Each success returns its own octet, so a result
            // stored in the wrong slot would show.
            return last % 5 == 0 ? kFailed : last; // some fail, each success is its own value
        };
        res::ScriptedPrompt prompt;
        commands::ScriptedForm<commands::LoginFormState> login;
        config::ModelTable models;
        commands::RunFirmwareWalk(walk, prompt, login, frontEnd, models);

        EXPECT_EQ(peak, c.expectedPeak) << "parallel " << c.parallel;
        // Only a walk with parallel above 1 runs dispatch off the caller's thread.
        EXPECT_EQ(offThread, c.parallel > 1) << "parallel " << c.parallel;
        ASSERT_EQ(walk.outcomes.size(), static_cast<std::size_t>(c.devices));
        int failures = 0;
        for (int i = 0; i < c.devices; ++i) {
            // Outcomes are indexed by walk position, and each one must be filled whatever order
            // the dispatches finished in.
            ASSERT_TRUE(walk.outcomes[i]);
            EXPECT_EQ(walk.outcomes[i]->slot, i);
            const int last = 30 + i;
            EXPECT_EQ(walk.outcomes[i]->result, last % 5 == 0 ? kFailed : last);
            failures += last % 5 == 0 ? 1 : 0;
        }
        for (const auto& [index, progress] : seen) {
            EXPECT_EQ(progress, &own[index]); // each device its own indicator
        }
        // One failure message per failed device (the report is on).
        EXPECT_EQ(static_cast<int>(prompt.shown.size()), failures);
    }
}

// The dispatch whose request asks for confirmation sleeps 40 ms before setting answered and
// calling pastConfirmation. Any other dispatch that runs before that counts as early.
TEST(FirmwareWalkTest, OnlyTheFirstDeviceAsksAndTheOthersWaitForItsAnswer) {
    for (const int parallel : {1, 4}) {
        commands::FirmwareWalk walk = WalkOf(6);
        NoProgress progress;
        NoPrograms programs;
        commands::FirmwareFrontEnd frontEnd{progress, programs, {}, {}, {}, {}, nullptr};
        frontEnd.parallel = parallel;
        std::atomic<bool> answered{false};
        std::atomic<int> asked{0};
        std::atomic<int> early{0};
        frontEnd.dispatch = [&](const DownloadRequest& request, DispatchContext& context) {
            if (request.confirm) {
                ++asked;
                std::this_thread::sleep_for(std::chrono::milliseconds(40)); // the user reads
                answered = true;
                context.pastConfirmation();
            } else if (!answered) {
                ++early;
            }
            return 1;
        };
        res::ScriptedPrompt prompt;
        commands::ScriptedForm<commands::LoginFormState> login;
        config::ModelTable models;
        commands::RunFirmwareWalk(walk, prompt, login, frontEnd, models);
        EXPECT_EQ(asked, 1) << "parallel " << parallel;
        EXPECT_EQ(early, 0) << "parallel " << parallel;
    }
}

} // namespace

namespace {

// Once the first dispatch sets cancelled, the walk starts no more devices. At most parallel
// dispatches ran, and every device left out still gets an outcome.
TEST(FirmwareWalkTest, DevicesNotStartedWhenTheCommandIsCancelledFail) {
    for (const int parallel : {1, 2}) {
        commands::FirmwareWalk walk = WalkOf(5);
        NoProgress progress;
        NoPrograms programs;
        commands::FirmwareFrontEnd frontEnd{progress, programs, {}, {}, {}, {}, nullptr};
        frontEnd.parallel = parallel;
        std::atomic<int> started{0};
        std::atomic<bool> cancelled{false};
        frontEnd.cancelled = [&] { return cancelled.load(); };
        frontEnd.dispatch = [&](const DownloadRequest&, DispatchContext& context) {
            context.pastConfirmation();
            ++started;
            // Set inside the first dispatch. With parallel 2, a second dispatch may already be
            // under way, which is why started is bounded by parallel rather than 1.
            cancelled = true; // Ctrl-C while the first devices download
            return 1;
        };
        res::ScriptedPrompt prompt;
        commands::ScriptedForm<commands::LoginFormState> login;
        config::ModelTable models;
        commands::RunFirmwareWalk(walk, prompt, login, frontEnd, models);
        EXPECT_LE(started, parallel);
        int failed = 0;
        for (const auto& outcome : walk.outcomes) {
            ASSERT_TRUE(outcome); // every device has its result
            failed += outcome->result == kFailed ? 1 : 0;
        }
        // Started devices return 1, so the failures count exactly the devices never dispatched.
        EXPECT_EQ(failed, 5 - started) << "parallel " << parallel;
    }
}

} // namespace
