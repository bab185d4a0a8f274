// The discovery commands over a fleet whose engine talks to a simulated device on loopback: the
// forms are scripted as a user would fill them, the prompt records every message.

#include "commands/SearchCommands.h"
#include "commands/Fleet.h"
#include "commands/Notices.h"
#include "inventory/TargetStore.h"
#include "platform/UdpSocket.h"
#include "support/Adapters.h"
#include "support/Replies.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

namespace {

using commands::Completion;
using commands::Fleet;
using commands::ScriptedForm;
using inventory::ListEntry;
using inventory::SearchMode;
using platform::MakeIpv4;

const platform::Ipv4 kLoopback = MakeIpv4(127, 0, 0, 1);

// Post can be called from the engine's threads, so the list is guarded by a mutex.
class CollectingQueue final : public inventory::EngineQueue {
public:
    void Post(const inventory::EngineMessage& message) override {
        std::lock_guard lock(mutex_);
        messages_.push_back(message);
    }
    // Swaps the pending messages out under the lock and handles them after releasing it. Only
    // Datagram messages reach the engine; any other kind is dropped.
    void DrainInto(inventory::DiscoveryEngine& engine) {
        std::vector<inventory::EngineMessage> taken;
        {
            std::lock_guard lock(mutex_);
            taken.swap(messages_);
        }
        for (const auto& message : taken) {
            if (message.kind == inventory::EngineMessage::Kind::Datagram) {
                engine.Handle(message);
            }
        }
    }

private:
    std::mutex mutex_;
    std::vector<inventory::EngineMessage> messages_;
};

class SearchCommandsTest : public ::testing::Test {
protected:
    // Each test gets its own folder, named from the process id and the test name, and the folder
    // is emptied before use.
    SearchCommandsTest() {
        dir_ = std::filesystem::temp_directory_path() /
               ("commands-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        // The settings file does not exist yet; CancelChangesNothing relies on it still being
        // absent at the end.
        store_ = std::make_unique<platform::SettingsStore>(dir_ / "settings.ini");
        EXPECT_TRUE(device_.Create());
        EXPECT_TRUE(device_.Bind(0, 0)); // every 127.x.y.z of the device port reaches it
        // The 50 ms timeout ends the receive loop in Requests once no more requests arrive.
        EXPECT_TRUE(device_.SetReceiveTimeout(50));
    }
    ~SearchCommandsTest() override {
        // The fleet is destroyed before its folder is removed.
        fleet_.reset();
        std::filesystem::remove_all(dir_);
    }

    // The fleet over the settings written so far, started without threads or a first search.
    Fleet& MakeFleet() {
        inventory::EngineSettings settings;
        settings.pcAddress = MakeIpv4(10, 77, 0, 250);
        settings.bindAddress = kLoopback;
        // Port 0 lets the system choose the engine's port. Requests learns that port, and Answer
        // needs it.
        settings.endpoint.localPort = 0;
        settings.endpoint.remotePort = device_.LocalPort();
        fleet_ = std::make_unique<Fleet>(*store_, prompt_, queue_, clock_, settings);
        // A pacer that never waits, so sending a range does not slow the tests down.
        fleet_->engine().SetPacer([](inventory::WalkClock::time_point) {});
        fleet_->StartDiscovery(false, false);
        return *fleet_;
    }

    // How many requests the device saw since the last call.
    int Requests() {
        int count = 0;
        std::uint8_t buffer[1024];
        platform::Datagram info;
        while (device_.ReceiveFrom(buffer, sizeof buffer, info) > 0) {
            ++count;
            enginePort_ = info.sourcePort;
        }
        return count;
    }

    // Devices 1..n answer; the replies reach the table as the receiver and UI thread would pass
    // them on.
    void Answer(int n) {
        // Device k answers from 10.0.0.(10 - k) with MAC ending in k, with model NX-5110 for odd k
        // and AX-2000 for even k. So Answer(3) gives .9 NX, .8 AX and .7 NX.
        for (int k = 1; k <= n; ++k) {
            testsupport::ReplyFields fields;
            fields.device = MakeIpv4(10, 0, 0, static_cast<std::uint8_t>(10 - k));
            fields.source = fields.device;
            fields.mac[5] = static_cast<std::uint8_t>(k);
            fields.model = k % 2 ? "NX-5110" : "AX-2000";
            const auto reply = testsupport::MakeReply(fields);
            device_.SendTo(reply.data(), reply.size(), kLoopback, enginePort_);
            fleet_->engine().ReceiveOnce();
        }
        queue_.DrainInto(fleet_->engine());
    }

    // Reads the file afresh, so only values actually written to disk are seen.
    platform::SettingsStore Reread() const {
        return platform::SettingsStore(dir_ / "settings.ini");
    }

    std::filesystem::path dir_;
    std::unique_ptr<platform::SettingsStore> store_;
    platform::UdpSocket device_;
    std::uint16_t enginePort_ = 0;
    res::ScriptedPrompt prompt_;
    CollectingQueue queue_;
    platform::ManualTickClock clock_;
    std::unique_ptr<Fleet> fleet_;
};

TEST_F(SearchCommandsTest, BroadcastSearchTakesTheFieldStoresTheListAndSearches) {
    inventory::StoreBroadcastList(*store_, {"10.0.255.255", "127.0.0.1"});
    Fleet& fleet = MakeFleet();
    // The current broadcast address is loopback, so the search request reaches the simulated
    // device.
    fleet.targets().broadcastAddress = kLoopback;

    // A user types a bad address first, then a good one; the list loses an entry.
    ScriptedForm<commands::BroadcastFormState> form(
        {{"127.0.0", {{"127.0.0.1", true}}}, {"127.0.0.1", {{"127.0.0.1", true}}}});
    const auto result = commands::BroadcastSearch(fleet, prompt_, form);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, Completion::Done);

    // The form started from the current address with the stored list, the current one selected.
    ASSERT_EQ(form.shown.size(), 1u);
    EXPECT_EQ(form.shown[0].address, "127.0.0.1");
    EXPECT_EQ(form.shown[0].list,
              (std::vector<ListEntry>{{"10.0.255.255", false}, {"127.0.0.1", true}}));
    ASSERT_EQ(form.verdicts.size(), 2u);
    EXPECT_FALSE(form.verdicts[0].accepted);
    EXPECT_EQ(form.verdicts[0].focusField, commands::BroadcastFormState::kAddressField);
    EXPECT_EQ(prompt_.Texts(), std::vector<std::string>{"The IP Address is invalid."});

    EXPECT_EQ(fleet.targets().mode, SearchMode::Broadcast);
    EXPECT_EQ(Requests(), 1);
    EXPECT_TRUE(fleet.engine().idle());
    // The list went to the file at once; the address waits for the exit.
    const auto saved = Reread();
    // The accepted list of one entry replaced the stored two, and no entry remains under the
    // second key.
    EXPECT_EQ(saved.GetInt("BROADCASTDLG", "SUMADDRESS", 0), 1);
    EXPECT_FALSE(saved.HasValue("BROADCASTDLG", "BADDRESS_2"));
}

TEST_F(SearchCommandsTest, CancelChangesNothing) {
    inventory::StoreIpList(*store_, {{"127.0.0.2", true}}, 20);
    Fleet& fleet = MakeFleet();
    const inventory::SearchTargets before = fleet.targets();
    ScriptedForm<commands::IpFormState> ip; // no presses: the user cancels
    ScriptedForm<commands::MacFormState> mac;
    ScriptedForm<commands::BroadcastFormState> broadcast;
    EXPECT_EQ(*commands::SearchByIp(fleet, prompt_, ip), Completion::Cancelled);
    EXPECT_EQ(*commands::SearchByMac(fleet, prompt_, mac), Completion::Cancelled);
    EXPECT_EQ(*commands::BroadcastSearch(fleet, prompt_, broadcast), Completion::Cancelled);
    // All three cancels leave the search targets as they were and send no request.
    EXPECT_EQ(fleet.targets(), before);
    EXPECT_EQ(Requests(), 0);
    EXPECT_TRUE(fleet.engine().idle());
    EXPECT_TRUE(prompt_.shown.empty());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "settings.ini"));
}

TEST_F(SearchCommandsTest, SearchByIpRefusesWhatTheDialogRefusesAndStoresWhatItTakes) {
    struct Press {
        std::vector<ListEntry> list;
        std::string rate;
        bool accepted;
        int focus;           // when refused
        std::string message; // the message of this press, if any
    };
    struct Case {
        const char* name;
        std::vector<Press> presses;
        int requests; // what the accepted search sends
    };
    using S = commands::IpFormState;
    // First case: the reversed range refused, focus on its entry (kFirstEntry + 1, the second
    // row), then accepted once deselected, giving one request. Second case: rate 9 refused at the
    // rate field, then one address and a three-address range, giving four requests. Third case:
    // two ranges of 2 × 256 + 89 = 601 addresses each give the notice.
    const std::vector<Case> cases = {
        {"a reversed range stored selected is refused, then deselected",
         {{{{"127.0.0.2", true}, {"127.0.1.9~127.0.1.1", true}},
           "20",
           false,
           S::kFirstEntry + 1,
           "The IP Address is invalid."},
          {{{"127.0.0.2", true}, {"127.0.1.9~127.0.1.1", false}}, "20", true, -1, ""}},
         1},
        {"a rate below 10 keeps the dialog open at the rate field",
         {{{{"127.0.0.2", true}},
           "9",
           false,
           S::kRateField,
           "Enter an integer between 10 and 1000."},
          {{{"127.0.0.2", true}, {"127.0.1.1~127.0.1.3", true}}, "1000", true, -1, ""}},
         4},
        {"wide ranges earn the notice after the list is stored",
         {{{{"127.1.0.0~127.1.2.88", true}, {"127.2.0.0~127.2.2.88", true}},
           "1000",
           true,
           -1,
           "Issuing transmission of a range of unicast packets might  involve some security "
           "detection!"}},
         -1}, // more than a loopback socket holds unpaced: not counted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompt_.shown.clear();
        // A new fleet per case, so no case sees another case's targets.
        Fleet& fleet = MakeFleet();
        std::vector<S> presses;
        for (const Press& press : c.presses) {
            // Only the list and the rate go into each press.
            presses.push_back({press.list, press.rate});
        }
        ScriptedForm<S> form(presses);
        const auto result = commands::SearchByIp(fleet, prompt_, form);
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, Completion::Done);
        ASSERT_EQ(form.verdicts.size(), c.presses.size());
        std::vector<std::string> messages;
        for (std::size_t k = 0; k < c.presses.size(); ++k) {
            EXPECT_EQ(form.verdicts[k].accepted, c.presses[k].accepted) << k;
            if (!c.presses[k].accepted) {
                EXPECT_EQ(form.verdicts[k].focusField, c.presses[k].focus) << k;
            }
            if (!c.presses[k].message.empty()) {
                messages.push_back(c.presses[k].message);
            }
        }
        EXPECT_EQ(prompt_.Texts(), messages);
        EXPECT_EQ(fleet.targets().mode, SearchMode::ByIp);
        if (c.requests >= 0) {
            EXPECT_EQ(Requests(), c.requests);
        }
        // What the accepted press showed is in the file, spaces removed, with its states.
        const auto& last = c.presses.back();
        const auto saved = Reread();
        EXPECT_EQ(inventory::LoadIpList(saved), last.list);
        // The rate of the accepted press is stored as an integer.
        EXPECT_EQ(inventory::LoadRangeRate(saved), std::stoi(last.rate));
    }
}

TEST_F(SearchCommandsTest, SearchByMacKeepsTheListEvenWhenTheRangeIsRefused) {
    Fleet& fleet = MakeFleet();
    const inventory::MacFields low{"02", "00", "00", "00", "00", "01"};
    const inventory::MacFields high{"02", "00", "00", "00", "01", "00"};
    const std::vector<ListEntry> list{{"00:90:E8:00:00:01", false}};
    // The range is on but From (high) is above To (low). The refused press is the form's only
    // press, so the command ends as Cancelled.
    ScriptedForm<commands::MacFormState> form({{list, true, high, low}});
    EXPECT_EQ(*commands::SearchByMac(fleet, prompt_, form), Completion::Cancelled);
    ASSERT_EQ(form.verdicts.size(), 1u);
    EXPECT_EQ(form.verdicts[0].focusField, 4); // the first From octet above its To octet
    EXPECT_EQ(prompt_.Texts(),
              std::vector<std::string>{"The 'From' MAC address is above 'To' MAC address ."});
    // The list is stored even though the range was refused.
    EXPECT_EQ(inventory::LoadMacDialogList(Reread(), {}), list);
    EXPECT_EQ(Requests(), 0);

    prompt_.shown.clear();
    // The same list with From and To in order is accepted and sends one request.
    ScriptedForm<commands::MacFormState> fixed({{list, true, low, high}});
    EXPECT_EQ(*commands::SearchByMac(fleet, prompt_, fixed), Completion::Done);
    EXPECT_TRUE(fleet.targets().macRangeOn);
    EXPECT_EQ(fleet.targets().macTo, (platform::Mac{2, 0, 0, 0, 1, 0}));
    EXPECT_EQ(fleet.targets().mode, SearchMode::ByMac);
    EXPECT_EQ(Requests(), 1);
}

TEST_F(SearchCommandsTest, OptionsStartWithTheRuledIntervalText) {
    struct Case {
        int stored;
        bool ticked;
        const char* shown;
    };
    // A stored 0 leaves the box unticked and shows "5". A stored 3 is ticked but also shown as
    // "5", while 5 and 30 show as stored.
    for (const Case c :
         {Case{0, false, "5"}, Case{3, true, "5"}, Case{5, true, "5"}, Case{30, true, "30"}}) {
        store_->SetInt("Options", "SEARCHDEVICESECONDS", c.stored);
        Fleet& fleet = MakeFleet();
        ScriptedForm<commands::OptionsFormState> form;
        // With no adapters, only "DEFAULT" is listed. The form has no press, so nothing is
        // changed.
        EXPECT_EQ(*commands::EditOptions(fleet, form, {}), Completion::Cancelled);
        ASSERT_EQ(form.shown.size(), 1u);
        EXPECT_EQ(form.shown[0].values.searchEvery, c.ticked) << c.stored;
        EXPECT_EQ(form.shown[0].values.intervalText, c.shown) << c.stored;
        EXPECT_EQ(form.shown[0].adapterEntries, std::vector<std::string>{"DEFAULT"});
        EXPECT_EQ(fleet.options().searchDeviceSeconds, c.stored); // Cancel changes nothing
        EXPECT_TRUE(fleet.engine().idle());
    }
}

TEST_F(SearchCommandsTest, OptionsRebindOnAnotherAdapterAndRescanOnTheTerminalServerFlag) {
    Fleet& fleet = MakeFleet();
    const std::vector<platform::AdapterAddress> adapters = {
        testsupport::Adapter("127.0.0.1", "lo"), testsupport::Adapter("127.0.0.2", "lo:2")};
    fleet.targets().broadcastAddress = kLoopback;
    ScriptedForm<commands::BroadcastFormState> search([](commands::BroadcastFormState&) {});
    ASSERT_EQ(*commands::BroadcastSearch(fleet, prompt_, search), Completion::Done);
    EXPECT_EQ(Requests(), 1);
    Answer(2);
    fleet.table().at(0).loggedIn = 1; // a logged-in device is set aside by a rescan
    // The rescan sends one request.
    ASSERT_EQ(*commands::Rescan(fleet), Completion::Done);
    EXPECT_EQ(Requests(), 1);
    // The rescan's merge is pending: the rescan command is not offered now...
    EXPECT_EQ(*commands::Rescan(fleet), Completion::NotAvailable);
    EXPECT_EQ(Requests(), 0);

    // ...but the options' change of the terminal-server flag rebuilds the list all the same.
    ScriptedForm<commands::OptionsFormState> form([](commands::OptionsFormState& state) {
        state.values.searchEvery = true;
        state.values.intervalText = "12";
        state.values.showTips = false;
        state.values.showTerminalServerOnly = true;
        state.values.adapterIndex = 2;
    });
    EXPECT_EQ(*commands::EditOptions(fleet, form, adapters), Completion::Done);
    EXPECT_EQ(form.shown[0].adapterEntries,
              (std::vector<std::string>{"DEFAULT", "127.0.0.1 - lo", "127.0.0.2 - lo:2"}));
    const auto& options = fleet.options();
    EXPECT_EQ(options.searchDeviceSeconds, 12);
    EXPECT_FALSE(options.showTips);
    EXPECT_TRUE(options.showTerminalServerOnly);
    EXPECT_EQ(options.nicSelection, 2);
    EXPECT_EQ(options.nicBindIp, "127.0.0.2");
    // The new adapter, interval and terminal-server rule all reach the engine at once.
    EXPECT_EQ(fleet.engine().endpoint().LocalAddress(), MakeIpv4(127, 0, 0, 2));
    EXPECT_EQ(fleet.engine().searchInterval(), 12);
    EXPECT_TRUE(fleet.engine().terminalServerOnly());
    EXPECT_EQ(Requests(), 1) << "the rescan of the new rule";
    EXPECT_TRUE(fleet.engine().idle());

    // Confirming again without a change of flag or adapter neither rescans nor rebinds.
    ScriptedForm<commands::OptionsFormState> again([](commands::OptionsFormState&) {});
    EXPECT_EQ(*commands::EditOptions(fleet, again, adapters), Completion::Done);
    EXPECT_EQ(Requests(), 0);
    EXPECT_EQ(fleet.engine().endpoint().LocalAddress(), MakeIpv4(127, 0, 0, 2));
}

// Sorting with no rows is not available. After the replies arrive, the selection must follow its
// record through every reordering.
TEST_F(SearchCommandsTest, SortCommandsMoveTheSelectionWithItsRecords) {
    Fleet& fleet = MakeFleet();
    EXPECT_EQ(*commands::Sort(fleet, inventory::SortKey::Model), Completion::NotAvailable)
        << "no rows";
    fleet.targets().broadcastAddress = kLoopback;
    ScriptedForm<commands::BroadcastFormState> form([](commands::BroadcastFormState&) {});
    ASSERT_EQ(*commands::BroadcastSearch(fleet, prompt_, form), Completion::Done);
    // Learns the engine's port and discards the search request before the answers are sent.
    Requests();
    Answer(3); // 10.0.0.9 NX, 10.0.0.8 AX, 10.0.0.7 NX
    auto& presenter = fleet.presenter();
    ASSERT_EQ(presenter.rowCount(), 3);
    ASSERT_EQ(presenter.sortKey(), inventory::SortKey::Ipv4);
    ASSERT_EQ(presenter.RecordAt(0)->ipAddress, MakeIpv4(10, 0, 0, 7));

    // The user selects the row of 10.0.0.8 (the AX) and sorts by model: the AX comes first.
    fleet.selection() = {1, {1}};
    EXPECT_EQ(*commands::Sort(fleet, inventory::SortKey::Model), Completion::Done);
    EXPECT_EQ(presenter.sortKey(), inventory::SortKey::Model);
    // The selected AX record moves to row 0, and the selection moves with it.
    EXPECT_EQ(fleet.selection(), (inventory::RowSelection{0, {0}}));
    EXPECT_EQ(presenter.RecordAt(0)->ipAddress, MakeIpv4(10, 0, 0, 8));
    EXPECT_EQ(*commands::Sort(fleet, inventory::SortKey::Model), Completion::NotAvailable)
        << "the key is current";
    EXPECT_TRUE(fleet.engine().idle());

    // A header click flips the direction; "No." has no key.
    EXPECT_EQ(*commands::ClickHeader(fleet, 0), Completion::NotAvailable);
    const bool ascending = presenter.ascending();
    EXPECT_EQ(*commands::ClickHeader(fleet, 3), Completion::Done);
    EXPECT_NE(presenter.ascending(), ascending);
    EXPECT_EQ(presenter.RecordAt(fleet.selection().focused)->ipAddress, MakeIpv4(10, 0, 0, 8));

    // The exit writes the key and direction.
    ASSERT_TRUE(fleet.Save());
    const auto saved = Reread();
    EXPECT_EQ(saved.GetInt("Settings", "SORTTYPE", 0), static_cast<int>(presenter.sortKey()));
    // ORDERFROMSMALL is nonzero when the order is ascending.
    EXPECT_EQ(saved.GetInt("Settings", "ORDERFROMSMALL", 1) != 0, presenter.ascending());
}

TEST_F(SearchCommandsTest, AFileThatCannotBeWrittenIsReportedAndTheSearchGoesOn) {
    // The settings file's folder is a plain file: nothing can be written there.
    std::filesystem::create_directories(dir_);
    { std::ofstream(dir_ / "not-a-folder") << "x"; }
    // The settings file's parent is a plain file, so every write fails.
    store_ = std::make_unique<platform::SettingsStore>(dir_ / "not-a-folder" / "settings.ini");
    Fleet& fleet = MakeFleet();
    fleet.targets().broadcastAddress = kLoopback;
    ScriptedForm<commands::BroadcastFormState> form([](commands::BroadcastFormState&) {});
    EXPECT_EQ(*commands::BroadcastSearch(fleet, prompt_, form), Completion::Done);
    EXPECT_EQ(Requests(), 1);
    // The search still runs. The single message names the file path and mentions the previous
    // settings.
    ASSERT_EQ(prompt_.shown.size(), 1u);
    const std::string& text = prompt_.shown[0].text;
    EXPECT_NE(text.find((dir_ / "not-a-folder" / "settings.ini").string()), std::string::npos)
        << text;
    EXPECT_NE(text.find("previous settings"), std::string::npos) << text;

    const auto saved = fleet.Save();
    ASSERT_FALSE(saved);
    // Save reports failure, and the failure's detail names the settings file.
    EXPECT_NE(saved.failure().detail.find("settings.ini"), std::string::npos);
    // Nothing is written (and nothing said) while the fleet is not persistent.
    fleet.SetPersistent(false);
    // Once the fleet is not persistent, Save succeeds without writing anything.
    EXPECT_TRUE(fleet.Save());
}

} // namespace
