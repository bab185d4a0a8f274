/*
 * Log-in, log-out and the password change, built from small steps that pass one set of state
 * between them. TargetOf takes a copy of a row's record, and each command works on that copy. A
 * form's OK rule captures what was typed, and one request is built from it. Exchange then opens
 * every Contact in turn and polls them in passes, with a Judge reading the replies gathered so
 * far. The results go back through WriteBack, which touches the table only if the slot still holds
 * the same device. Tell shows each outcome and adds it to the optional report.
 */
#include "commands/Auth.h"

#include "commands/Notices.h"
#include "config/PasswordExchange.h"
#include "config/PortWire.h"
#include "resources/StringTable.h"

#include <algorithm>
#include <optional>

namespace commands {
namespace {

using inventory::CommandBracket;
using inventory::DeviceRecord;

// The longest new password: 8 characters for the QS categories, 20 for the others.
constexpr std::size_t kQsPasswordLimit = 8;
constexpr std::size_t kPasswordLimit = 20;

// A device a command works on: its row, its table slot and the copy taken at the start.
struct Target {
    // Both indexes stay -1 until TargetOf fills them. WriteBack ignores a slot outside the table,
    // so an unset target writes nothing.
    int row = -1;
    int slot = -1;
    DeviceRecord copy{};
};

// The presenter row becomes a table slot by the current sort direction, and the record there is
// copied. Every later change goes to this copy until WriteBack.
Target TargetOf(Fleet& fleet, int row) {
    const int slot = fleet.table().PositionOf(row, fleet.presenter().ascending());
    return {row, slot, fleet.table().at(slot)};
}

// The selected rows in list order.
std::vector<int> SelectedRows(Fleet& fleet) {
    // Rows outside the presenter's range are dropped, then sorted and deduplicated so each device
    // is handled once. For example, {5, 2, 5, 99} with 10 rows gives {2, 5}.
    std::vector<int> rows;
    for (const int row : fleet.selection().selected) {
        if (row >= 0 && row < fleet.presenter().rowCount()) {
            rows.push_back(row);
        }
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// Writes the log-in state of the copy back to its record and redraws the row.
void WriteBack(Fleet& fleet, const Target& target) {
    // The table can differ from what it was when the copy was taken. So the write needs the slot
    // in range and a record there with the same identity as the copy. Otherwise nothing is
    // written, but the caller still reports the outcome.
    if (target.slot < 0 || target.slot >= fleet.table().count()) {
        return;
    }
    DeviceRecord& record = fleet.table().at(target.slot);
    if (!inventory::SameIdentity(record, target.copy)) {
        return;
    }
    // Only the three log-in fields are copied. Every other field of the live record is left as it
    // is.
    record.userName = target.copy.userName;
    record.password = target.copy.password;
    record.loggedIn = target.copy.loggedIn;
    fleet.presenter().OnRecordRefreshed(target.slot);
}

// An accepted outcome gets the Information icon and any other the Warning icon. The report, when
// given, receives the exact text shown, in the order of the calls.
void Tell(res::UserPrompt& prompt, AuthReport* report, const DeviceRecord& device, bool accepted,
          int textId) {
    const std::string message = DeviceMessage(textId, device);
    prompt.Message(message, accepted ? res::Icon::Information : res::Icon::Warning,
                   res::Buttons::Ok);
    if (report != nullptr) {
        report->push_back({device, accepted, message});
    }
}

// A caller's model table is used as it is. Without one, the located table file is loaded afresh on
// every call.
config::Category CategoryOfDevice(const DeviceRecord& device, const AuthOptions& options) {
    if (options.models != nullptr) {
        return config::CategoryOf(device, *options.models);
    }
    config::ModelTable table;
    table.Load(config::LocateModelTable());
    return config::CategoryOf(device, table);
}

// An injected probe replaces the default probe entirely; the default runs only when none is set.
void Probe(DeviceRecord& device, const AuthOptions& options) {
    if (options.probe) {
        options.probe(device);
    } else {
        config::ProbeCategoryIfUnknown(device);
    }
}

// One device's exchange: its connection and the bytes it answered.
struct Contact {
    // The defaults make a contact that is never decided count as refused: accepted stays false
    // unless a Judge verdict sets it. connected stays false when opening or sending fails.
    Target target;
    bool contacted = true; // false: the user chose not to contact it
    std::unique_ptr<config::ConfigConnection> connection;
    config::ReplyStream replies;
    bool connected = false;
    bool finished = false;
    bool accepted = false;
};

// What the bytes so far say: accepted, refused, or nothing yet.
using Judge = std::function<std::optional<bool>(const config::ReplyStream&)>;

// Opens the connection and sends the request; a failure finishes the device.
void Open(Contact& contact, std::span<const std::uint8_t> request, std::uint16_t port,
          const AuthOptions& options, res::UserPrompt& prompt) {
    // An uncontacted device gets no connection and is finished at once. PollPasses skips it, and
    // because connected stays false, the log-in reports it as unreachable.
    if (!contact.contacted) {
        contact.finished = true;
        return;
    }
    // Without a streamFor hook the stream is null, and the connection picks its default transport.
    auto stream = options.streamFor ? options.streamFor(contact.target.copy) : nullptr;
    contact.connection =
        std::make_unique<config::ConfigConnection>(prompt, options.timing, std::move(stream));
    // ExchangeOnce runs only if the open succeeded. Either failure closes the connection and
    // finishes the device with accepted still false.
    contact.connected =
        config::OpenConfigConnection(*contact.connection, contact.target.copy.ipAddress, port) &&
        config::ExchangeOnce(*contact.connection, request);
    if (!contact.connected) {
        contact.connection->Close();
        contact.finished = true;
    }
}

// Up to `waits` passes over the devices still waiting, one wait each: a chunk with a verdict
// finishes a device, a failed read finishes it as refused, nothing leaves it waiting.
void PollPasses(std::vector<Contact>& contacts, const Judge& judge,
                const config::ConnectionTiming& timing) {
    // One buffer is reused for every read across all passes and devices.
    std::vector<std::uint8_t> chunk;
    // Each pass gives every unfinished device one wait of pollWaitMs. A device with no verdict
    // after timing.waits passes ends unfinished and is treated as refused.
    for (int pass = 0; pass < timing.waits; ++pass) {
        bool waiting = false;
        for (Contact& contact : contacts) {
            if (contact.finished) {
                continue;
            }
            // A negative count is a failed read and finishes the device as refused. Zero means
            // nothing arrived during this wait.
            const long n = config::PollReply(*contact.connection, timing.pollWaitMs, chunk);
            if (n < 0) {
                contact.finished = true;
            } else if (n > 0) {
                // Chunks are accumulated, so the judge sees every byte received so far and a
                // verdict can span several chunks.
                contact.replies.Feed(chunk);
                if (const auto verdict = judge(contact.replies)) {
                    contact.finished = true;
                    contact.accepted = *verdict;
                }
            }
            waiting = waiting || !contact.finished;
        }
        // Polling stops early once every device is decided.
        if (!waiting) {
            break;
        }
    }
    // Every connection that was created is closed here, whether decided, timed out or already
    // closed by Open. Uncontacted devices have none.
    for (Contact& contact : contacts) {
        if (contact.connection) {
            contact.connection->Close();
        }
    }
}

// Every contact opened one after another, then the polling passes.
void Exchange(std::vector<Contact>& contacts, std::span<const std::uint8_t> request,
              std::uint16_t port, const Judge& judge, const AuthOptions& options,
              res::UserPrompt& prompt) {
    // All requests go out before any waiting starts, so the devices answer while the others are
    // still being opened.
    for (Contact& contact : contacts) {
        Open(contact, request, port, options, prompt);
    }
    PollPasses(contacts, judge, options.timing);
}

// Before the reply stream holds a SIGNATURE verdict the answer is "nothing yet". Once it does,
// only kVerdictAccepted counts as accepted.
std::optional<bool> SignatureJudge(const config::ReplyStream& replies) {
    if (const auto verdict = replies.Verdict()) {
        return *verdict == config::kVerdictAccepted;
    }
    return std::nullopt;
}

// The contacts of a multi-device log-in, in list order: the selected devices not logged in yet
// that the reachability steps let through (a device the user chose not to wait for is kept,
// uncontacted, to be reported).
std::vector<Contact> LoginContacts(Fleet& fleet, const std::vector<int>& rows,
                                   res::UserPrompt& prompt) {
    std::vector<Contact> contacts;
    tools::Reachability* reach = fleet.reachability();
    const inventory::SearchMode mode = fleet.targets().mode;
    for (const int row : rows) {
        Contact contact;
        contact.target = TargetOf(fleet, row);
        const DeviceRecord& device = contact.target.copy;
        // Devices already logged in are left out entirely and are not reported.
        if (device.loggedIn != 0) {
            continue;
        }
        if (reach != nullptr) {
            // When the reachability steps fail, the device is dropped without a contact and so
            // without any message from this command.
            if (!tools::RunReachabilitySteps(*reach, device, mode, prompt)) {
                continue;
            }
            // The subnet question is asked only outside Broadcast mode and only for a non-local
            // device. Cancel keeps the device but marks it uncontacted so it is still reported.
            if (mode != inventory::SearchMode::Broadcast && !reach->IsLocal(device)) {
                contact.contacted =
                    prompt.Message(res::Text(res::kDifferentSubnet), res::Icon::Question,
                                   res::Buttons::OkCancel) != res::Answer::Cancel;
            }
        }
        contacts.push_back(std::move(contact));
    }
    return contacts;
}

// The log-in's end for one device: the state written back on success, and its message.
void FinishLogin(Fleet& fleet, Contact& contact, const LoginFormState& typed,
                 const AuthOptions& options, res::UserPrompt& prompt, AuthReport* report) {
    // Every device of a multi-device log-in gets the user name and password typed for the focused
    // one.
    DeviceRecord& copy = contact.target.copy;
    if (contact.accepted) {
        copy.loggedIn = 1;
        platform::SetFieldText(copy.userName, typed.userName);
        platform::SetFieldText(copy.password, typed.password);
        WriteBack(fleet, contact.target);
        Tell(prompt, report, copy, true, res::kLoginSucceeded);
        return;
    }
    // A device that was never connected, including one the user chose not to contact, gets the
    // unreachable text. So does every failure right after a manual add. Any other refusal or
    // timeout gets the try-later text.
    const bool unreachable = !contact.connected || options.afterManualAdd;
    Tell(prompt, report, copy, false, unreachable ? res::kLoginUnreachable : res::kLoginTryLater);
}

} // namespace

namespace {

// The focused row counts only when it lies inside the presenter's rows and is also in the selected
// list. Otherwise the result is -1.
int FocusedRowOf(Fleet& fleet, const inventory::RowSelection& selection) {
    const int focused = selection.focused;
    if (focused < 0 || focused >= fleet.presenter().rowCount()) {
        return -1;
    }
    const auto& selected = selection.selected;
    return std::find(selected.begin(), selected.end(), focused) != selected.end() ? focused : -1;
}

} // namespace

int FocusedRow(Fleet& fleet) {
    return FocusedRowOf(fleet, fleet.selection());
}

// Without a usable focused row, all three commands are off. A logged-in device offers Logout and
// Change Password, and any other offers only Login.
AuthCommandStates AuthStates(Fleet& fleet, const inventory::RowSelection& selection) {
    const int row = FocusedRowOf(fleet, selection);
    if (row < 0) {
        return {};
    }
    const bool loggedIn = fleet.presenter().RecordAt(row)->loggedIn != 0;
    return {!loggedIn, loggedIn, loggedIn};
}

AuthCommandStates AuthStates(Fleet& fleet) {
    return AuthStates(fleet, fleet.selection());
}

// The double click follows the focused device's state: Logout when it is logged in, Login when it
// is not.
DoubleClickAction DoubleClickOf(Fleet& fleet) {
    const int row = FocusedRow(fleet);
    if (row < 0) {
        return DoubleClickAction::None;
    }
    return fleet.presenter().RecordAt(row)->loggedIn != 0 ? DoubleClickAction::Logout
                                                          : DoubleClickAction::Login;
}

CommandResult Login(Fleet& fleet, res::UserPrompt& prompt, Form<LoginFormState>& form,
                    const AuthOptions& options, AuthReport* report) {
    // The bracket lives until the function returns, so it covers the form and the whole exchange.
    CommandBracket bracket(fleet.engine());
    const int row = FocusedRow(fleet);
    if (row < 0 || fleet.presenter().RecordAt(row)->loggedIn != 0) {
        return Completion::NotAvailable;
    }
    Target focused = TargetOf(fleet, row);
    DeviceRecord& copy = focused.copy;
    // An unknown category (0) is probed before the reachability steps, because those steps run on
    // this copy.
    if (copy.modelCategory == 0) {
        Probe(copy, options);
    }
    if (tools::Reachability* reach = fleet.reachability()) {
        if (!tools::RunReachabilitySteps(*reach, copy, fleet.targets().mode, prompt)) {
            return Completion::Done;
        }
    }
    // After the reachability steps, a category that is still 0 or above 4 is probed once more.
    if (copy.modelCategory == 0 || copy.modelCategory > 4) {
        Probe(copy, options);
    }
    // A nonzero options.port overrides the category's configuration port for every device
    // contacted.
    const std::uint16_t port =
        options.port != 0 ? options.port : config::ConfigPortOf(CategoryOfDevice(copy, options));
    const std::vector<int> rows = SelectedRows(fleet);

    const LoginFormState start =
        LoginFormFor(copy, LoginFormState::Mode::Login, static_cast<int>(rows.size()));
    // typed is set only when the OK rule accepts. If the form ends without an accepted OK, the
    // command reports Cancelled.
    std::optional<LoginFormState> typed;
    const bool ok = form.Run(start, [&](const LoginFormState& state) {
        const OkVerdict verdict = LoginOkRule(state, copy, prompt);
        if (verdict.accepted) {
            typed = state;
        }
        return verdict;
    });
    if (!ok || !typed) {
        return Completion::Cancelled;
    }
    config::Request request;
    // One request is built once and sent unchanged to every contact.
    request.AddSignature(typed->password);

    // The batch path needs the box ticked and more than one selected row. Otherwise only the
    // focused copy is contacted, already checked and probed above. In the batch path the focused
    // row is among the selected ones, so its reachability steps run again in LoginContacts.
    const bool all = typed->applyToAll && rows.size() > 1;
    std::vector<Contact> contacts;
    if (all) {
        contacts = LoginContacts(fleet, rows, prompt);
    } else {
        contacts.push_back({});
        contacts.back().target = focused;
    }
    Exchange(contacts, request.Bytes(), port, SignatureJudge, options, prompt);
    for (Contact& contact : contacts) {
        FinishLogin(fleet, contact, *typed, options, prompt, report);
    }
    // The password is remembered only after an accepted single-device log-in. It is keyed by the
    // device's dotted address, and a failed save is reported to the user.
    if (!all && contacts.front().accepted) {
        fleet.store().SetString(kCurrentLoginPasswordSection, platform::FormatIpv4(copy.ipAddress),
                                typed->password);
        ReportSaveFailure(fleet.SaveStore(), prompt);
    }
    return Completion::Done;
}

LogoutFormState LogoutFormFor(const DeviceRecord& device, int selectedCount) {
    LogoutFormState state;
    state.text = DeviceMessage(res::kLogoutQuestion, device);
    // The apply-to-all box is enabled only when more than one row is selected.
    state.applyToAllEnabled = selectedCount > 1;
    return state;
}

CommandResult Logout(Fleet& fleet, res::UserPrompt& prompt, Form<LogoutFormState>& form,
                     AuthReport* report) {
    CommandBracket bracket(fleet.engine());
    const int row = FocusedRow(fleet);
    if (row < 0 || fleet.presenter().RecordAt(row)->loggedIn == 0) {
        return Completion::NotAvailable;
    }
    const std::vector<int> rows = SelectedRows(fleet);
    const LogoutFormState start =
        LogoutFormFor(*fleet.presenter().RecordAt(row), static_cast<int>(rows.size()));
    bool applyToAll = false;
    const bool ok = form.Run(start, [&](const LogoutFormState& state) {
        applyToAll = state.applyToAll;
        return OkVerdict::Accept();
    });
    if (!ok) {
        return Completion::Cancelled;
    }
    // Every selected row is used only with the box ticked and more than one row selected;
    // otherwise just the focused row. Each row is read again so its current state decides.
    for (const int each : applyToAll&& rows.size() > 1 ? rows : std::vector<int>{row}) {
        Target target = TargetOf(fleet, each);
        if (target.copy.loggedIn == 0) {
            continue;
        }
        // Log-out is local only: the flag and the stored password are cleared, the user name is
        // kept, and every device done is reported as accepted.
        target.copy.loggedIn = 0;
        platform::SetFieldText(target.copy.password, "");
        WriteBack(fleet, target);
        Tell(prompt, report, target.copy, true, res::kLogoutDone);
    }
    return Completion::Done;
}

PasswordFormState PasswordFormFor(const DeviceRecord& device, int selectedCount) {
    PasswordFormState state;
    state.text = DeviceMessage(res::kPasswordText, device);
    // The old-password field starts with the placeholder, so OK without editing means "use the
    // stored password".
    state.oldPassword = kOldPasswordPlaceholder;
    state.applyToAllEnabled = selectedCount > 1;
    return state;
}

std::string OldPasswordOf(const PasswordFormState& state, const DeviceRecord& device) {
    // The placeholder is compared before trimming. It is made only of spaces, so it would
    // otherwise trim to an empty password.
    if (state.oldPassword == kOldPasswordPlaceholder) {
        return std::string(platform::FieldText(device.password));
    }
    // Tabs, spaces and '*' are stripped from both ends only. For example, " *ab*c*\t" gives
    // "ab*c", and text made only of these characters gives an empty string.
    constexpr std::string_view kTrimmed = "\t *";
    const std::size_t first = state.oldPassword.find_first_not_of(kTrimmed);
    if (first == std::string::npos) {
        return {};
    }
    const std::size_t last = state.oldPassword.find_last_not_of(kTrimmed);
    return state.oldPassword.substr(first, last - first + 1);
}

OkVerdict PasswordOkRule(const PasswordFormState& state, config::Category category,
                         res::UserPrompt& prompt) {
    // The mismatch check comes first. Both failures show a message and move the focus to the field
    // to fix.
    if (state.newPassword != state.verifiedPassword) {
        prompt.Message(res::Text(res::kPasswordMismatch), res::Icon::Warning, res::Buttons::Ok);
        return OkVerdict::Refuse(PasswordFormState::kVerifiedField);
    }
    // For example, a 9-character password is refused for a QS category but accepted for any other,
    // whose limit is 20.
    const std::size_t limit = config::IsQs(category) ? kQsPasswordLimit : kPasswordLimit;
    if (state.newPassword.size() > limit) {
        prompt.Message(res::Text(res::kNewPasswordTooLong), res::Icon::Warning, res::Buttons::Ok);
        return OkVerdict::Refuse(PasswordFormState::kNewField);
    }
    return OkVerdict::Accept();
}

CommandResult ChangePassword(Fleet& fleet, res::UserPrompt& prompt, Form<PasswordFormState>& form,
                             const AuthOptions& options, AuthReport* report) {
    CommandBracket bracket(fleet.engine());
    const int row = FocusedRow(fleet);
    if (row < 0 || fleet.presenter().RecordAt(row)->loggedIn == 0) {
        return Completion::NotAvailable;
    }
    const Target focused = TargetOf(fleet, row);
    // The focused device's category sets the port and the length limit for every device in a
    // batch.
    const config::Category category = CategoryOfDevice(focused.copy, options);
    const std::uint16_t port = options.port != 0 ? options.port : config::ConfigPortOf(category);
    const std::vector<int> rows = SelectedRows(fleet);

    const PasswordFormState start = PasswordFormFor(focused.copy, static_cast<int>(rows.size()));
    std::optional<PasswordFormState> typed;
    const bool ok = form.Run(start, [&](const PasswordFormState& state) {
        const OkVerdict verdict = PasswordOkRule(state, category, prompt);
        if (verdict.accepted) {
            typed = state;
        }
        return verdict;
    });
    if (!ok || !typed) {
        return Completion::Cancelled;
    }
    const std::string newPassword = typed->newPassword;
    // The request carries the focused device's old password to every target. If it does not fit,
    // BuildPasswordRequest gives nothing, and every contact is then marked uncontacted below.
    const auto request =
        config::BuildPasswordRequest(OldPasswordOf(*typed, focused.copy), newPassword);

    const bool all = typed->applyToAll && rows.size() > 1;
    std::vector<Contact> contacts;
    std::vector<Target> notLoggedIn;
    // Selected devices that are not logged in are collected here and told only after all contacted
    // devices, so the report lists them last.
    for (const int each : all ? rows : std::vector<int>{row}) {
        Contact contact;
        contact.target = TargetOf(fleet, each);
        if (contact.target.copy.loggedIn == 0) {
            notLoggedIn.push_back(contact.target);
            continue;
        }
        // A request that does not fit its buffer is not sent.
        contact.contacted = request.has_value();
        contacts.push_back(std::move(contact));
    }
    // A definite password reply decides first. While it is still pending, a SIGNATURE verdict
    // other than accepted refuses, and anything else keeps waiting.
    const Judge judge = [&](const config::ReplyStream& replies) -> std::optional<bool> {
        const auto verdict = config::ScanPasswordReply(replies.Bytes(), newPassword);
        if (verdict != config::PasswordVerdict::Pending) {
            return verdict == config::PasswordVerdict::Accepted;
        }
        const auto signature = replies.Verdict();
        if (signature && *signature != config::kVerdictAccepted) {
            return false;
        }
        return std::nullopt;
    };
    // With no request, the empty bytes are never sent, because every contact is uncontacted and
    // finishes in Open.
    Exchange(contacts, request.value_or(std::vector<std::uint8_t>{}), port, judge, options, prompt);
    for (Contact& contact : contacts) {
        if (contact.accepted) {
            // After a successful change the device is marked logged out, so it must be logged in
            // again with the new password. The stored user name and old password are written back
            // unchanged.
            contact.target.copy.loggedIn = 0;
            WriteBack(fleet, contact.target);
        }
        Tell(prompt, report, contact.target.copy, contact.accepted,
             contact.accepted ? res::kPasswordChanged : res::kPasswordNotChanged);
    }
    for (const Target& target : notLoggedIn) {
        Tell(prompt, report, target.copy, false, res::kNotLoggedIn);
    }
    return Completion::Done;
}

} // namespace commands
