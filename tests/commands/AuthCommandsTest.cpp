// Log-in, log-out and the password change over a fleet whose devices are scripted: every device
// is a ScriptedDevice on a clock of its own, the forms are scripted as a user fills them, and the
// prompt records every message.

#include "commands/Auth.h"
#include "commands/Notices.h"
#include "config/PasswordExchange.h"
#include "config/ScriptedDevice.h"
#include "resources/StringTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace {

using commands::Completion;
using commands::Fleet;
using commands::LoginFormState;
using commands::PasswordFormState;
using commands::ScriptedForm;
using platform::MakeIpv4;
using testsupport::ScriptedDevice;
using Bytes = std::vector<std::uint8_t>;

// Three scripted replies: the tests treat kAccepted as the device accepting the signature,
// kRefused as it refusing, and kPasswordTaken as the reply to a password change that the device
// took.
const Bytes kAccepted{0xFF, 0xFA, 0x2C, 0x64, 'S', 0xFF, 0xF0};
const Bytes kRefused{0xFF, 0xFA, 0x2C, 0x64, 'F', 0xFF, 0xF0};
const Bytes kPasswordTaken{0xFF, 0xFA, 0x2C, 0xBD, 0xFF, 0xF0};

// Engine messages are dropped, so the Fleet can be built without a real queue.
class NoQueue final : public inventory::EngineQueue {
public:
    void Post(const inventory::EngineMessage&) override {}
};

// Reachability with fixed answers: the devices named in `foreign` are not local.
class FixedReachability final : public tools::Reachability {
public:
    // IsLocal is true for every device whose address is not in this list.
    std::vector<platform::Ipv4> foreign;
    int refreshes = 0;
    void RefreshAdapterList(res::UserPrompt&) override { ++refreshes; }
    bool IsLocal(const inventory::DeviceRecord& d) override {
        return std::find(foreign.begin(), foreign.end(), d.ipAddress) == foreign.end();
    }
    // Borrowing an address always fails, so a foreign device cannot be made reachable that way.
    bool BorrowAddress(const inventory::DeviceRecord&, res::UserPrompt&) override { return false; }
    void ReturnAddresses() override {}
    int EchoProbe(platform::Ipv4, res::UserPrompt&) override { return 0; }
};

// The exact bytes a login with this password sends, for comparison with what a ScriptedDevice
// recorded.
Bytes Signature(std::string_view password) {
    config::Request request;
    request.AddSignature(password);
    return request.Bytes();
}

class AuthCommandsTest : public ::testing::Test {
protected:
    // The directory name holds both the pid and the test name, so every test gets a settings.ini
    // of its own. streamFor counts each connection and hands out the stream of the scripted device
    // for that address; map::operator[] creates an empty device for an address not yet scripted.
    AuthCommandsTest() {
        dir_ = std::filesystem::temp_directory_path() /
               ("auth-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        store_ = std::make_unique<platform::SettingsStore>(dir_ / "settings.ini");
        fleet_ =
            std::make_unique<Fleet>(*store_, prompt_, queue_, clock_, inventory::EngineSettings{});
        options_.streamFor = [this](const inventory::DeviceRecord& d) {
            ++streamsMade_;
            return devices_[d.ipAddress].Stream();
        };
        options_.probe = [](inventory::DeviceRecord&) {};
        options_.models = &models_;
    }
    // The Fleet refers to store_, prompt_, queue_ and clock_, so it is destroyed first, before the
    // directory holding settings.ini is removed.
    ~AuthCommandsTest() override {
        fleet_.reset();
        std::filesystem::remove_all(dir_);
    }

    // Devices .1 .. .n in list order, all selected, the first focused.
    void AddDevices(int n, std::uint8_t category = 1) {
        // Row k-1 is device k at 10.77.16.k, and the last MAC byte is k so that the records stay
        // distinct.
        for (int k = 1; k <= n; ++k) {
            inventory::DeviceRecord d{};
            platform::SetFieldText(d.modelName, "SD1101");
            platform::SetFieldText(d.userName, "admin");
            d.ipAddress = Ip(k);
            d.macAddress[5] = static_cast<std::uint8_t>(k);
            d.modelCategory = category;
            d.locateSince = inventory::kNotLocating;
            fleet_->table().AddOrRefresh(d);
            fleet_->selection().selected.push_back(k - 1);
        }
        fleet_->selection().focused = 0;
        // The presenter's rows are rebuilt so that they match the table the tests then read.
        fleet_->presenter().Refill();
    }
    static platform::Ipv4 Ip(int k) { return MakeIpv4(10, 77, 16, static_cast<std::uint8_t>(k)); }
    // Record returns a copy looked up by address; Row returns a reference in display order so that
    // a test can edit the stored record.
    inventory::DeviceRecord Record(int k) { return *fleet_->table().FindByAddress(Ip(k)); }
    inventory::DeviceRecord& Row(int row) {
        return *fleet_->table().ItemAt(row, fleet_->presenter().ascending());
    }
    // The device answers `bytes` right after the greeting wait.
    void Answers(int k, Bytes bytes) { devices_[Ip(k)].SendAt(2100, std::move(bytes)); }
    // The expected text of message id for device k; only the model and the address are filled in,
    // so these two fields are all the text may depend on.
    static std::string Message(int id, int k) {
        inventory::DeviceRecord d{};
        platform::SetFieldText(d.modelName, "SD1101");
        d.ipAddress = Ip(k);
        return commands::DeviceMessage(id, d);
    }
    // The form's filler sets the password and the apply-to-all choice when the form is shown; a
    // ScriptedForm without a filler counts as cancelled.
    ScriptedForm<LoginFormState> Typed(std::string password, bool all = false) {
        return ScriptedForm<LoginFormState>([password, all](LoginFormState& s) {
            s.password = password;
            s.applyToAll = all;
        });
    }

    std::filesystem::path dir_;
    std::unique_ptr<platform::SettingsStore> store_;
    res::ScriptedPrompt prompt_;
    NoQueue queue_;
    platform::ManualTickClock clock_;
    std::unique_ptr<Fleet> fleet_;
    std::map<platform::Ipv4, ScriptedDevice> devices_;
    config::ModelTable models_;
    commands::AuthOptions options_;
    int streamsMade_ = 0;
};

// A single successful login sends exactly the signature, sets loggedIn and the password on the
// record, marks column 1 with "+ ", and writes the password under the device's dotted address; a
// fresh SettingsStore reads it back, which shows it reached the file.
TEST_F(AuthCommandsTest, LoginProvesThePasswordMarksTheRowAndRemembersIt) {
    AddDevices(1);
    Answers(1, kAccepted);
    auto form = Typed("s3cret");
    const auto result = commands::Login(*fleet_, prompt_, form, options_);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, Completion::Done);
    EXPECT_EQ(devices_[Ip(1)].sent, Signature("s3cret"));
    EXPECT_EQ(Record(1).loggedIn, 1);
    EXPECT_EQ(platform::FieldText(Record(1).password), "s3cret");
    EXPECT_EQ(fleet_->presenter().Row(0)[1], "+ ");
    EXPECT_EQ(prompt_.Texts(), std::vector<std::string>{Message(res::kLoginSucceeded, 1)});
    EXPECT_EQ(platform::SettingsStore(dir_ / "settings.ini")
                  .GetString(commands::kCurrentLoginPasswordSection, "10.77.16.1", ""),
              "s3cret");
    EXPECT_TRUE(fleet_->engine().idle());
    // Logged in now: Login is no longer offered, Logout and Change Password are.
    const auto states = commands::AuthStates(*fleet_);
    EXPECT_FALSE(states.login);
    EXPECT_TRUE(states.logout && states.changePassword);
    EXPECT_EQ(commands::DoubleClickOf(*fleet_), commands::DoubleClickAction::Logout);
}

TEST_F(AuthCommandsTest, LoginFailuresGiveTheirMessageAndCostAtMostFiveWaits) {
    struct Case {
        const char* name;
        std::vector<ScriptedDevice::Arrival> arrivals;
        bool connectFails;
        bool afterManualAdd;
        int message;
        platform::Tick endsBy; // the device's clock when the command ends
    };
    // kAccepted is split after four bytes; the two pieces arrive at 2100 and 3000 and the login
    // still succeeds, ending at 3000.
    const Bytes half(kAccepted.begin(), kAccepted.begin() + 4);
    const Bytes rest(kAccepted.begin() + 4, kAccepted.end());
    // A refusal or a closed connection ends at its arrival (2100). A silent device ends at 12000,
    // that is 2000 plus five waits of 2000. A refusal right after a manual add is reported as
    // unreachable, not as try later.
    const Case cases[] = {
        {"refused", {{2100, kRefused}}, false, false, res::kLoginTryLater, 2100},
        {"silent", {}, false, false, res::kLoginTryLater, 2000 + 5 * 2000},
        {"closed", {{2100, {}, true}}, false, false, res::kLoginTryLater, 2100},
        {"no connection", {}, true, false, res::kLoginUnreachable, 0},
        {"refused after a manual add",
         {{2100, kRefused}},
         false,
         true,
         res::kLoginUnreachable,
         2100},
        {"split reply", {{2100, half}, {3000, rest}}, false, false, res::kLoginSucceeded, 3000},
    };
    // The table, selection, devices and shown messages are reset, so each case starts with one
    // fresh device.
    for (const Case& c : cases) {
        fleet_->table().ClearRecords();
        fleet_->selection() = {};
        devices_.clear();
        prompt_.shown.clear();
        AddDevices(1);
        ScriptedDevice& device = devices_[Ip(1)];
        device.arrivals.assign(c.arrivals.begin(), c.arrivals.end());
        if (c.connectFails) {
            // The device's first connection attempt fails, so the clock is not checked for this
            // case.
            device.connects = {platform::ConnectResult::Failed};
        }
        options_.afterManualAdd = c.afterManualAdd;
        auto form = Typed("pw");
        commands::Login(*fleet_, prompt_, form, options_);
        EXPECT_EQ(prompt_.Texts().back(), Message(c.message, 1)) << c.name;
        EXPECT_EQ(Record(1).loggedIn, c.message == res::kLoginSucceeded ? 1 : 0) << c.name;
        if (!c.connectFails) {
            EXPECT_EQ(device.clock.Now(), c.endsBy) << c.name;
        }
        EXPECT_TRUE(fleet_->engine().idle()) << c.name;
    }
}

// Device 2 is already logged in, so it gets no bytes and no message and is left out of the report;
// the report holds the other three in list order. With apply-to-all the form is shown once, and no
// password is written to the settings.
TEST_F(AuthCommandsTest, LoginToAllSelectedReportsInListOrderAndKeepsNoPassword) {
    AddDevices(4);
    Row(1).loggedIn = 1; // already logged in: skipped silently
    Answers(1, kAccepted);
    Answers(3, kRefused);
    Answers(4, kAccepted);
    auto form = Typed("pw", true);
    commands::AuthReport report;
    commands::Login(*fleet_, prompt_, form, options_, &report);
    ASSERT_EQ(form.shown.size(), 1u);
    EXPECT_TRUE(form.shown[0].applyToAllEnabled);
    EXPECT_EQ(prompt_.Texts(), (std::vector<std::string>{Message(res::kLoginSucceeded, 1),
                                                         Message(res::kLoginTryLater, 3),
                                                         Message(res::kLoginSucceeded, 4)}));
    ASSERT_EQ(report.size(), 3u);
    EXPECT_TRUE(report[0].accepted && !report[1].accepted && report[2].accepted);
    EXPECT_TRUE(devices_[Ip(2)].sent.empty());
    EXPECT_EQ(devices_[Ip(4)].sent, Signature("pw"));
    EXPECT_EQ(Record(4).loggedIn, 1);
    EXPECT_EQ(Record(3).loggedIn, 0);
    EXPECT_FALSE(platform::SettingsStore(dir_ / "settings.ini")
                     .HasValue(commands::kCurrentLoginPasswordSection, "10.77.16.1"));
}

// In ByIp mode the foreign device 2 triggers one OK/Cancel subnet question before any login.
// Cancel skips that device: it gets no attempt and is reported as unreachable, so only two streams
// are made.
TEST_F(AuthCommandsTest, LoginToAllAsksAboutAForeignSubnetAndCancelReportsPing) {
    AddDevices(3);
    fleet_->targets().mode = inventory::SearchMode::ByIp;
    FixedReachability reach;
    reach.foreign = {Ip(2)};
    fleet_->SetReachability(&reach);
    prompt_.answers = {res::Answer::Cancel};
    Answers(1, kAccepted);
    Answers(3, kAccepted);
    auto form = Typed("pw", true);
    commands::Login(*fleet_, prompt_, form, options_);
    EXPECT_EQ(prompt_.Texts(),
              (std::vector<std::string>{
                  std::string(res::Text(res::kDifferentSubnet)), Message(res::kLoginSucceeded, 1),
                  Message(res::kLoginUnreachable, 2), Message(res::kLoginSucceeded, 3)}));
    EXPECT_EQ(prompt_.shown[0].buttons, res::Buttons::OkCancel);
    EXPECT_EQ(devices_[Ip(2)].attempts, 0);
    EXPECT_EQ(streamsMade_, 2);
    // reach is a local object, so the Fleet's pointer to it is cleared before it goes out of
    // scope.
    fleet_->SetReachability(nullptr);
}

// The unfilled login form is cancelled before any connection. Logout is not available while nobody
// is logged in, so its form is never shown. With nothing selected there is no double-click action
// and login is not offered.
TEST_F(AuthCommandsTest, CancelledFormsChangeNothingAndCloseTheBracket) {
    AddDevices(1);
    ScriptedForm<LoginFormState> login;
    EXPECT_EQ(*commands::Login(*fleet_, prompt_, login, options_), Completion::Cancelled);
    EXPECT_EQ(streamsMade_, 0);
    EXPECT_TRUE(fleet_->engine().idle());
    ScriptedForm<commands::LogoutFormState> logout;
    EXPECT_EQ(*commands::Logout(*fleet_, prompt_, logout), Completion::NotAvailable);
    EXPECT_TRUE(logout.shown.empty());
    fleet_->selection().selected.clear();
    EXPECT_EQ(commands::DoubleClickOf(*fleet_), commands::DoubleClickAction::None);
    EXPECT_FALSE(commands::AuthStates(*fleet_).login);
}

// Rows 0 and 2 are logged in. Logout over all of them asks about the focused device, reports only
// the logged-in ones, opens no stream, and clears their flags, passwords and markers, but leaves
// the stored settings entry as it was.
TEST_F(AuthCommandsTest, LogoutForgetsThePasswordSendsNothingAndKeepsTheStoredEntry) {
    AddDevices(3);
    for (int row : {0, 2}) {
        Row(row).loggedIn = 1;
        platform::SetFieldText(Row(row).password, "pw");
    }
    fleet_->presenter().Refill();
    store_->SetString(commands::kCurrentLoginPasswordSection, "10.77.16.1", "pw");
    ScriptedForm<commands::LogoutFormState> form(
        [](commands::LogoutFormState& s) { s.applyToAll = true; });
    EXPECT_EQ(*commands::Logout(*fleet_, prompt_, form), Completion::Done);
    EXPECT_EQ(form.shown[0].text,
              "Do you really want to logout from this device (SD1101, IP:10.77.16.1)?");
    EXPECT_EQ(prompt_.Texts(), (std::vector<std::string>{Message(res::kLogoutDone, 1),
                                                         Message(res::kLogoutDone, 3)}));
    EXPECT_EQ(streamsMade_, 0);
    for (int k : {1, 3}) {
        EXPECT_EQ(Record(k).loggedIn, 0);
        EXPECT_EQ(platform::FieldText(Record(k).password), "");
        EXPECT_EQ(fleet_->presenter().Row(k - 1)[1], "");
    }
    EXPECT_EQ(store_->GetString(commands::kCurrentLoginPasswordSection, "10.77.16.1", ""), "pw");
}

// The cases show a mismatch putting focus on the verified field, and the length limits: 8
// characters pass and 9 fail for both Qs categories, while 20 pass and 21 fail for Normal.
TEST_F(AuthCommandsTest, PasswordRulesAndTheOldPasswordPlaceholder) {
    struct Case {
        std::string newPassword, verified;
        config::Category category;
        int refusedField; // -1 accepted
        int message;
    };
    const Case cases[] = {
        {"abc", "abd", config::Category::Normal, PasswordFormState::kVerifiedField,
         res::kPasswordMismatch},
        {std::string(9, 'n'), std::string(9, 'n'), config::Category::QsNormal,
         PasswordFormState::kNewField, res::kNewPasswordTooLong},
        {std::string(9, 'n'), std::string(9, 'n'), config::Category::QsSpecial,
         PasswordFormState::kNewField, res::kNewPasswordTooLong},
        {std::string(8, 'n'), std::string(8, 'n'), config::Category::QsNormal, -1, 0},
        {std::string(20, 'n'), std::string(20, 'n'), config::Category::Normal, -1, 0},
        {std::string(21, 'n'), std::string(21, 'n'), config::Category::Normal,
         PasswordFormState::kNewField, res::kNewPasswordTooLong},
    };
    for (const Case& c : cases) {
        res::ScriptedPrompt prompt;
        PasswordFormState state;
        state.newPassword = c.newPassword;
        state.verifiedPassword = c.verified;
        const auto verdict = commands::PasswordOkRule(state, c.category, prompt);
        EXPECT_EQ(verdict.accepted, c.refusedField < 0) << c.newPassword;
        if (c.refusedField >= 0) {
            EXPECT_EQ(verdict.focusField, c.refusedField);
            EXPECT_EQ(prompt.Texts(), std::vector<std::string>{std::string(res::Text(c.message))});
        }
    }
    inventory::DeviceRecord device{};
    platform::SetFieldText(device.password, "stored");
    // Exactly eight spaces, the form's starting value, stands for the stored password, while seven
    // or nine spaces give "". Surrounding whitespace and asterisks are trimmed (" \t*typed* "
    // gives "typed"), an inner space is kept, and "**" gives "".
    const std::pair<std::string, std::string> old[] = {
        {"        ", "stored"}, {"       ", ""},   {" \t*typed* ", "typed"},
        {"a b", "a b"},         {"         ", ""}, {"**", ""},
    };
    for (const auto& [typed, expected] : old) {
        PasswordFormState state;
        state.oldPassword = typed;
        EXPECT_EQ(commands::OldPasswordOf(state, device), expected) << "[" << typed << "]";
    }
    // With 1 as the second argument, the form starts with the eight-space placeholder and
    // apply-to-all turned off.
    const auto start = commands::PasswordFormFor(device, 1);
    EXPECT_EQ(start.oldPassword, "        ");
    EXPECT_FALSE(start.applyToAllEnabled);
}

// Both replies arrive together at 2100. The filler leaves the old password field alone, and the
// request carries the record's stored "old". Once accepted, the device is logged out and its
// marker is cleared.
TEST_F(AuthCommandsTest, ChangePasswordSendsOldAndNewAndLogsOutOnAcceptance) {
    AddDevices(1);
    Row(0).loggedIn = 1;
    platform::SetFieldText(Row(0).password, "old");
    fleet_->presenter().Refill();
    Answers(1, [] {
        Bytes b = kAccepted;
        b.insert(b.end(), kPasswordTaken.begin(), kPasswordTaken.end());
        return b;
    }());
    ScriptedForm<PasswordFormState> form(
        [](PasswordFormState& s) { s.newPassword = s.verifiedPassword = "new"; });
    EXPECT_EQ(*commands::ChangePassword(*fleet_, prompt_, form, options_), Completion::Done);
    EXPECT_EQ(devices_[Ip(1)].sent, *config::BuildPasswordRequest("old", "new"));
    EXPECT_EQ(Record(1).loggedIn, 0);
    EXPECT_EQ(fleet_->presenter().Row(0)[1], "");
    EXPECT_EQ(prompt_.Texts(), std::vector<std::string>{Message(res::kPasswordChanged, 1)});
}

// Devices 1, 2 and 4 are logged in and device 3 is not. The report lists the logged-in devices in
// list order and then device 3 with kNotLoggedIn, and device 3 is sent nothing. Device 2's reply
// and device 4's refused signature both count as not changed; device 2 stays logged in.
TEST_F(AuthCommandsTest, ChangePasswordForAllSelected) {
    AddDevices(4);
    for (int row : {0, 1, 3}) {
        Row(row).loggedIn = 1;
        platform::SetFieldText(Row(row).password, "old");
    }
    const Bytes echoWrong{0xFF, 0xFA, 0x2C, 0xBD, 0x09, 'n', 'e', 'W', 0x00, 0xFF, 0xF0};
    Answers(1, kPasswordTaken);
    Answers(2, echoWrong);
    Answers(4, kRefused); // a refused signature without a password reply
    ScriptedForm<PasswordFormState> form([](PasswordFormState& s) {
        s.oldPassword = " old ";
        s.newPassword = s.verifiedPassword = "new";
        s.applyToAll = true;
    });
    commands::ChangePassword(*fleet_, prompt_, form, options_);
    EXPECT_EQ(prompt_.Texts(), (std::vector<std::string>{Message(res::kPasswordChanged, 1),
                                                         Message(res::kPasswordNotChanged, 2),
                                                         Message(res::kPasswordNotChanged, 4),
                                                         Message(res::kNotLoggedIn, 3)}));
    EXPECT_TRUE(devices_[Ip(3)].sent.empty());
    EXPECT_EQ(Record(1).loggedIn, 0);
    EXPECT_EQ(Record(2).loggedIn, 1);
}

// The old and new passwords together are too long for the request, so no stream is opened, the
// change is reported as not made, and the device stays logged in.
TEST_F(AuthCommandsTest, ChangePasswordTooLongForItsBufferIsNotSent) {
    AddDevices(1);
    Row(0).loggedIn = 1;
    platform::SetFieldText(Row(0).password, std::string(19, 'o'));
    ScriptedForm<PasswordFormState> form([](PasswordFormState& s) {
        s.newPassword = s.verifiedPassword = std::string(18, 'n'); // 19 + 18 + 14 = 51
    });
    commands::ChangePassword(*fleet_, prompt_, form, options_);
    EXPECT_EQ(streamsMade_, 0);
    EXPECT_EQ(prompt_.Texts(), std::vector<std::string>{Message(res::kPasswordNotChanged, 1)});
    EXPECT_EQ(Record(1).loggedIn, 1);
}

} // namespace
