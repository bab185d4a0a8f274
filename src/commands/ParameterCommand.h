#pragma once
// Download Parameter: a parameter file from the PC is put on the focused device's own FTP server
// (QS_Normal devices only), logged in with the user name and password confirmed in the FTP
// Authorize form.

#include "commands/Command.h"
#include "commands/Fleet.h"
#include "commands/Form.h"
#include "config/ModelTable.h"
#include "platform/Ftp.h"

#include <functional>
#include <string>

namespace commands {

// "Download Parameter File from Disk".
struct ParameterFormState {
    std::string intro; // names the device
    std::string path;
    static constexpr int kPathField = 0;
};

// The FTP log-in form ("Authorize"): both fields start from the device's record and can be
// edited.
struct FtpLoginFormState {
    std::string device; // the model name, "   IP:" and the dotted address
    std::string userName;
    std::string password;
    static constexpr int kUserNameField = 0;
    static constexpr int kPasswordField = 1;
};

// The path must name a file that can be read, else the message and the path field takes the
// focus.
OkVerdict ParameterOkRule(const ParameterFormState& state, res::UserPrompt& prompt);
// A user name and a password shorter than 20 characters each.
OkVerdict FtpLoginOkRule(const FtpLoginFormState& state, const inventory::DeviceRecord& device,
                         res::UserPrompt& prompt);
// The name the file gets on the device: the path after its last '/' (the whole path when it has
// none).
std::string RemoteParameterName(const std::string& path);

// What the front end supplies besides the forms.
struct ParameterFrontEnd {
    platform::FtpClient* ftp = nullptr; // null: the system's client
    std::uint16_t ftpPort = 21;
    std::function<void(const std::string&)> status;
    // The waiting notice (and the busy cursor) while the file travels: opened with its text,
    // closed when the upload is over.
    std::function<void(const std::string&)> openNotice;
    std::function<void()> closeNotice;
    const config::ModelTable* models = nullptr; // null: the installed table
};

// How the command ended for the device (the command line reports it).
struct ParameterOutcome {
    bool downloaded = false;
    std::string message; // the last message the user was shown
    inventory::DeviceRecord device;
};

CommandResult DownloadParameter(Fleet& fleet, res::UserPrompt& prompt,
                                Form<ParameterFormState>& form, Form<FtpLoginFormState>& login,
                                ParameterFrontEnd& frontEnd, ParameterOutcome* outcome = nullptr);

} // namespace commands
