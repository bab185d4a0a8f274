// COM Port over the fleet with a scripted sheet: the port count from the model table, the
// question when a connection is up, the devices a port goes to, the OK rule that keeps the sheet
// open on a refused mode form. Devices here never answer (their connections fail), so every
// port that was not read by the sheet ends with the per-port message; the writes that succeed
// are covered in the lab against the simulator.

#include "commands/ComPortCommand.h"
#include "DeviceCommandFixture.h"
#include "config/ScriptedDevice.h"
#include "resources/StringTable.h"

#include <gtest/gtest.h>

namespace {

using commands::Completion;
using commands::ComSheetState;
using commands::ScriptedForm;

// Records the apply notifications.
class RecordingListener final : public commands::PortApplyListener {
public:
    void BatchBegins() override { calls.push_back("begin"); }
    bool PortApplied(platform::Ipv4, int port, std::uint16_t, int, bool, bool) override {
        calls.push_back("port " + std::to_string(port));
        return true;
    }
    void BatchEnds() override { calls.push_back("end"); }
    std::vector<std::string> calls;
};

class ComPortTest : public testsupport::DeviceCommandTest {
protected:
    ComPortTest() {
        models_.Parse("[SD1104]\nPorts=2\n[QS7116]\nCOMConfiguration=QS_Normal\nPorts=1\n"
                      "[NOPORTS]\nCOMConfiguration=Normal\n"
                      "[HX31S-ZETA]\nCOMConfiguration=ZETA_Normal\nPorts=3\n");
        device_.connects.assign(64, platform::ConnectResult::Failed);
        options_.models = &models_;
        options_.exchange.stream = device_.Factory();
        options_.exchange.timing.timeBaseMs = 1;
    }

    static inventory::DeviceRecord LoggedIn(int n, const char* model = "SD1104") {
        auto r = Device(n, model);
        r.loggedIn = 1;
        return r;
    }

    // The messages of the command itself (the connection's own diagnostics left out).
    std::vector<std::string> CommandTexts() const {
        std::vector<std::string> texts;
        for (const auto& text : prompt_.Texts()) {
            if (text.rfind("Connect Failed", 0) != 0) {
                texts.push_back(text);
            }
        }
        return texts;
    }

    std::string SetComFailed(int port, int n, const char* model = "SD1104") {
        return res::Format(res::kSetComFailed, port, model, 10, 77, 16, n);
    }

    config::ModelTable models_;
    testsupport::ScriptedDevice device_;
    commands::ComPortOptions options_;
};

TEST_F(ComPortTest, OfferedOnlyForAFocusedLoggedInDevice) {
    Load({Device(1), LoggedIn(2)}, {0});
    ScriptedForm<ComSheetState> sheet;
    EXPECT_FALSE(commands::ComPortAvailable(*fleet_));
    EXPECT_EQ(*commands::ComPort(*fleet_, prompt_, sheet, options_), Completion::NotAvailable);
    fleet_->selection().focused = 1;
    EXPECT_TRUE(commands::ComPortAvailable(*fleet_));
}

TEST_F(ComPortTest, AModelWithoutPortsIsToldAndDiscoveryRunsAgain) {
    Load({LoggedIn(1, "NOPORTS")}, {0});
    ScriptedForm<ComSheetState> sheet;
    EXPECT_EQ(*commands::ComPort(*fleet_, prompt_, sheet, options_), Completion::Done);
    EXPECT_EQ(prompt_.Texts(), std::vector<std::string>{"There is no COM port in Model=NOPORTS"});
    EXPECT_TRUE(sheet.shown.empty());
    EXPECT_TRUE(fleet_->engine().idle());
}

TEST_F(ComPortTest, SheetShowsTheDevicesPagesAndCancelWritesNothing) {
    Load({LoggedIn(1), LoggedIn(2)}, {0, 1});
    ScriptedForm<ComSheetState> sheet; // no presses: Cancel
    EXPECT_EQ(*commands::ComPort(*fleet_, prompt_, sheet, options_), Completion::Cancelled);
    ASSERT_EQ(sheet.shown.size(), 1u);
    EXPECT_EQ(sheet.shown[0].title, "COM Ports Setting (SD1104, 10.77.16.1)");
    EXPECT_EQ(sheet.shown[0].sheet.size(), 2);
    EXPECT_EQ(sheet.shown[0].sheet.setup().layout, config::Layout::Plain);
    EXPECT_TRUE(sheet.shown[0].applyToAllEnabled);
    EXPECT_TRUE(prompt_.Texts().empty());
    EXPECT_EQ(device_.attempts, 0); // no page was shown: nothing read
    EXPECT_TRUE(Frames().empty());
}

TEST_F(ComPortTest, ConnectionUpAsksFirstAndNoEnds) {
    auto busy = LoggedIn(1);
    platform::SetFieldText(busy.portStatus, "A---");
    Load({busy}, {0});
    prompt_.answers = {res::Answer::No};
    ScriptedForm<ComSheetState> sheet(std::vector<ComSheetState>{ComSheetState{}});
    EXPECT_EQ(*commands::ComPort(*fleet_, prompt_, sheet, options_), Completion::Cancelled);
    ASSERT_EQ(prompt_.shown.size(), 1u);
    EXPECT_EQ(prompt_.shown[0].text,
              "The connection has been built in this device. If you configure this device's "
              "COMs, the connection will be lost. Do you want to  continue?");
    EXPECT_EQ(prompt_.shown[0].buttons, res::Buttons::YesNo);
    EXPECT_TRUE(Frames().empty());
}

// Four selected devices: the focused one, a second logged-in one of its model, one of another
// model, one of its model not logged in. Ports the sheet did not read are read at apply time and
// then go to the other devices only; they fail here, so the messages name the devices written.
TEST_F(ComPortTest, SameModelBoxPicksLoggedInDevicesOfTheModel) {
    Load({LoggedIn(1), LoggedIn(2), LoggedIn(3, "QS7116"), Device(4)}, {0, 1, 2, 3});
    ScriptedForm<ComSheetState> sheet([](ComSheetState& s) { s.applyToAll = true; });
    RecordingListener listener;
    options_.listener = &listener;
    commands::ComPortReport report;
    EXPECT_EQ(*commands::ComPort(*fleet_, prompt_, sheet, options_, &report), Completion::Done);
    EXPECT_EQ(CommandTexts(), (std::vector<std::string>{SetComFailed(1, 2), SetComFailed(2, 2)}));
    EXPECT_TRUE(report.failed);
    EXPECT_TRUE(report.restarted.empty());
    EXPECT_TRUE(Frames().empty()); // a failure restarts nothing
    // The batch is told; a port that was not written is not.
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"begin", "end"}));
}

// The dual-Ethernet model: a port on another Ethernet port than its own number is told, and two
// neighbouring TCP servers on one local port are told before the second moves up by one.
TEST_F(ComPortTest, DualEthernetModelChecksEthernetPortAndLocalPorts) {
    Load({LoggedIn(1, "HX31S-ZETA")}, {0});
    const auto server = [](std::uint8_t ethernet, std::uint16_t local) {
        config::PortRecord r;
        r.ethernetPort = ethernet;
        r.linkMode = config::TcpServerMode{local, 0, 0, 0};
        return r;
    };
    ScriptedForm<ComSheetState> sheet([&](ComSheetState& s) {
        s.sheet.SetRecord(0, server(1, 4001));
        s.sheet.SetRecord(1, server(1, 4001));
        s.sheet.SetRecord(2, server(1, 4002)); // equal to the raised port 2: told as well
    });
    EXPECT_EQ(*commands::ComPort(*fleet_, prompt_, sheet, options_), Completion::Done);
    const char* model = "HX31S-ZETA";
    EXPECT_EQ(CommandTexts(), (std::vector<std::string>{
                                  SetComFailed(1, 1, model), "un match 2, 1", "port bind same 4001",
                                  SetComFailed(2, 1, model), "un match 3, 1", "port bind same 4002",
                                  SetComFailed(3, 1, model)}));
}

TEST_F(ComPortTest, WithoutTheBoxOnlyTheFocusedDevice) {
    Load({LoggedIn(1), LoggedIn(2)}, {0, 1});
    // The page of port 1 was shown but its read failed: it has no record either.
    ScriptedForm<ComSheetState> sheet([](ComSheetState& s) { s.sheet.Show(0); });
    EXPECT_EQ(*commands::ComPort(*fleet_, prompt_, sheet, options_), Completion::Done);
    // The focused device is skipped for ports read at apply time: nothing is written at all,
    // and no success is claimed.
    EXPECT_TRUE(CommandTexts().empty());
    EXPECT_TRUE(Frames().empty());
}

TEST_F(ComPortTest, ARefusedModeFormKeepsTheSheetOpenOnItsPage) {
    Load({LoggedIn(1)}, {0});
    config::PortRecord record;
    record.linkMode = config::TcpServerMode{4001, 0, 0, 0};
    ComSheetState state;
    state.sheet = config::PortSheet({}, 2, {[&](int) { return std::optional(record); }, {}});
    state.sheet.Show(1);
    state.sheet.page(1).values.server.localPort = 0;
    std::vector<std::optional<config::PortRecord>> collected;
    const commands::OkVerdict verdict = commands::ComSheetOkRule(state, prompt_, collected);
    EXPECT_FALSE(verdict.accepted);
    EXPECT_EQ(verdict.focusField,
              1 * ComSheetState::kPageStride + config::TcpServerForm::kLocalPortField);
    EXPECT_EQ(prompt_.Texts(),
              std::vector<std::string>{"The port number must be between 1 to 65535."});

    state.sheet.page(1).values.server.localPort = 4002;
    EXPECT_TRUE(commands::ComSheetOkRule(state, prompt_, collected).accepted);
    ASSERT_EQ(collected.size(), 2u);
    EXPECT_FALSE(collected[0]); // never shown
    EXPECT_EQ(config::LocalPortOf(collected[1]->linkMode), 4002);
}

} // namespace
