#pragma once
// Firmware Download: the "Download Firmware from Disk" form, then for the focused device (or every
// selected device of its model) the reachability steps, the download by category and the
// writing-flash notice or the failure message.

#include "commands/Authorize.h"
#include "commands/Command.h"
#include "commands/Fleet.h"
#include "commands/Form.h"
#include "firmware/Dispatch.h"
#include "tools/Reachability.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace commands {

struct FirmwareFormState {
    std::string intro;         // names the device
    std::string kernelVersion; // "V%d.%d"
    std::string apVersion;     // the AP text
    bool kernelChosen = false; // AP is preselected
    std::string kernelPath;
    std::string apPath;
    bool applyToAllEnabled = false; // offered with more than one row selected
    bool applyToAll = false;
    bool popUpReport = false; // only together with applyToAll
};

// The chosen path must end in .hex, .dld or .bin (its last five characters, any case) and name a
// readable file; the message names which firmware.
OkVerdict FirmwareOkRule(const FirmwareFormState& state, res::UserPrompt& prompt);
inline constexpr int kFirmwareKernelField = 1;
inline constexpr int kFirmwareApField = 2;

// What the front end supplies besides forms: the progress window, the external programs, the
// notice after a success, and a status-line text.
struct FirmwareFrontEnd {
    firmware::ProgressIndicator& progress;
    firmware::ExternalDownloaders& external;
    std::function<void(const inventory::DeviceRecord&)> writingFlashNotice;
    std::function<void(const std::string&)> status;
    firmware::DispatchTiming timing;
    std::function<void(std::chrono::milliseconds)> sleep;
    const config::ModelTable* models = nullptr; // null: the installed table
    // Runs the download job (every device's steps, after the form). Null: right here. The window
    // runs it on a worker thread and keeps painting; it then passes a prompt and a log-in form
    // that carry their questions over to its own thread.
    std::function<void(const std::function<void()>& job)> runJob{};
    // Devices downloaded at once (1: one after another). With more, everything the steps share
    // (prompt, log-in form, reachability, status, notice) is used by one device at a time.
    int parallel = 1;
    // Each device's own progress indicator (by its place in the walk); null: `progress` for all.
    std::function<firmware::ProgressIndicator&(std::size_t index)> progressFor{};
    // True once the user has cancelled the whole command (Ctrl-C): devices not yet started are
    // not started and count as failed.
    std::function<bool()> cancelled{};
    // The download itself; null: firmware::DispatchDownload (tests put a fake here).
    std::function<int(const firmware::DownloadRequest&, firmware::DispatchContext&)> dispatch{};
};

// One device's outcome (for the command line's report), in the order of the walk.
struct FirmwareOutcome {
    int slot = -1;
    inventory::DeviceRecord device;
    int result = firmware::kFailed;
    std::string refusal{}; // why the image was refused before sending (result kImageUnfit)
};

// The devices of one command, after its form, and what became of each.
struct FirmwareWalk {
    struct Device {
        int slot = -1;
        inventory::DeviceRecord device; // a snapshot
    };
    tools::Reachability* reachability = nullptr;
    inventory::SearchMode mode = inventory::SearchMode::Broadcast;
    bool reportEach = true; // a failure message for every device that fails
    std::filesystem::path image;
    bool kernel = false;
    std::vector<Device> devices;
    // Filled by the walk: one per device, in the order of `devices` (none when skipped).
    std::vector<std::optional<FirmwareOutcome>> outcomes;
    bool endedSilently = false; // the reachability steps ended the command
};

// The per-device steps for every device of the walk, `frontEnd.parallel` at a time. The first
// device that reaches the download carries the confirm flag.
void RunFirmwareWalk(FirmwareWalk& walk, res::UserPrompt& prompt, Form<LoginFormState>& login,
                     FirmwareFrontEnd& frontEnd, const config::ModelTable& models);

CommandResult FirmwareDownload(Fleet& fleet, res::UserPrompt& prompt, Form<FirmwareFormState>& form,
                               Form<LoginFormState>& login, FirmwareFrontEnd& frontEnd,
                               std::vector<FirmwareOutcome>* outcomes = nullptr);

} // namespace commands
