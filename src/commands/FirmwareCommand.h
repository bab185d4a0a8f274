#pragma once
// Firmware Download: the "Download Firmware from Disk" form, then for the focused device (or every
// selected device of its model) the reachability steps, the download by category and the
// writing-flash notice or the failure message.

#include "commands/Authorize.h"
#include "commands/Command.h"
#include "commands/Fleet.h"
#include "commands/Form.h"
#include "firmware/Dispatch.h"

#include <functional>
#include <string>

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
};

// One device's outcome (for the command line's report).
struct FirmwareOutcome {
    int slot = -1;
    inventory::DeviceRecord device;
    int result = firmware::kFailed;
};

CommandResult FirmwareDownload(Fleet& fleet, res::UserPrompt& prompt, Form<FirmwareFormState>& form,
                               Form<LoginFormState>& login, FirmwareFrontEnd& frontEnd,
                               std::vector<FirmwareOutcome>* outcomes = nullptr);

} // namespace commands
