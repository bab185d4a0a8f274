#pragma once
// Log-in, log-out and the password change, over the fleet's focused or selected devices.
//
// Each command runs inside the command bracket, works on copies of the records taken when it
// starts and writes back only the log-in state (user name, password, logged-in flag), then has
// the row's marks redrawn. Log-in proves the typed password with SIGNATURE over the
// configuration connection; log-out sends nothing; the password change sends SIGNATURE with the
// old password and the set-password item with the new one.
//
// With "Apply for all selected devices" every device gets its own connection, opened one after
// another; then up to five polling passes go over the devices still waiting, one wait each, so
// twenty devices take about as long as one.

#include "commands/Authorize.h"
#include "commands/Command.h"
#include "commands/Fleet.h"
#include "commands/Form.h"
#include "config/ConfigConnection.h"
#include "config/ModelTable.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace commands {

// The settings section that remembers the password of the last single-device log-in, by the
// device's dotted address.
inline constexpr char kCurrentLoginPasswordSection[] = "CurrentLoginPassword";

// How the commands reach devices. The defaults are the product's.
struct AuthOptions {
    config::ConnectionTiming timing;
    // The TCP port; 0 = the configuration port of the focused device's category.
    std::uint16_t port = 0;
    // Makes the stream of a device's connection; empty = a TCP socket.
    std::function<std::unique_ptr<config::ConfigStream>(const inventory::DeviceRecord&)> streamFor;
    // The category probe for a device whose category is unknown; empty = the port probe.
    std::function<void(inventory::DeviceRecord&)> probe;
    // The model table; null = Portelle.ini where the program finds it.
    const config::ModelTable* models = nullptr;
    // The log-in runs right after the device was added by hand: a failure asks for 'ping'.
    bool afterManualAdd = false;
};

// What became of one device, in list order (the message is the one shown).
struct DeviceOutcome {
    inventory::DeviceRecord device;
    bool accepted = false;
    std::string message;
};
using AuthReport = std::vector<DeviceOutcome>;

// The focused device's row when it is also selected, else -1.
int FocusedRow(Fleet& fleet);

// Which of Login, Logout and Change Password are offered for the fleet's selection.
struct AuthCommandStates {
    bool login = false;
    bool logout = false;
    bool changePassword = false;
};
AuthCommandStates AuthStates(Fleet& fleet);
// The same for a selection the list shows now (the fleet's is handed over only for a command).
AuthCommandStates AuthStates(Fleet& fleet, const inventory::RowSelection& selection);

// What a double click on a row runs.
enum class DoubleClickAction { None, Login, Logout };
DoubleClickAction DoubleClickOf(Fleet& fleet);

// Login (focused device not logged in): category probe, reachability steps, the form, then the
// proof to the focused device, or with the box ticked to every selected device.
CommandResult Login(Fleet& fleet, res::UserPrompt& prompt, Form<LoginFormState>& form,
                    const AuthOptions& options = {}, AuthReport* report = nullptr);

// "Logout".
struct LogoutFormState {
    std::string text; // the question with the device
    bool applyToAll = false;
    bool applyToAllEnabled = false;
};
LogoutFormState LogoutFormFor(const inventory::DeviceRecord& device, int selectedCount);

// Logout (focused device logged in): forgets the password of the focused device, or of every
// selected logged-in device. Nothing is sent.
CommandResult Logout(Fleet& fleet, res::UserPrompt& prompt, Form<LogoutFormState>& form,
                     AuthReport* report = nullptr);

// "Change Password".
struct PasswordFormState {
    std::string text; // the explanation with the device
    std::string oldPassword;
    std::string newPassword;
    std::string verifiedPassword;
    bool applyToAll = false;
    bool applyToAllEnabled = false;
    static constexpr int kOldField = 0;
    static constexpr int kNewField = 1;
    static constexpr int kVerifiedField = 2;
};
// The old-password field starts with this placeholder: left as it is, the stored password is
// the old one.
inline constexpr char kOldPasswordPlaceholder[] = "        ";

PasswordFormState PasswordFormFor(const inventory::DeviceRecord& device, int selectedCount);

// The old password the form stands for: the stored one behind the placeholder, else the typed
// text without leading and trailing tabs, spaces and '*'.
std::string OldPasswordOf(const PasswordFormState& state, const inventory::DeviceRecord& device);

// The OK rule: new and verified equal, the new one at most 8 characters for the QS categories
// and 20 otherwise; else the message and the field that takes the focus.
OkVerdict PasswordOkRule(const PasswordFormState& state, config::Category category,
                         res::UserPrompt& prompt);

// Change Password (focused device logged in): the new password to the focused device, or to every
// selected logged-in device (the others are told to log in first).
CommandResult ChangePassword(Fleet& fleet, res::UserPrompt& prompt, Form<PasswordFormState>& form,
                             const AuthOptions& options = {}, AuthReport* report = nullptr);

} // namespace commands
