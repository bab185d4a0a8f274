#pragma once
// Erase flash: the device's file system is erased. Two questions (the models warning, then the
// confirmation form), the authorization when not logged in, one erase frame, then a wait window
// of 100 steps of 300 ms that cannot be closed before the last step.

#include "commands/Authorize.h"
#include "commands/Command.h"
#include "commands/Fleet.h"
#include "commands/Form.h"
#include "platform/TickClock.h"
#include "resources/UserPrompt.h"

#include <string>

namespace commands {

// The confirmation form has nothing to fill: "&Continue" or "&Quit".
struct EraseConfirmState {};

// Where the wait stands: its step (0..100) from the time it started, and when it may close.
class EraseWait {
public:
    static constexpr int kSteps = 100;
    static constexpr platform::Tick kStepMilliseconds = 300;

    explicit EraseWait(platform::Tick started) : started_(started) {}
    int StepAt(platform::Tick now) const;
    platform::Tick MillisecondsLeftAt(platform::Tick now) const;
    bool CanCloseAt(platform::Tick now) const { return StepAt(now) >= kSteps; }
    // The bar's text for a step: the number, then a percent sign.
    static std::string StepText(int step);

private:
    platform::Tick started_;
};

// The wait window: shown modally until the wait allows it to close (and the user closes it).
class EraseWaitView {
public:
    virtual ~EraseWaitView() = default;
    virtual void Show(const EraseWait& wait, const platform::TickClock& clock) = 0;
};

CommandResult EraseFlash(Fleet& fleet, res::UserPrompt& prompt, Form<EraseConfirmState>& confirm,
                         Form<LoginFormState>& login, EraseWaitView& wait);

} // namespace commands
