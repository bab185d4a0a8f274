/*
 * Sends reset frames. SendReset handles one device from a copy of its record, authorizing it first
 * when it is logged out, marking the live record to expire and sending the frame. Reset runs the
 * authorization form once, shows the restart notice, resets the focused device and then, when
 * Apply-for-all is both checked and enabled, every other selected device. A failure among the
 * later resets replaces a successful focused result; once a failure is kept, later ones are not
 * reported.
 */
#include "commands/ResetCommand.h"

#include "commands/DeviceCommands.h"
#include "resources/StringTable.h"

namespace commands {

CommandResult SendReset(Fleet& fleet, int slot, inventory::DeviceRecord copy,
                        res::UserPrompt& prompt, Form<LoginFormState>& login) {
    auto& engine = fleet.engine();
    // The bracket opens before the endpoint check, so it also covers the NotAvailable return.
    inventory::CommandBracket bracket(engine);
    if (!engine.HasEndpoint()) {
        return Completion::NotAvailable;
    }
    // Calls from Reset never reach this prompt, because Reset sets loggedIn on every copy it
    // passes.
    if (copy.loggedIn == 0) {
        auto authorized = AuthorizePrompt(copy, 1, prompt, login);
        if (!authorized) {
            return Completion::Cancelled;
        }
        copy = *authorized;
    }
    // The record is marked before the frame goes out, so it is marked even when sending fails.
    MarkForExpiry(fleet, slot);
    const auto frame =
        protocol::BuildResetFrame(copy.ipAddress, copy.macAddress, CredentialsOf(copy));
    if (!engine.SendCommandFrame(frame)) {
        return platform::Fail("the reset frame could not be sent");
    }
    return Completion::Done;
}

CommandResult Reset(Fleet& fleet, res::UserPrompt& prompt, Form<LoginFormState>& login) {
    const auto focused = FocusedSlot(fleet);
    auto& engine = fleet.engine();
    if (!focused || !engine.HasEndpoint()) {
        return Completion::NotAvailable;
    }
    inventory::CommandBracket bracket(engine);
    const inventory::DeviceRecord live = fleet.table().at(*focused);
    // The selection size decides whether the form offers Apply for all selected devices.
    const int selectedCount = static_cast<int>(fleet.selection().selected.size());
    std::optional<LoginFormState> typed;
    const bool ok = login.Run(LoginFormFor(live, LoginFormState::Mode::Authorize, selectedCount),
                              [&](const LoginFormState& state) {
                                  const OkVerdict verdict = LoginOkRule(state, live, prompt);
                                  if (verdict.accepted) {
                                      typed = state;
                                  }
                                  return verdict;
                              });
    if (!ok || !typed) {
        return Completion::Cancelled;
    }
    inventory::DeviceRecord copy = live;
    platform::SetFieldText(copy.userName, typed->userName);
    platform::SetFieldText(copy.password, typed->password);
    copy.loggedIn = 1;
    MarkForExpiry(fleet, *focused);
    prompt.Message(res::Text(res::kRestartNotice), res::Icon::Information, res::Buttons::Ok);

    CommandResult result = SendReset(fleet, *focused, copy, prompt, login);
    // Both flags must be set; a checked box that was not enabled resets only the focused device.
    if (!typed->applyToAll || !typed->applyToAllEnabled) {
        return result;
    }
    for (const int slot : SelectedSlots(fleet)) {
        if (slot == *focused) {
            continue;
        }
        inventory::DeviceRecord other = fleet.table().at(slot);
        // A logged-in record keeps its stored credentials; only a logged-out one takes the typed
        // pair.
        if (other.loggedIn == 0) {
            platform::SetFieldText(other.userName, typed->userName);
            platform::SetFieldText(other.password, typed->password);
            other.loggedIn = 1;
        }
        MarkForExpiry(fleet, slot);
        const CommandResult sent = SendReset(fleet, slot, other, prompt, login);
        // Only the first failure is kept: a failed focused reset stays the result, and after that
        // no later failure replaces it.
        if (result && !sent) {
            result = sent;
        }
    }
    return result;
}

} // namespace commands
