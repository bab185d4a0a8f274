/*
 * Runs the erase command and measures its wait from the start tick alone. The models warning comes
 * first. Then, inside a command bracket, come the confirmation form, the log-in when needed, the
 * expiry mark and the single erase frame. The modal wait window is shown only after the frame went
 * out.
 */
#include "commands/EraseCommand.h"

#include "commands/DeviceCommands.h"
#include "resources/StringTable.h"

#include <algorithm>

namespace commands {

// Elapsed time divided by 300 ms, capped at 100. For example, 4,550 ms gives step 15, and 31,000
// ms gives 100, so CanCloseAt turns true from 30,000 ms on.
int EraseWait::StepAt(platform::Tick now) const {
    const platform::Tick elapsed = platform::Elapsed(started_, now);
    return static_cast<int>(std::min<platform::Tick>(elapsed / kStepMilliseconds, kSteps));
}

// The total is 30,000 ms. At 29,000 ms elapsed, 1,000 remain; at 30,000 or later, the result is 0
// rather than negative.
platform::Tick EraseWait::MillisecondsLeftAt(platform::Tick now) const {
    const platform::Tick total = kSteps * kStepMilliseconds;
    const platform::Tick elapsed = platform::Elapsed(started_, now);
    return elapsed >= total ? 0 : total - elapsed;
}

std::string EraseWait::StepText(int step) {
    return std::to_string(step) + "%";
}

namespace {

// The questions and the frame, inside the command bracket; true when the frame went out.
platform::Result<bool> SendErase(Fleet& fleet, int slot, res::UserPrompt& prompt,
                                 Form<EraseConfirmState>& confirm, Form<LoginFormState>& login) {
    auto& engine = fleet.engine();
    // The bracket lives until the function returns, so the questions, the log-in and the send all
    // happen inside it. A missing endpoint ends the command as cancelled, not as a failure.
    inventory::CommandBracket bracket(engine);
    if (!engine.HasEndpoint()) {
        return false;
    }
    if (!confirm.Run({}, [](const EraseConfirmState&) { return OkVerdict::Accept(); })) {
        return false;
    }
    // The log-in works on a copy, so a refused or cancelled authorization leaves the live record
    // untouched. Only the expiry mark below writes to it.
    std::optional<inventory::DeviceRecord> copy = fleet.table().at(slot);
    if (copy->loggedIn == 0) {
        copy = AuthorizePrompt(*copy, 1, prompt, login);
        if (!copy) {
            return false;
        }
    }
    // The mark comes before the send, so the live record is marked even when the frame then fails
    // to go out.
    MarkForExpiry(fleet, slot);
    const auto frame =
        protocol::BuildEraseFrame(copy->ipAddress, copy->macAddress, CredentialsOf(*copy));
    if (!engine.SendCommandFrame(frame)) {
        return platform::Fail("the erase frame could not be sent");
    }
    return true;
}

} // namespace

CommandResult EraseFlash(Fleet& fleet, res::UserPrompt& prompt, Form<EraseConfirmState>& confirm,
                         Form<LoginFormState>& login, EraseWaitView& wait) {
    if (prompt.Message(res::Text(res::kEraseOnlySomeModels), res::Icon::Warning,
                       res::Buttons::OkCancel) != res::Answer::Ok) {
        return Completion::Cancelled;
    }
    const auto slot = FocusedSlot(fleet);
    if (!slot) {
        return Completion::NotAvailable;
    }
    // Three outcomes: a failure is passed up, false (no endpoint or a cancelled question) becomes
    // Cancelled, and true goes on to the wait.
    const platform::Result<bool> sent = SendErase(fleet, *slot, prompt, confirm, login);
    if (!sent) {
        return sent.failure();
    }
    if (!*sent) {
        return Completion::Cancelled;
    }
    // The wait counts from the clock's time right after the send.
    const platform::TickClock& clock = fleet.engine().clock();
    wait.Show(EraseWait(clock.Now()), clock);
    return Completion::Done;
}

} // namespace commands
