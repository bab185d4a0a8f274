// Virtual COM over a redirector in memory: the COM and TCP numbering of Add devices, the
// conflict report at start, Port Mapping, Enable and Disable, Remove, Apply's checks and its
// worker (devices here never answer, so every configured port fails; the writes that succeed are
// covered in the lab), the COM port command's listener, the question at exit, and how a
// redirector failure is told.

#include "commands/VcomCommands.h"
#include "DeviceCommandFixture.h"
#include "config/ScriptedDevice.h"
#include "resources/StringTable.h"
#include "support/FakeRedirector.h"

#include <gtest/gtest.h>

namespace {

using commands::Completion;
using commands::ScriptedForm;
using commands::VcomPane;
using testsupport::FakeRedirectorState;
using vcom::VcomPort;

// Runs the work on the calling thread and records what it told.
class DirectRunner final : public commands::ApplyRunner, public commands::ApplyProgress {
public:
    // The work runs synchronously, so statuses and failures can be read as soon as Apply or
    // RemoveDevices returns; runs counts whether any work was handed over.
    void Run(commands::ApplyWork& work) override {
        ++runs;
        work.Run(stop, *this);
    }
    void Status(const std::string& text) override { statuses.push_back(text); }
    void Failed(const std::string& text) override { failures.push_back(text); }

    // Passed by reference to the work, so setting it before a run ends that run before its next
    // port.
    std::atomic<bool> stop{false};
    int runs = 0;
    std::vector<std::string> statuses;
    std::vector<std::string> failures;
};

class VcomTest : public testsupport::DeviceCommandTest {
protected:
    VcomTest() {
        // SD1102 has two ports and SD1101 one; Add Devices makes one row per port, taking the
        // count from this table.
        models_.Parse("[SD1102]\nPorts=2\n[SD1101]\nPorts=1\n");
        // Every connect fails, 64 times over, so each exchange with a device fails without
        // touching the network.
        device_.connects.assign(64, platform::ConnectResult::Failed);
        options_.models = &models_;
        options_.exchange.stream = device_.Factory();
        // A 1 ms time base keeps the failed attempts quick.
        options_.exchange.timing.timeBaseMs = 1;
        options_.pcAddress = kPc;
    }

    // loggedIn is stored as 1 or 0; Apply refuses a device whose record is not logged in.
    static inventory::DeviceRecord Model(int n, const char* model = "SD1102", bool login = false) {
        auto r = Device(n, model);
        r.loggedIn = login ? 1 : 0;
        return r;
    }

    // Builds a pane entry directly, bypassing Add Devices; applied set to 1 marks a device that
    // Apply skips and that removal sets back.
    static vcom::VcomDevice Listed(int n, std::vector<VcomPort> ports, int applied = 0) {
        vcom::VcomDevice d;
        d.model = "SD1102";
        d.address = "10.77.16." + std::to_string(n);
        d.hostName = "unit";
        d.applied = applied;
        d.ports = std::move(ports);
        return d;
    }

    // Rows() flattens the devices into one row per port; column 4 of RowTexts is the mapping text
    // and column 5 the remark.
    std::string Mapping(int row) const {
        const auto at = pane_.Rows().at(static_cast<std::size_t>(row));
        return commands::RowTexts(pane_.devices[at.device], at.port)[4];
    }
    std::string Remark(int row) const {
        const auto at = pane_.Rows().at(static_cast<std::size_t>(row));
        return commands::RowTexts(pane_.devices[at.device], at.port)[5];
    }

    // Shared with the fake redirector, so a test can preset and inspect the ports it holds, the
    // taken names and when calls fail.
    std::shared_ptr<FakeRedirectorState> redirector_ = std::make_shared<FakeRedirectorState>();
    commands::VcomContext context_{testsupport::FakeRedirector::Opener(redirector_), prompt_};
    VcomPane pane_;
    config::ModelTable models_;
    testsupport::ScriptedDevice device_;
    commands::VcomApplyOptions options_;
    DirectRunner runner_;
};

// COM1 to COM4 are taken, so numbering starts at COM5 and runs across devices, while TCP ports
// restart at 4660 for each device: device 1 gets COM5/4660 and COM6/4661, device 2 gets COM7/4660
// and COM8/4661.
TEST_F(VcomTest, AddDevicesNumbersComFromOneAndTcpPerDevice) {
    redirector_->taken = {"COM1", "COM2", "COM3", "COM4"};
    Load({Model(1), Model(2), Model(3)}, {0, 1});
    EXPECT_EQ(*commands::AddDevices(*fleet_, pane_, context_, models_), Completion::Done);
    ASSERT_EQ(pane_.devices.size(), 2u);
    EXPECT_EQ(pane_.devices[0].ports,
              (std::vector<VcomPort>{{5, 4660, 1, 1, 1}, {6, 4661, 1, 1, 1}}));
    EXPECT_EQ(pane_.devices[1].ports,
              (std::vector<VcomPort>{{7, 4660, 1, 1, 1}, {8, 4661, 1, 1, 1}}));
    const auto& com7 = redirector_->ports.at("COM7");
    EXPECT_EQ(com7.remoteHost, "10.77.16.2");
    EXPECT_EQ(com7.remotePort, 4660);
    EXPECT_TRUE(com7.connect);
    EXPECT_FALSE(com7.listen);
    EXPECT_TRUE(com7.restore);
    EXPECT_TRUE(pane_.modified);
    EXPECT_EQ(Mapping(2), "COM7");
    EXPECT_EQ(Remark(2), "TCP port = 4660, Server Mode");
    EXPECT_TRUE(prompt_.Texts().empty());

    // The same device again is told and skipped; the new one continues from COM1.
    fleet_->selection().selected = {1, 2};
    commands::AddDevices(*fleet_, pane_, context_, models_);
    EXPECT_EQ(prompt_.Texts(), std::vector<std::string>{"The IP 10.77.16.2 has existed."});
    ASSERT_EQ(pane_.devices.size(), 3u);
    EXPECT_EQ(pane_.devices[2].ports[0].com, 9);
}

TEST_F(VcomTest, NoFreeComLeavesThePortUnmappedAndTheTcpPortAdvances) {
    // Every name but COM200 is taken: the first port gets COM200, the second gets no COM and a
    // zero TCP port, and its row shows "---" with an empty remark.
    for (int com = 1; com <= vcom::kMaxComNumber; ++com) {
        if (com != 200) {
            redirector_->taken.insert(vcom::ComName(com));
        }
    }
    Load({Model(1)}, {0});
    commands::AddDevices(*fleet_, pane_, context_, models_);
    EXPECT_EQ(pane_.devices[0].ports,
              (std::vector<VcomPort>{{200, 4660, 1, 1, 1}, {0, 0, 0, 0, 1}}));
    EXPECT_EQ(Mapping(1), "---");
    EXPECT_EQ(Remark(1), "");
}

// With the redirector unavailable no port is mapped; with call 7 failing the first port keeps its
// COM1. Either way one line goes to stderr and the shown message lists what had been done.
TEST_F(VcomTest, RedirectorFailureIsWrittenAndShownWithWhatWasDone) {
    const struct {
        bool unavailable;
        int failAfter;
        std::vector<int> coms;
        const char* shown;
        const char* written;
    } cases[] = {
        {true,
         -1,
         {0, 0},
         "The port redirector failed: the redirector is not running\r\n"
         "Done before the failure: nothing",
         "Error accessing COM API: the redirector is not running\n"},
        // IsFree, Add and five settings map the first port; the next IsFree fails.
        {false,
         7,
         {1, 0},
         "The port redirector failed: call 7 failed\r\n"
         "Done before the failure: COM1 mapped to port 1 of 10.77.16.1",
         "Error accessing COM API: call 7 failed\n"},
    };
    for (const auto& c : cases) {
        *redirector_ = FakeRedirectorState{};
        redirector_->unavailable = c.unavailable;
        redirector_->failAfter = c.failAfter;
        pane_ = VcomPane{};
        prompt_.shown.clear();
        // The fleet is shared across the loop, so the table is emptied before the device is loaded
        // again.
        fleet_->table().ClearRecords();
        Load({Model(1)}, {0});
        ::testing::internal::CaptureStderr();
        commands::AddDevices(*fleet_, pane_, context_, models_);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.written);
        ASSERT_EQ(pane_.devices.size(), 1u) << "the device is listed whatever the redirector did";
        EXPECT_EQ(pane_.devices[0].ports[0].com, c.coms[0]);
        EXPECT_EQ(pane_.devices[0].ports[1].com, c.coms[1]);
        EXPECT_EQ(prompt_.Texts(), std::vector<std::string>{c.shown});
    }
}

// COM8 already matches and is not reported; COM5 points at another host and is rewritten; COM6 is
// missing and created listening on 4661; COM7's row is disabled, so it is neither created nor
// reported. The same report is shown once.
TEST_F(VcomTest, ReconcileReportsAndRepairsConflicts) {
    pane_.devices = {Listed(1, {{5, 4660, 1, 1, 1}, {6, 4661, 0, 0, 1}, {7, 4662, 1, 0, 0}}),
                     Listed(2, {{8, 4660, 1, 1, 1}})};
    // COM8 already serves its link; COM5 points elsewhere; COM6 is missing; COM7 is disabled.
    redirector_->ports["COM8"] = {"COM8", "10.77.16.2", 4660, 0, false, true, true};
    redirector_->ports["COM5"] = {"COM5", "10.77.16.9", 4660, 0, false, true, true};
    const std::string report = commands::ReconcileAtStart(pane_, context_);
    EXPECT_EQ(report,
              "DEVICE(model=SD1102, IP=10.77.16.1, Physical-Port=1)\n     Mapping port=4660, "
              "VCOM=5 conflict with Serial/IP\n"
              "DEVICE(model=SD1102, IP=10.77.16.1, Physical-Port=2)\n     Mapping port=4661, "
              "VCOM=6 conflict with Serial/IP\n");
    EXPECT_EQ(prompt_.Texts(), std::vector<std::string>{report});
    EXPECT_EQ(redirector_->ports.at("COM5").remoteHost, "10.77.16.1");
    const auto& com6 = redirector_->ports.at("COM6");
    EXPECT_TRUE(com6.listen);
    EXPECT_FALSE(com6.connect);
    EXPECT_EQ(com6.listenPort, 4661);
    EXPECT_EQ(redirector_->ports.count("COM7"), 0u);
    // In step now: nothing to report.
    prompt_.shown.clear();
    // A second pass over the repaired redirector returns an empty report and shows nothing.
    EXPECT_EQ(commands::ReconcileAtStart(pane_, context_), "");
    EXPECT_TRUE(prompt_.Texts().empty());
}

// The choices start with "None", then the free names; COM1, taken, and COM3, another link's
// redirector port, are left out, while COM5, the row's own, stays in. The form opens at that own
// name, index 3, with TCP port 4660.
TEST_F(VcomTest, PortMappingOffersFreeNamesAndTheOwnOne) {
    redirector_->taken = {"COM1"};
    pane_.devices = {Listed(1, {{5, 4660, 1, 1, 1}})};
    redirector_->ports["COM5"] = {"COM5", "10.77.16.1", 4660, 0, false, true, true};
    redirector_->ports["COM3"] = {"COM3", "10.9.9.9", 1, 0, false, true, false};
    // Client mode on COM2, port 5000, no restore.
    ScriptedForm<commands::PortMappingState> form([](commands::PortMappingState& s) {
        s.chosen = 1;
        s.tcpPort = 5000;
        s.mode = 0;
        s.restore = false;
    });
    commands::PortMapping(pane_, 0, context_, form);
    ASSERT_EQ(form.shown.size(), 1u);
    const auto& start = form.shown[0];
    ASSERT_GE(start.choices.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(start.choices.begin(), start.choices.begin() + 4),
              (std::vector<std::string>{"None", "COM2", "COM4", "COM5"}));
    // 256 names less the two excluded, plus "None": 255 choices.
    EXPECT_EQ(start.choices.size(), 1u + 256u - 2u); // COM1 taken, COM3 another redirector port
    EXPECT_EQ(start.chosen, 3);
    EXPECT_EQ(start.tcpPort, 4660);
    // Choosing COM2 in client mode on 5000 moves the mapping there: COM2 listens on 5000 and COM5
    // is removed from the redirector.
    EXPECT_EQ(pane_.devices[0].ports[0], (VcomPort{2, 5000, 0, 0, 1}));
    const auto& com2 = redirector_->ports.at("COM2");
    EXPECT_TRUE(com2.listen);
    EXPECT_EQ(com2.listenPort, 5000);
    EXPECT_FALSE(com2.connect);
    EXPECT_EQ(redirector_->ports.count("COM5"), 0u) << "the old name is let go";
    EXPECT_EQ(Remark(0), "TCP port = 5000, Client Mode");

    // "None" removes the mapping.
    ScriptedForm<commands::PortMappingState> none(
        [](commands::PortMappingState& s) { s.chosen = 0; });
    // "None" clears the COM and the TCP port and removes COM2.
    commands::PortMapping(pane_, 0, context_, none);
    EXPECT_EQ(pane_.devices[0].ports[0].com, 0);
    EXPECT_EQ(pane_.devices[0].ports[0].tcpPort, 0);
    EXPECT_EQ(redirector_->ports.count("COM2"), 0u);
    EXPECT_EQ(Mapping(0), "---");
    EXPECT_EQ(Remark(0), "");
}

TEST_F(VcomTest, DisableAndEnable) {
    pane_.devices = {Listed(1, {{5, 4660, 1, 1, 1}, {0, 0, 0, 0, 1}}, 1)};
    redirector_->ports["COM5"] = {"COM5", "10.77.16.1", 4660, 0, false, true, true};
    // Enable is offered only for a disabled row.
    EXPECT_FALSE(commands::PortEnableAvailable(pane_, 0));
    // Disabling removes the redirector port, clears the device's applied flag so Apply visits it
    // again, and marks the pane modified.
    commands::PortDisable(pane_, 0, context_);
    EXPECT_EQ(pane_.devices[0].ports[0].enabled, 0);
    EXPECT_EQ(pane_.devices[0].applied, 0);
    EXPECT_EQ(redirector_->ports.count("COM5"), 0u);
    EXPECT_EQ(Mapping(0), "[Disabled]");
    EXPECT_EQ(Remark(0), " -");
    EXPECT_TRUE(commands::PortEnableAvailable(pane_, 0));
    EXPECT_TRUE(pane_.modified);

    // Enable takes the stored COM back unless another link holds it as a redirector port; then
    // the first free one.
    pane_.devices[0].applied = 1;
    redirector_->ports["COM5"] = {"COM5", "10.9.9.9", 1, 0, false, true, false};
    commands::PortEnable(pane_, 0, context_);
    EXPECT_EQ(pane_.devices[0].ports[0].com, 1);
    EXPECT_EQ(pane_.devices[0].ports[0].enabled, 1);
    EXPECT_EQ(pane_.devices[0].applied, 0);
    EXPECT_TRUE(redirector_->ports.at("COM1").connect);
    EXPECT_EQ(Mapping(0), "COM1");

    // A row that is not mapped: the redirector refuses "---"; nothing changes, the user is told.
    ::testing::internal::CaptureStderr();
    commands::PortDisable(pane_, 1, context_);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Error accessing COM API: --- is no redirector port\n");
    EXPECT_EQ(pane_.devices[0].ports[1].enabled, 1);
    EXPECT_EQ(prompt_.Texts().size(), 1u);
}

// Every pane device is checked against the table before any work: an address not in the table
// gives the "can't be found" warning, one not logged in gives the login message. Each case shows
// one message and the runner never runs.
TEST_F(VcomTest, ApplyChecksEveryDeviceFirst) {
    const struct {
        std::vector<inventory::DeviceRecord> table;
        std::string shown;
    } cases[] = {
        {{Model(1, "SD1102", true)},
         "Warning! Device with IP=10.77.16.2 can't be found. The settings might be incorrect!"},
        {{Model(1, "SD1102", true), Model(2)},
         "You haven't login to the device (SD1102, 10.77.16.2). \nPlease login to the device "
         "first."},
    };
    for (const auto& c : cases) {
        fleet_->table().ClearRecords();
        prompt_.shown.clear();
        Load(c.table, {});
        pane_.devices = {Listed(1, {{5, 4660, 1, 1, 1}}), Listed(2, {{6, 4660, 1, 1, 1}})};
        EXPECT_EQ(*commands::Apply(*fleet_, pane_, context_, runner_, options_), Completion::Done);
        EXPECT_EQ(prompt_.Texts(), std::vector<std::string>{c.shown});
        EXPECT_EQ(runner_.runs, 0);
    }
    // An empty pane clears the modified flag.
    pane_.devices.clear();
    pane_.modified = true;
    commands::Apply(*fleet_, pane_, context_, runner_, options_);
    EXPECT_FALSE(pane_.modified);
}

// Device 2 is applied already and gets no status. Device 1's port 1 is mapped, so one connection
// is tried and fails; its unmapped port 2 gets a status but no connection and no failure.
TEST_F(VcomTest, ApplySkipsAppliedDevicesAndToldEachFailedPort) {
    auto a = Model(1, "SD1102", true);
    a.modelCategory = 3;
    Load({a, Model(2, "SD1102", true)}, {});
    pane_.devices = {Listed(1, {{5, 4660, 1, 1, 1}, {0, 0, 0, 0, 1}}),
                     Listed(2, {{6, 4660, 1, 1, 1}}, 1)};
    EXPECT_EQ(*commands::Apply(*fleet_, pane_, context_, runner_, options_), Completion::Done);
    EXPECT_EQ(runner_.statuses,
              (std::vector<std::string>{
                  "Applying virtual COM settings to port 1 of SD1102(10.77.16.1)...",
                  "Applying virtual COM settings to port 2 of SD1102(10.77.16.1)..."}));
    // Port 2 is not mapped: done without a connection.
    EXPECT_EQ(runner_.failures,
              (std::vector<std::string>{"Failed to apply virtual COM settings to port 1 of "
                                        "SD1102(10.77.16.1)!"}));
    // One port failed, so device 1 stays unapplied and the pane stays modified; downloadType
    // follows the record's modelCategory of 3.
    EXPECT_EQ(pane_.devices[0].applied, 0);
    EXPECT_EQ(pane_.devices[0].downloadType, 3);
    EXPECT_EQ(device_.attempts, 1);
    EXPECT_TRUE(pane_.modified);

    // The stop signal ends the work before the next port.
    runner_.stop = true;
    runner_.statuses.clear();
    commands::Apply(*fleet_, pane_, context_, runner_, options_);
    EXPECT_TRUE(runner_.statuses.empty());
}

// Rows 0 and 1 belong to device 1 and row 2 to device 2, so removing rows 1 and 2 drops both
// devices whole, with COM5, COM6 and COM7. Only COM8 of device 3 is left.
TEST_F(VcomTest, RemoveDevicesLetsGoOfPortsAndSetsBackAnAppliedDevice) {
    Load({Model(1, "SD1102", true), Model(2, "SD1102", true)}, {});
    pane_.devices = {Listed(1, {{5, 4660, 1, 1, 1}, {6, 4661, 1, 1, 1}}),
                     Listed(2, {{7, 4660, 1, 1, 1}}, 1), Listed(3, {{8, 4660, 1, 1, 1}})};
    for (const char* name : {"COM5", "COM6", "COM7", "COM8"}) {
        redirector_->ports[name].name = name;
    }
    // Rows 1 (device 1) and 2 (device 2).
    commands::RemoveDevices(*fleet_, pane_, {1, 2}, context_, runner_, options_);
    ASSERT_EQ(pane_.devices.size(), 1u);
    EXPECT_EQ(pane_.devices[0].address, "10.77.16.3");
    EXPECT_EQ(redirector_->ports.size(), 1u);
    EXPECT_EQ(redirector_->ports.count("COM8"), 1u);
    // Only the applied device was set back, its ports with the Virtual COM option off.
    EXPECT_EQ(runner_.runs, 1);
    EXPECT_EQ(runner_.statuses,
              std::vector<std::string>{
                  "Applying virtual COM settings to port 1 of SD1102(10.77.16.2)..."});
    EXPECT_TRUE(pane_.modified);
}

TEST_F(VcomTest, ComPortListenerKeepsThePaneInStep) {
    pane_.devices = {Listed(1, {{5, 4660, 1, 1, 1}, {0, 0, 0, 0, 1}, {6, 4662, 1, 1, 1}})};
    redirector_->ports["COM5"] = {"COM5", "10.77.16.1", 4660, 0, false, true, true};
    redirector_->ports["COM6"] = {"COM6", "10.77.16.1", 4662, 0, false, true, true};
    redirector_->ports["COM9"] = {"COM9", "", 0, 7000, true, false, false};
    // BatchBegins and BatchEnds bracket the updates; rowChanged names each row touched, here rows
    // 1 and 2.
    commands::VcomPortSync sync(pane_, context_);
    std::vector<int> changed;
    sync.rowChanged = [&changed](int row) { changed.push_back(row); };
    sync.BatchBegins();
    // PortApplied takes 1-based port numbers: port 2 is row 1 and port 3 is row 2.
    const platform::Ipv4 device = platform::MakeIpv4(10, 77, 16, 1);
    // Port 2 now in client mode on 7000 with Virtual COM: adopts COM9 and its restore flag.
    EXPECT_TRUE(sync.PortApplied(device, 2, 7000, 0, true, true));
    EXPECT_EQ(pane_.devices[0].ports[1], (VcomPort{9, 7000, 0, 0, 1}));
    // Port 3 without Virtual COM: its redirector port goes, the row shows it disabled.
    EXPECT_TRUE(sync.PortApplied(device, 3, 4662, 1, false, true));
    EXPECT_EQ(redirector_->ports.count("COM6"), 0u);
    EXPECT_EQ(Mapping(2), "[Disabled]");
    // Another device, or a port the pane does not list: nothing.
    EXPECT_FALSE(sync.PortApplied(platform::MakeIpv4(10, 77, 16, 9), 1, 1, 1, true, true));
    EXPECT_FALSE(sync.PortApplied(device, 4, 1, 1, true, true));
    sync.BatchEnds();
    EXPECT_EQ(changed, (std::vector<int>{1, 2}));
    EXPECT_TRUE(pane_.modified);
}

// AskAtExit asks only for a modified pane and SaveAtExit writes the file only after Yes;
// SaveAtExit returns true in all three cases, written or not.
TEST_F(VcomTest, ExitQuestionDecidesWhetherTheFileIsWritten) {
    const auto file = dir_ / "Devices.ini";
    const struct {
        bool modified;
        res::Answer answer;
        bool asked;
        bool written;
    } cases[] = {
        {true, res::Answer::Yes, true, true},
        {true, res::Answer::No, true, false},
        {false, res::Answer::Yes, false, false},
    };
    for (const auto& c : cases) {
        // The file is removed first, so its existence afterwards shows this case wrote it.
        std::filesystem::remove(file);
        prompt_.shown.clear();
        pane_ = VcomPane{};
        pane_.devices = {Listed(1, {{5, 4660, 1, 1, 1}})};
        pane_.modified = c.modified;
        prompt_.answers = {c.answer};
        commands::AskAtExit(pane_, prompt_);
        ASSERT_TRUE(commands::SaveAtExit(pane_, file));
        EXPECT_EQ(prompt_.shown.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(prompt_.shown[0].text, "Do you want to save virtual COM settings to devices "
                                             "before you quit this application?");
            EXPECT_EQ(prompt_.shown[0].buttons, res::Buttons::YesNo);
        }
        EXPECT_EQ(std::filesystem::exists(file), c.written);
    }
    prompt_.answers.clear();
}

TEST_F(VcomTest, ManualAddWarnsForAnUnknownAddressAndKeepsTheValues) {
    Load({Model(1)}, {});
    ScriptedForm<commands::ManualVcomState> form([](commands::ManualVcomState& s) {
        s.address = platform::MakeIpv4(10, 77, 16, 40);
        s.model = "XY-1";
        s.ports = 3;
    });
    commands::AddDeviceManually(*fleet_, pane_, context_, form, models_);
    ASSERT_EQ(form.shown.size(), 1u);
    EXPECT_EQ(form.shown[0].ports, 2);
    EXPECT_EQ(prompt_.Texts(),
              std::vector<std::string>{"Warning! Device with IP=10.77.16.40 can't be found. The "
                                       "settings might be incorrect!"});
    ASSERT_EQ(pane_.devices.size(), 1u);
    EXPECT_EQ(pane_.devices[0].model, "XY-1");
    EXPECT_EQ(pane_.devices[0].ports.size(), 3u);
    // The values are stored under VCOMADDMAN, so the next form starts from them.
    EXPECT_EQ(store_->GetInt("VCOMADDMAN", "PORTS", 0), 3);
    EXPECT_EQ(store_->GetString("VCOMADDMAN", "MODEL", ""), "XY-1");
    EXPECT_EQ(static_cast<platform::Ipv4>(store_->GetInt("VCOMADDMAN", "IPADDRESS", 0)),
              platform::MakeIpv4(10, 77, 16, 40));
    // A known address: no warning; the form starts with the last values.
    prompt_.shown.clear();
    ScriptedForm<commands::ManualVcomState> again(
        [](commands::ManualVcomState& s) { s.address = platform::MakeIpv4(10, 77, 16, 1); });
    commands::AddDeviceManually(*fleet_, pane_, context_, again, models_);
    EXPECT_EQ(again.shown[0].model, "XY-1");
    EXPECT_TRUE(prompt_.Texts().empty());
    EXPECT_EQ(pane_.devices.size(), 2u);
    // The OK rule: 1..65535 ports.
    EXPECT_FALSE(commands::ManualVcomOkRule({0, "", 0}).accepted);
    EXPECT_TRUE(commands::ManualVcomOkRule({0, "", 65535}).accepted);
    EXPECT_FALSE(commands::ManualVcomOkRule({0, "", 65536}).accepted);
}

} // namespace
