/*
 * Runs Download Parameter as a fixed sequence: an erase warning the user must confirm, a check
 * that the focused device is QS_Normal in the model table, the parameter form, the FTP log-in
 * form, then one FTP upload of the chosen file under its bare name. Each form's OK callback runs
 * the matching rule and copies accepted values out (the path, or the credentials into a local copy
 * of the record), so a Cancel leaves nothing half-applied. NoticeGuard brackets only the upload,
 * and ParameterOutcome, when given, collects the device and the last message shown through tell.
 */
#include "commands/ParameterCommand.h"

#include "commands/Authorize.h"
#include "commands/DeviceCommands.h"
#include "commands/Notices.h"
#include "firmware/PrepareDevice.h"
#include "platform/Files.h"
#include "resources/StringTable.h"

#include <memory>

namespace commands {

namespace {

// Store section and key under which the path from the last OK of the form is kept between runs.
constexpr std::string_view kSection = "PARAMETERDOWNLOADDLG";
constexpr std::string_view kPathKey = "PARAMETERPATH";

// The starting path when nothing is stored: the writable Parameter data folder with a trailing
// separator (joining an empty name adds it), or an empty string when no folder is found.
std::string DefaultFolder() {
    const std::filesystem::path folder =
        platform::WritableDataFolder(platform::ExecutableDirectory(), "Parameter");
    return folder.empty() ? std::string() : (folder / "").string();
}

// The waiting notice stays open until the upload is over, whichever way it ends.
class NoticeGuard {
public:
    // Every front-end callback is optional; an unset one is skipped.
    NoticeGuard(ParameterFrontEnd& frontEnd, const std::string& text) : frontEnd_(frontEnd) {
        if (frontEnd_.openNotice) {
            frontEnd_.openNotice(text);
        }
    }
    // Runs on every way out of the scope that built it, so the notice closes and the status
    // returns to Ready whether Put succeeded or not.
    ~NoticeGuard() {
        if (frontEnd_.closeNotice) {
            frontEnd_.closeNotice();
        }
        if (frontEnd_.status) {
            frontEnd_.status(std::string(res::Text(res::kReady)));
        }
    }
    // Not copyable, so the notice is closed by one destructor only.
    NoticeGuard(const NoticeGuard&) = delete;
    NoticeGuard& operator=(const NoticeGuard&) = delete;

private:
    ParameterFrontEnd& frontEnd_;
};

} // namespace

// Refuses an empty path, an unreadable file, or a path ending in '/' (its remote name would be
// empty); the warning comes first, then focus goes back to the path field.
OkVerdict ParameterOkRule(const ParameterFormState& state, res::UserPrompt& prompt) {
    if (state.path.empty() || platform::UnreadableFile(state.path) ||
        RemoteParameterName(state.path).empty()) {
        prompt.Message(res::Text(res::kParameterFileInvalid), res::Icon::Warning);
        return OkVerdict::Refuse(ParameterFormState::kPathField);
    }
    return OkVerdict::Accept();
}

// Reuses the general log-in rule by copying the two fields into a LoginFormState; its other fields
// keep their defaults.
OkVerdict FtpLoginOkRule(const FtpLoginFormState& state, const inventory::DeviceRecord& device,
                         res::UserPrompt& prompt) {
    LoginFormState login;
    login.userName = state.userName;
    login.password = state.password;
    return LoginOkRule(login, device, prompt);
}

// Only '/' counts as a separator: "/tmp/p.ini" gives "p.ini", "/tmp/" gives an empty name, and a
// path with only backslashes comes back whole.
std::string RemoteParameterName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

CommandResult DownloadParameter(Fleet& fleet, res::UserPrompt& prompt,
                                Form<ParameterFormState>& form, Form<FtpLoginFormState>& login,
                                ParameterFrontEnd& frontEnd, ParameterOutcome* outcome) {
    // Without a caller outcome the results go to this local, so the code below writes to told
    // unconditionally.
    ParameterOutcome ignored;
    ParameterOutcome& told = outcome ? *outcome : ignored;
    const auto tell = [&](const std::string& text, res::Icon icon) {
        told.message = text;
        prompt.Message(text, icon);
    };

    // Anything but OK to the erase warning cancels before any device is looked at.
    if (prompt.Message(res::Text(res::kEraseOnlySomeModels), res::Icon::Warning,
                       res::Buttons::OkCancel) != res::Answer::Ok) {
        return Completion::Cancelled;
    }
    const auto focused = FocusedSlot(fleet);
    if (!focused) {
        return Completion::NotAvailable;
    }
    // The installed table is loaded only when the front end supplies none.
    config::ModelTable installed;
    if (frontEnd.models == nullptr) {
        installed.Load(config::LocateModelTable());
    }
    const config::ModelTable& models = frontEnd.models ? *frontEnd.models : installed;
    // Set before the category check so a refusal still reports which device it concerned; a
    // refusal ends Done, not as a failure.
    told.device = fleet.table().at(*focused);
    if (config::CategoryOf(told.device, models) != config::Category::QsNormal) {
        tell(std::string(res::Text(res::kParameterNotAllowed)), res::Icon::Warning);
        return Completion::Done;
    }

    // From here on the work runs inside the command bracket; the record is read again, and the
    // credentials typed below go into this local copy, not into the table.
    inventory::CommandBracket bracket(fleet.engine());
    inventory::DeviceRecord device = fleet.table().at(*focused);
    told.device = device;

    ParameterFormState start;
    start.intro = DeviceMessage(res::kParameterFormIntro, device);
    start.path = fleet.store().GetString(kSection, kPathKey, "");
    if (start.path.empty()) {
        start.path = DefaultFolder();
    }
    std::string path;
    const bool chosen = form.Run(start, [&](const ParameterFormState& state) {
        // The path is remembered at every OK, also one the check refuses.
        fleet.store().SetString(kSection, kPathKey, state.path);
        const OkVerdict verdict = ParameterOkRule(state, prompt);
        if (verdict.accepted) {
            path = state.path;
        }
        return verdict;
    });
    if (!chosen) {
        return Completion::Cancelled;
    }

    FtpLoginFormState credentials;
    credentials.device = DeviceMessage(res::kDeviceAndAddress, device);
    credentials.userName = std::string(inventory::FieldText(device.userName));
    credentials.password = std::string(inventory::FieldText(device.password));
    // Both fields start from the record; only an accepted OK writes the typed pair into the copy.
    const bool authorized = login.Run(credentials, [&](const FtpLoginFormState& state) {
        const OkVerdict verdict = FtpLoginOkRule(state, device, prompt);
        if (verdict.accepted) {
            platform::SetFieldText(device.userName, state.userName);
            platform::SetFieldText(device.password, state.password);
        }
        return verdict;
    });
    if (!authorized) {
        return Completion::Cancelled;
    }
    // Refreshed so the outcome carries the credentials actually used.
    told.device = device;

    // own holds a client only when this function made it, so a client from the front end is not
    // destroyed here.
    std::unique_ptr<platform::FtpClient> own;
    platform::FtpClient* ftp = frontEnd.ftp;
    if (ftp == nullptr) {
        own = platform::MakeCurlFtpClient();
        ftp = own.get();
    }
    const platform::FtpConnect connected =
        ftp->Connect(firmware::FtpTargetOf(device, frontEnd.ftpPort));
    // A failed connection shows its own message and still ends Done.
    if (connected != platform::FtpConnect::Connected) {
        tell(firmware::FtpConnectMessage(connected, device), res::Icon::Warning);
        return Completion::Done;
    }

    if (frontEnd.status) {
        frontEnd.status(std::string(res::Text(res::kBeginDownloading)));
    }
    const auto o = platform::Octets(device.ipAddress);
    const std::string noticeText =
        res::Format(res::kDownloadingCaption, path.c_str(),
                    std::string(inventory::FieldText(device.modelName)).c_str(), o[0], o[1], o[2],
                    o[3]) +
        std::string(res::Text(res::kParameterErasingTail));
    // The guard lives until the function returns, so the notice closes only after the result
    // message and Close.
    NoticeGuard notice(frontEnd, noticeText);
    // The local file goes up under its bare name; downloaded keeps Put's verdict.
    told.downloaded = ftp->Put(path, RemoteParameterName(path));
    if (told.downloaded) {
        tell(DeviceMessage(res::kParameterDownloaded, device), res::Icon::Information);
    } else {
        tell(DeviceMessage(res::kParameterNotDownloaded, device), res::Icon::Warning);
    }
    ftp->Close();
    return Completion::Done;
}

} // namespace commands
