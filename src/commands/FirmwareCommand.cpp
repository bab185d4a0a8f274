/*
 * Runs the firmware download command. The form is filled from the focused device and the
 * remembered paths, and the accepted paths are stored back. The target devices are copied into a
 * walk, which runs each device's reachability steps and download. Devices run one after another on
 * the calling thread, or are handed out to several worker threads. With workers, the prompt and
 * log-in form are wrapped so every call holds the walk's recursive mutex. A confirm flag passed
 * between devices lets only the first device to reach the download carry it in its request.
 */
#include "commands/FirmwareCommand.h"

#include "commands/DeviceCommands.h"
#include "firmware/PrepareDevice.h"
#include "platform/Files.h"
#include "resources/StringTable.h"
#include "tools/Reachability.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace commands {

namespace {

// The store section and keys under which the last kernel and AP paths are remembered.
constexpr std::string_view kSection = "DOWNLOADFROMDISKDLG";
constexpr std::string_view kKernelPath = "KERNELPATH";
constexpr std::string_view kApPath = "APPATH";

std::string DefaultFolder() {
    const std::filesystem::path folder =
        platform::WritableDataFolder(platform::ExecutableDirectory(), "Firmware");
    // Appending an empty element leaves a trailing separator, so the form shows a folder rather
    // than a file. With no writable folder, the fallback is empty.
    return folder.empty() ? std::string() : (folder / "").string();
}

FirmwareFormState FormFor(Fleet& fleet, const inventory::DeviceRecord& device) {
    FirmwareFormState state;
    const platform::Ipv4 ip = device.ipAddress;
    // The address's four bytes go in lowest byte first.
    state.intro = res::Format(res::kFirmwareFormIntro,
                              std::string(inventory::FieldText(device.modelName)).c_str(),
                              ip & 0xFF, ip >> 8 & 0xFF, ip >> 16 & 0xFF, ip >> 24 & 0xFF);
    // For example, kernel 2 and minor 5 give "V2.5".
    state.kernelVersion =
        "V" + std::to_string(device.kernelMajor) + "." + std::to_string(device.kernelMinor);
    state.apVersion = std::string(inventory::FieldText(device.apInfo));
    const std::string fallback = DefaultFolder();
    state.kernelPath = fleet.store().GetString(kSection, kKernelPath, "");
    state.apPath = fleet.store().GetString(kSection, kApPath, "");
    // A path not yet remembered starts at the fallback folder.
    if (state.kernelPath.empty()) {
        state.kernelPath = fallback;
    }
    if (state.apPath.empty()) {
        state.apPath = fallback;
    }
    state.applyToAllEnabled = fleet.selection().selected.size() > 1;
    return state;
}

// Everything the per-device steps share. With several devices at once, `shared` is held while a
// device uses the prompt, the log-in form, the reachability steps, the status line or the notice
// (recursive: a reachability step asks through the prompt). The confirm flag goes to the first
// device that reaches the download; the others wait until it is past its question.
struct WalkShared {
    std::recursive_mutex shared;
    std::mutex confirmMutex;
    std::condition_variable confirmDone;
    // Taken means some device holds the flag. Passed means that device is past its question, after
    // which no other device takes it.
    bool confirmTaken = false;
    bool confirmPassed = false;
    // Read by the loops and by DownloadOne without a lock. Set once a device's reachability steps
    // end the command.
    std::atomic<bool> stop{false};
};

// Each question runs under the shared mutex. Because the mutex is recursive, DownloadOne can
// already hold it around the reachability steps and still ask through this prompt.
class LockedPrompt final : public res::UserPrompt {
public:
    LockedPrompt(res::UserPrompt& inner, std::recursive_mutex& mutex)
        : inner_(inner), mutex_(mutex) {}
    res::Answer Message(std::string_view text, res::Icon icon, res::Buttons buttons) override {
        std::lock_guard lock(mutex_);
        return inner_.Message(text, icon, buttons);
    }

private:
    res::UserPrompt& inner_;
    std::recursive_mutex& mutex_;
};

class LockedLoginForm final : public Form<LoginFormState> {
public:
    LockedLoginForm(Form<LoginFormState>& inner, std::recursive_mutex& mutex)
        : inner_(inner), mutex_(mutex) {}
    bool Run(const LoginFormState& start, const OkRule& ok) override {
        std::lock_guard lock(mutex_);
        return inner_.Run(start, ok);
    }

private:
    Form<LoginFormState>& inner_;
    std::recursive_mutex& mutex_;
};

// Takes the confirm flag when no device has reached the download yet, or waits while the device
// that took it has not passed its question.
bool TakeConfirmFlag(WalkShared& shared) {
    // Proceeds when nobody holds the flag or the holder has passed. For example, A takes it and
    // gets true; B blocks here until A passes, then gets false.
    std::unique_lock lock(shared.confirmMutex);
    shared.confirmDone.wait(lock, [&] { return !shared.confirmTaken || shared.confirmPassed; });
    if (shared.confirmPassed) {
        return false;
    }
    shared.confirmTaken = true;
    return true;
}

void PassConfirmFlag(WalkShared& shared) {
    {
        // The flag is set under the lock but notified after releasing it, so woken waiters do not
        // immediately block on the mutex.
        std::lock_guard lock(shared.confirmMutex);
        shared.confirmPassed = true;
    }
    shared.confirmDone.notify_all();
}

// One device: reachability, the download, then the notice or the failure message.
void DownloadOne(FirmwareWalk& walk, std::size_t index, WalkShared& shared, res::UserPrompt& prompt,
                 Form<LoginFormState>& login, FirmwareFrontEnd& frontEnd,
                 const config::ModelTable& models) {
    const int slot = walk.devices[index].slot;
    inventory::DeviceRecord device = walk.devices[index].device;
    if (tools::Reachability* reach = walk.reachability) {
        // The steps run under the shared mutex, and stop is checked inside it, so after one device
        // ends the command no waiting device starts its steps.
        std::lock_guard lock(shared.shared);
        if (shared.stop) {
            return;
        }
        if (!tools::RunReachabilitySteps(*reach, device, walk.mode, prompt)) {
            shared.stop = true; // the whole command ends silently
            // Makes FirmwareDownload report Cancelled even if other devices already finished.
            walk.endedSilently = true;
            return;
        }
        // The subnet warning applies only outside broadcast mode and only for non-local devices.
        // Cancel skips just this device and leaves its outcome empty.
        if (walk.mode != inventory::SearchMode::Broadcast && !reach->IsLocal(device) &&
            prompt.Message(res::Text(res::kDifferentSubnet), res::Icon::Warning,
                           res::Buttons::OkCancel) != res::Answer::Ok) {
            return;
        }
    }
    // A refused preparation also leaves the outcome empty, unlike a user cancel, which records
    // kFailed.
    if (!firmware::PrepareDevice(device, prompt)) {
        return; // it told why
    }
    if (frontEnd.cancelled && frontEnd.cancelled()) {
        walk.outcomes[index] = FirmwareOutcome{slot, device, firmware::kFailed, {}};
        return;
    }
    const auto status = [&](res::StringId id) {
        if (frontEnd.status) {
            std::lock_guard lock(shared.shared);
            frontEnd.status(std::string(res::Text(id)));
        }
    };
    status(res::kBeginDownloading);
    // Each device gets its own indicator by walk index when the front end provides one; otherwise
    // all devices share one.
    firmware::ProgressIndicator& progress =
        frontEnd.progressFor ? frontEnd.progressFor(index) : frontEnd.progress;
    // May block here until the device holding the flag passes its question.
    const bool confirm = TakeConfirmFlag(shared);
    firmware::DispatchContext context{
        prompt,
        progress,
        frontEnd.external,
        models,
        [&](firmware::TransferDevice& transfer) {
            const auto typed = AuthorizePrompt(device, 1, prompt, login);
            if (!typed) {
                return false;
            }
            transfer.userName = std::string(inventory::FieldText(typed->userName));
            transfer.password = std::string(inventory::FieldText(typed->password));
            return true;
        },
        frontEnd.timing,
        frontEnd.sleep,
        [&] { PassConfirmFlag(shared); },
        {},
    };
    const firmware::DownloadRequest request{device, walk.image, walk.kernel, confirm};
    const int result = frontEnd.dispatch ? frontEnd.dispatch(request, context)
                                         : firmware::DispatchDownload(request, context);
    // Passing again is harmless and ensures waiting devices wake even when the dispatcher never
    // called its callback.
    PassConfirmFlag(shared); // a device has reached the download, whatever became of it
    status(res::kReady);
    // Each index is written by exactly one worker, since indices are handed out once.
    walk.outcomes[index] = FirmwareOutcome{slot, device, result, context.refusal};
    std::lock_guard lock(shared.shared);
    // Only a positive result counts as success. A zero or negative result gets the failure
    // message, and only when each device is to be reported.
    if (result > 0) {
        if (frontEnd.writingFlashNotice) {
            frontEnd.writingFlashNotice(device);
        }
    } else if (walk.reportEach) {
        prompt.Message(firmware::FailureMessage(result, device, context.refusal),
                       res::Icon::Warning);
    }
}

} // namespace

// The last five characters, lowercased, must contain one of the extensions. For example,
// "C:\fw\AP.BIN" gives "p.bin". A path of five characters or fewer is checked whole.
OkVerdict FirmwareOkRule(const FirmwareFormState& state, res::UserPrompt& prompt) {
    const std::string& path = state.kernelChosen ? state.kernelPath : state.apPath;
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string tail = lower.size() > 5 ? lower.substr(lower.size() - 5) : lower;
    const bool named = tail.find(".hex") != std::string::npos ||
                       tail.find(".dld") != std::string::npos ||
                       tail.find(".bin") != std::string::npos;
    if (!named || platform::UnreadableFile(path)) {
        prompt.Message(
            res::Text(state.kernelChosen ? res::kKernelFileInvalid : res::kApFileInvalid),
            res::Icon::Warning);
        // The refusal names the field of the chosen firmware, so the form reopens on it.
        return OkVerdict::Refuse(state.kernelChosen ? kFirmwareKernelField : kFirmwareApField);
    }
    return OkVerdict::Accept();
}

void RunFirmwareWalk(FirmwareWalk& walk, res::UserPrompt& prompt, Form<LoginFormState>& login,
                     FirmwareFrontEnd& frontEnd, const config::ModelTable& models) {
    WalkShared shared;
    walk.outcomes.assign(walk.devices.size(), std::nullopt);
    walk.endedSilently = false;
    // For example, 3 devices with parallel 8 give 3 workers, and parallel 0 gives 1.
    const std::size_t workers = std::min<std::size_t>(
        walk.devices.size(), static_cast<std::size_t>(std::max(1, frontEnd.parallel)));
    if (workers <= 1) {
        // One after another, on this thread.
        for (std::size_t i = 0; i < walk.devices.size() && !shared.stop; ++i) {
            DownloadOne(walk, i, shared, prompt, login, frontEnd, models);
        }
        return;
    }
    LockedPrompt lockedPrompt(prompt, shared.shared);
    LockedLoginForm lockedLogin(login, shared.shared);
    // Each worker claims the next index until the list runs out or stop is set.
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            for (std::size_t i = next++; i < walk.devices.size() && !shared.stop; i = next++) {
                DownloadOne(walk, i, shared, lockedPrompt, lockedLogin, frontEnd, models);
            }
        });
    }
    // All threads are joined before returning, so the outcomes are complete and the wrappers and
    // shared state outlive every worker.
    for (std::thread& thread : threads) {
        thread.join();
    }
}

CommandResult FirmwareDownload(Fleet& fleet, res::UserPrompt& prompt, Form<FirmwareFormState>& form,
                               Form<LoginFormState>& login, FirmwareFrontEnd& frontEnd,
                               std::vector<FirmwareOutcome>* outcomes) {
    const auto focused = FocusedSlot(fleet);
    if (!focused) {
        return Completion::NotAvailable;
    }
    const inventory::DeviceRecord focusedDevice = fleet.table().at(*focused);
    std::optional<FirmwareFormState> chosen;
    // The rule keeps the accepted state, so chosen stays empty when the form ends without an
    // accepted OK.
    const bool ok = form.Run(FormFor(fleet, focusedDevice), [&](const FirmwareFormState& state) {
        const OkVerdict verdict = FirmwareOkRule(state, prompt);
        if (verdict.accepted) {
            chosen = state;
        }
        return verdict;
    });
    if (!ok || !chosen) {
        return Completion::Cancelled;
    }
    // The paths are remembered once the form is accepted, before any download runs.
    fleet.store().SetString(kSection, kKernelPath, chosen->kernelPath);
    fleet.store().SetString(kSection, kApPath, chosen->apPath);

    // The bracket stays held through the whole job, so the snapshots in the walk match the table
    // while it runs.
    inventory::CommandBracket bracket(fleet.engine());
    config::ModelTable installed;
    if (frontEnd.models == nullptr) {
        installed.Load(config::LocateModelTable());
    }
    const config::ModelTable& models = frontEnd.models ? *frontEnd.models : installed;
    // Several devices are used only when the box is both ticked and enabled.
    const bool all = chosen->applyToAll && chosen->applyToAllEnabled;
    std::vector<int> slots;
    if (all) {
        for (const int slot : SelectedSlots(fleet)) {
            // Only selected devices whose model name equals the focused one's are kept; the
            // focused device is included only if it is selected.
            if (fleet.table().at(slot).modelName == focusedDevice.modelName) {
                slots.push_back(slot);
            }
        }
    } else {
        slots.push_back(*focused);
    }
    // The devices as they are now: the job works on these snapshots (discovery is paused).
    FirmwareWalk walk{fleet.reachability(),
                      fleet.targets().mode,
                      !all || chosen->popUpReport,
                      chosen->kernelChosen ? chosen->kernelPath : chosen->apPath,
                      chosen->kernelChosen,
                      {},
                      {}};
    for (const int slot : slots) {
        walk.devices.push_back({slot, fleet.table().at(slot)});
    }
    // The job captures locals by reference, and the outcomes are read right after runJob returns,
    // so the job is expected to have finished by then.
    const auto job = [&] { RunFirmwareWalk(walk, prompt, login, frontEnd, models); };
    if (frontEnd.runJob) {
        frontEnd.runJob(job);
    } else {
        job();
    }
    // Skipped devices have no outcome, so fewer outcomes than devices may be returned.
    if (outcomes) {
        for (auto& outcome : walk.outcomes) {
            if (outcome) {
                outcomes->push_back(std::move(*outcome));
            }
        }
    }
    return walk.endedSilently ? Completion::Cancelled : Completion::Done;
}

} // namespace commands
