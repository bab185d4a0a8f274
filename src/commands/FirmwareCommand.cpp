#include "commands/FirmwareCommand.h"

#include "commands/DeviceCommands.h"
#include "firmware/PrepareDevice.h"
#include "platform/Files.h"
#include "resources/StringTable.h"
#include "tools/Reachability.h"

#include <algorithm>
#include <cctype>

namespace commands {

namespace {

constexpr std::string_view kSection = "DOWNLOADFROMDISKDLG";
constexpr std::string_view kKernelPath = "KERNELPATH";
constexpr std::string_view kApPath = "APPATH";

std::string DefaultFolder() {
    const std::filesystem::path folder =
        platform::WritableDataFolder(platform::ExecutableDirectory(), "Firmware");
    return folder.empty() ? std::string() : (folder / "").string();
}

FirmwareFormState FormFor(Fleet& fleet, const inventory::DeviceRecord& device) {
    FirmwareFormState state;
    const platform::Ipv4 ip = device.ipAddress;
    state.intro = res::Format(res::kFirmwareFormIntro,
                              std::string(inventory::FieldText(device.modelName)).c_str(),
                              ip & 0xFF, ip >> 8 & 0xFF, ip >> 16 & 0xFF, ip >> 24 & 0xFF);
    state.kernelVersion =
        "V" + std::to_string(device.kernelMajor) + "." + std::to_string(device.kernelMinor);
    state.apVersion = std::string(inventory::FieldText(device.apInfo));
    const std::string fallback = DefaultFolder();
    state.kernelPath = fleet.store().GetString(kSection, kKernelPath, "");
    state.apPath = fleet.store().GetString(kSection, kApPath, "");
    if (state.kernelPath.empty()) {
        state.kernelPath = fallback;
    }
    if (state.apPath.empty()) {
        state.apPath = fallback;
    }
    state.applyToAllEnabled = fleet.selection().selected.size() > 1;
    return state;
}

} // namespace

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
        return OkVerdict::Refuse(state.kernelChosen ? kFirmwareKernelField : kFirmwareApField);
    }
    return OkVerdict::Accept();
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
    fleet.store().SetString(kSection, kKernelPath, chosen->kernelPath);
    fleet.store().SetString(kSection, kApPath, chosen->apPath);

    inventory::CommandBracket bracket(fleet.engine());
    config::ModelTable installed;
    if (frontEnd.models == nullptr) {
        installed.Load(config::LocateModelTable());
    }
    const config::ModelTable& models = frontEnd.models ? *frontEnd.models : installed;
    const bool all = chosen->applyToAll && chosen->applyToAllEnabled;
    std::vector<int> slots;
    if (all) {
        for (const int slot : SelectedSlots(fleet)) {
            if (fleet.table().at(slot).modelName == focusedDevice.modelName) {
                slots.push_back(slot);
            }
        }
    } else {
        slots.push_back(*focused);
    }
    const bool reportEach = !all || chosen->popUpReport;
    bool confirm = true;
    for (const int slot : slots) {
        inventory::DeviceRecord device = fleet.table().at(slot);
        if (tools::Reachability* reach = fleet.reachability()) {
            const inventory::SearchMode mode = fleet.targets().mode;
            if (!tools::RunReachabilitySteps(*reach, device, mode, prompt)) {
                return Completion::Cancelled; // the whole command ends silently
            }
            if (mode != inventory::SearchMode::Broadcast && !reach->IsLocal(device) &&
                prompt.Message(res::Text(res::kDifferentSubnet), res::Icon::Warning,
                               res::Buttons::OkCancel) != res::Answer::Ok) {
                continue;
            }
        }
        if (!firmware::PrepareDevice(device, prompt)) {
            continue; // it told why
        }
        if (frontEnd.status) {
            frontEnd.status(std::string(res::Text(res::kBeginDownloading)));
        }
        firmware::DispatchContext context{
            prompt,
            frontEnd.progress,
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
        };
        firmware::DownloadRequest request{
            device, chosen->kernelChosen ? chosen->kernelPath : chosen->apPath,
            chosen->kernelChosen, confirm};
        const int result = firmware::DispatchDownload(request, context);
        confirm = false;
        if (frontEnd.status) {
            frontEnd.status(std::string(res::Text(res::kReady)));
        }
        if (outcomes) {
            outcomes->push_back({slot, device, result});
        }
        if (result > 0) {
            if (frontEnd.writingFlashNotice) {
                frontEnd.writingFlashNotice(device);
            }
        } else {
            if (reportEach) {
                prompt.Message(firmware::FailureMessage(result, device), res::Icon::Warning);
            }
        }
    }
    return Completion::Done;
}

} // namespace commands
