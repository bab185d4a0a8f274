// Locate, Reset and Erase flash over scripted forms: what reaches the device and what the live
// records keep.

#include "commands/ResetCommand.h"
#include "DeviceCommandFixture.h"
#include "commands/EraseCommand.h"
#include "commands/LocateCommand.h"

#include <gtest/gtest.h>

namespace {

constexpr int kCautionColumn = 1; // the list's column

using commands::Completion;
using commands::LoginFormState;
using commands::ScriptedForm;

constexpr const char* kRestart =
    "For some models, the devices will restart to make the configurations work. Please wait a "
    "moment !!!\r\nIf the configurations were not changed, it may be something wrong in user "
    "name, password or IP configuration. Please check these again !";

class ResetCommandTest : public testsupport::DeviceCommandTest {};

TEST_F(ResetCommandTest, LocateTogglesTheMarkAndTheTickRepeatsUntilOff) {
    // Only row 1, device 2, is selected.
    Load({Device(1), Device(2)}, {1});
    ASSERT_EQ(*commands::Locate(*fleet_), Completion::Done);
    auto frames = Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0][0], 0x07);
    EXPECT_EQ(frames[0][33], 2);
    EXPECT_EQ(frames[0][70], 0);
    EXPECT_TRUE(Row(1).Locating());
    // While locating, the caution column of that row shows "< ".
    EXPECT_EQ(fleet_->presenter().Row(1)[kCautionColumn], "< ");

    // After 3000 ticks one more tick sends exactly one more frame, so the locate frame keeps
    // repeating while the mark is on.
    clock_.Advance(3000);
    fleet_->engine().OnTick();
    EXPECT_EQ(Frames().size(), 1u);

    ASSERT_EQ(*commands::Locate(*fleet_), Completion::Done);
    EXPECT_TRUE(Frames().empty()); // switching off sends nothing
    EXPECT_FALSE(Row(1).Locating());
    EXPECT_EQ(fleet_->presenter().Row(1)[kCautionColumn], "");
    clock_.Advance(10000);
    fleet_->engine().OnTick();
    EXPECT_TRUE(Frames().empty());
}

TEST_F(ResetCommandTest, ResetOfThreeSelectedUsesStoredCredentialsOfLoggedInDevices) {
    auto logged = Device(3);
    logged.loggedIn = 1;
    platform::SetFieldText(logged.password, "own");
    Load({Device(1), Device(2), logged}, {0, 1, 2});
    // One press with applyToAll set. The typed password then covers every selected device that is
    // not logged in, and the logged-in device uses its own password.
    ScriptedForm<LoginFormState> login([](LoginFormState& s) {
        s.password = "typed";
        s.applyToAll = true;
    });
    ASSERT_EQ(*commands::Reset(*fleet_, prompt_, login), Completion::Done);
    ASSERT_EQ(login.shown.size(), 1u); // the others are not asked again
    // applyToAll is offered when several devices are selected.
    EXPECT_TRUE(login.shown[0].applyToAllEnabled);
    EXPECT_EQ(prompt_.Texts(), std::vector<std::string>{kRestart});

    const auto frames = Frames();
    ASSERT_EQ(frames.size(), 3u);
    const std::vector<std::pair<int, std::string>> expected = {
        {1, "admin typed"}, {2, "admin typed"}, {3, "admin own"}};
    // Frames are sent in row order. Bytes 23 and 33 both carry the device number, and the text at
    // offset 71 is the user name and password sent.
    for (std::size_t k = 0; k < frames.size(); ++k) {
        EXPECT_EQ(frames[k][0], 0x05);
        EXPECT_EQ(frames[k][23], expected[k].first);
        EXPECT_EQ(frames[k][33], expected[k].first);
        EXPECT_EQ(frames[k][70], 2);
        EXPECT_EQ(Text(frames[k], 71), expected[k].second);
    }
    // Each reset record has its missed-search count set to 3.
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(Row(row).missedSearches, 3u);
    }
    // Nothing but the missed count reached the live records.
    EXPECT_EQ(Row(0).loggedIn, 0);
    // The typed password is used only in the frame and is never written into the record.
    EXPECT_EQ(inventory::FieldText(Row(0).password), "");
}

// The focused row's device is asked even though it is logged in. Without applyToAll only it is
// reset, so row 1 gets no frame and keeps 0 missed searches.
TEST_F(ResetCommandTest, ResetAsksEvenALoggedInDeviceAndWithoutApplyToAllResetsOnlyTheFocused) {
    auto logged = Device(1);
    logged.loggedIn = 1;
    platform::SetFieldText(logged.password, "own");
    Load({logged, Device(2)}, {0, 1});
    ScriptedForm<LoginFormState> login([](LoginFormState& s) { s.password = "typed"; });
    ASSERT_EQ(*commands::Reset(*fleet_, prompt_, login), Completion::Done);
    EXPECT_EQ(login.shown.size(), 1u);
    const auto frames = Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(Text(frames[0], 71), "admin typed");
    EXPECT_EQ(Row(1).missedSearches, 0u);
}

TEST_F(ResetCommandTest, CancelledResetSendsNothingAndShowsNothing) {
    Load({Device(1)}, {0});
    ScriptedForm<LoginFormState> login;
    // A login form with no presses cancels the reset before anything is sent or shown.
    EXPECT_EQ(*commands::Reset(*fleet_, prompt_, login), Completion::Cancelled);
    EXPECT_TRUE(Frames().empty());
    EXPECT_TRUE(prompt_.shown.empty());
    EXPECT_EQ(Row(0).missedSearches, 0u);
}

TEST_F(ResetCommandTest, SendResetAuthorizesACopyThatIsNotLoggedIn) {
    Load({Device(1)}, {0});
    ScriptedForm<LoginFormState> login([](LoginFormState& s) { s.password = "pw"; });
    // Converts the record index into its table slot under the current sort direction, which is the
    // slot SendReset expects.
    const int slot = fleet_->table().PositionOf(0, fleet_->presenter().ascending());
    ASSERT_EQ(*commands::SendReset(*fleet_, slot, Row(0), prompt_, login), Completion::Done);
    const auto frames = Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(Text(frames[0], 71), "admin pw");
}

// Captures the step and the remaining time at the moment the wait view is shown.
class RecordingWait final : public commands::EraseWaitView {
public:
    void Show(const commands::EraseWait& wait, const platform::TickClock& clock) override {
        shown = true;
        startStep = wait.StepAt(clock.Now());
        startLeft = wait.MillisecondsLeftAt(clock.Now());
    }
    bool shown = false;
    int startStep = -1;
    platform::Tick startLeft = 0;
};

TEST_F(ResetCommandTest, EraseAsksTwiceAuthorizesSendsAndWaits) {
    Load({Device(4)}, {0});
    ScriptedForm<commands::EraseConfirmState> confirm(std::vector<commands::EraseConfirmState>{{}});
    ScriptedForm<LoginFormState> login([](LoginFormState& s) { s.password = "pw"; });
    RecordingWait wait;
    // Order of steps: the models warning with OK/Cancel, then the confirm form, then the log-in
    // form, then the frame, then the wait.
    ASSERT_EQ(*commands::EraseFlash(*fleet_, prompt_, confirm, login, wait), Completion::Done);
    ASSERT_EQ(prompt_.shown.size(), 1u);
    EXPECT_EQ(prompt_.shown[0].text, "This function is only available for some specific models. "
                                     "Please make sure what you are doing.");
    EXPECT_EQ(prompt_.shown[0].buttons, res::Buttons::OkCancel);
    EXPECT_EQ(confirm.shown.size(), 1u);
    const auto frames = Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0][0], 0x08);
    EXPECT_EQ(frames[0][23], 4);
    EXPECT_EQ(Text(frames[0], 71), "admin pw");
    EXPECT_EQ(Row(0).missedSearches, 3u);
    EXPECT_TRUE(wait.shown);
    EXPECT_EQ(wait.startStep, 0);
    // The wait starts at step 0 with 30000 ms left.
    EXPECT_EQ(wait.startLeft, 30000u);
}

TEST_F(ResetCommandTest, EraseStopsAtEachQuestion) {
    struct Case {
        const char* name;
        res::Answer first;
        bool confirmed;
        bool authorized;
        bool loggedIn;
        int frames;
    };
    // Each case stops at a different step. A logged-in device skips the log-in form, so it still
    // gets its frame even though the login form has no press.
    const Case cases[] = {
        {"models warning cancelled", res::Answer::Cancel, true, true, false, 0},
        {"quit", res::Answer::Ok, false, true, false, 0},
        {"authorization cancelled", res::Answer::Ok, true, false, false, 0},
        {"logged in: not asked", res::Answer::Ok, true, false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = Device(1);
        device.loggedIn = c.loggedIn ? 1 : 0;
        fleet_->table().ClearRecords();
        Load({device}, {0});
        prompt_.answers = {c.first};
        ScriptedForm<commands::EraseConfirmState> confirm;
        // A default ScriptedForm has no presses and cancels, so it is replaced only when the step
        // should be passed.
        if (c.confirmed) {
            confirm = ScriptedForm<commands::EraseConfirmState>(
                std::vector<commands::EraseConfirmState>{{}});
        }
        ScriptedForm<LoginFormState> login;
        if (c.authorized) {
            login = ScriptedForm<LoginFormState>([](LoginFormState&) {});
        }
        RecordingWait wait;
        commands::EraseFlash(*fleet_, prompt_, confirm, login, wait);
        EXPECT_EQ(static_cast<int>(Frames().size()), c.frames);
        // The wait view is shown only when a frame went out.
        EXPECT_EQ(wait.shown, c.frames == 1);
        // The log-in form must not be shown to a logged-in device.
        EXPECT_TRUE(login.shown.empty() || !c.loggedIn);
        // Discovery is idle again after every way out.
        EXPECT_TRUE(fleet_->engine().idle());
    }
}

TEST(EraseWait, StepsOf300MillisecondsAndNoClosingBeforeTheLast) {
    const platform::Tick start = 0xFFFFF000u; // across the tick counter's wrap
    const commands::EraseWait wait(start);
    struct Case {
        platform::Tick after;
        int step;
        bool canClose;
    };
    // Steps are 300 ms each, so 15000 gives step 50 and 29999 gives step 99. Closing becomes
    // possible only at 30000. The time left stays at 0 once past the end, for example at 90000.
    const Case cases[] = {{0, 0, false},      {299, 0, false},    {300, 1, false},
                          {15000, 50, false}, {29999, 99, false}, {30000, 100, true},
                          {90000, 100, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        // start + c.after wraps the unsigned tick value. The results must still match, so the wait
        // has to work from the difference between ticks and not from their absolute order.
        EXPECT_EQ(wait.StepAt(start + c.after), c.step);
        EXPECT_EQ(wait.CanCloseAt(start + c.after), c.canClose);
        EXPECT_EQ(wait.MillisecondsLeftAt(start + c.after), c.after >= 30000 ? 0 : 30000 - c.after);
    }
    EXPECT_EQ(commands::EraseWait::StepText(42), "42%");
}

} // namespace
