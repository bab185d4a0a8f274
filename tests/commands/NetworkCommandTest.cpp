// Network settings: the dialog's OK rule over a table of cases, and the command with scripted
// forms, a scripted echo probe and the frame as the device receives it.

#include "commands/NetworkCommand.h"
#include "DeviceCommandFixture.h"

#include <gtest/gtest.h>

namespace {

using commands::Completion;
using commands::LoginFormState;
using commands::NetworkFormState;
using commands::ScriptedForm;
using platform::MakeIpv4;

// This is the wait notice shown once after the frame is sent. Refused or cancelled runs must not
// show it.
constexpr const char* kRestart =
    "For some models, the devices will restart to make the configurations work. Please wait a "
    "moment !!!\r\nIf the configurations were not changed, it may be something wrong in user "
    "name, password or IP configuration. Please check these again !";

TEST(NetworkOkRule, RefusesWhatTheDialogRefusesInItsOrder) {
    struct Case {
        const char* name;
        platform::Ipv4 address;
        platform::Ipv4 mask;
        bool dhcp;
        std::string host;
        std::string message; // empty: accepted
        int focus;
    };
    // Converts the int arguments to the uint8_t octets that MakeIpv4 takes.
    const auto a = [](int w, int x, int y, int z) {
        return MakeIpv4(static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(x),
                        static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(z));
    };
    const auto m8 = a(255, 0, 0, 0);
    const auto m24 = a(255, 255, 255, 0);
    using S = NetworkFormState;
    const Case cases[] = {
        {"network address", a(10, 0, 0, 0), m8, false, "",
         "The IP/Gateway cannot be a network address in the subnet network.", S::kAddressField},
        {"broadcast address", a(10, 255, 255, 255), m8, false, "",
         "The IP/Gateway cannot be a broadcast address in the subnet network.", S::kAddressField},
        {"last host", a(10, 255, 255, 254), m8, false, "", "", -1},
        {"class D", a(224, 1, 1, 1), m24, false, "",
         "The first value of IP/Gateway must be between 1 to 223.", S::kAddressFirstOctet},
        {"first octet 0", a(0, 1, 2, 3), m24, false, "",
         "The first value of IP/Gateway must be between 1 to 223.", S::kAddressFirstOctet},
        {"first octet 223", a(223, 1, 2, 3), m24, false, "", "", -1},
        {"host mask", a(192, 168, 1, 5), a(255, 255, 255, 255), false, "",
         "The IP/Gateway cannot be a network address in the subnet network.", S::kAddressField},
        {"16-character host", a(192, 168, 1, 5), m24, false, std::string(16, 'h'), "", -1},
        {"17-character host", a(192, 168, 1, 5), m24, false, std::string(17, 'h'),
         "The characters of SNMP name is too long!", S::kHostNameField},
        {"host checked before the address", a(0, 0, 0, 0), m24, false, std::string(17, 'h'),
         "The characters of SNMP name is too long!", S::kHostNameField},
        {"DHCP does not look at the address", a(224, 1, 1, 1), 0, true, "", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkFormState state;
        state.address = c.address;
        state.netmask = c.mask;
        state.dhcp = c.dhcp;
        state.hostName = c.host;
        const auto verdict = commands::NetworkOkRule(state);
        EXPECT_EQ(verdict.Accepted(), c.message.empty());
        if (!c.message.empty()) {
            EXPECT_EQ(res::Text(verdict.textId), c.message);
            EXPECT_EQ(verdict.focusField, c.focus);
        }
    }
}

// Every device counts as local and borrowing an address always succeeds. EchoProbe records each
// probed address and returns `answer`. In the refusal table, 1 stands for an address already in
// use, which ends the command as cancelled.
class ScriptedReachability final : public tools::Reachability {
public:
    void RefreshAdapterList(res::UserPrompt&) override {}
    bool IsLocal(const inventory::DeviceRecord&) override { return true; }
    bool BorrowAddress(const inventory::DeviceRecord&, res::UserPrompt&) override { return true; }
    void ReturnAddresses() override {}
    int EchoProbe(platform::Ipv4 address, res::UserPrompt&) override {
        probed.push_back(address);
        return answer;
    }
    std::vector<platform::Ipv4> probed;
    int answer = 0;
};

class NetworkCommandTest : public testsupport::DeviceCommandTest {};

// The intro names the model and the address. The dual-address template is picked only for the
// exact model HX31S-ZETA, not for HX31S-ZETA2. The second address comes from the first extra
// address, and the DHCP flag is copied from the record.
TEST_F(NetworkCommandTest, FormStartsFromTheRecordAndPicksTheTemplateByModel) {
    auto zeta = Device(2, "HX31S-ZETA");
    zeta.addressCount = 2;
    zeta.extraAddresses = {MakeIpv4(192, 168, 7, 9), 0};
    zeta.dhcp = 1;
    const auto plain = commands::NetworkFormFor(Device(1));
    EXPECT_FALSE(plain.dualAddress);
    EXPECT_EQ(plain.intro, "Please set the appropriate IP settings for this device (NX-5110, "
                           "10.77.16.1).");
    EXPECT_EQ(plain.hostName, "unit");
    EXPECT_FALSE(plain.address2);
    const auto dual = commands::NetworkFormFor(zeta);
    EXPECT_TRUE(dual.dualAddress);
    EXPECT_TRUE(dual.dhcp);
    EXPECT_EQ(dual.address2, MakeIpv4(192, 168, 7, 9));
    EXPECT_FALSE(commands::NetworkFormFor(Device(3, "HX31S-ZETA2")).dualAddress);
}

// Device 2 is not logged in, so the login form is shown once in Authorize mode with apply-to-all
// disabled. Only the new address is probed, and exactly one frame reaches the fixture's loopback
// socket.
TEST_F(NetworkCommandTest, NotLoggedInAsksForAuthorizationProbesSendsAndTellsToWait) {
    Load({Device(1), Device(2)}, {1});
    ScriptedReachability reach;
    fleet_->SetReachability(&reach);
    ScriptedForm<NetworkFormState> form([](NetworkFormState& s) {
        s.address = MakeIpv4(192, 168, 5, 10);
        s.netmask = MakeIpv4(255, 255, 255, 0);
        s.gateway = MakeIpv4(192, 168, 5, 1);
        s.hostName = "line-3";
    });
    ScriptedForm<LoginFormState> login([](LoginFormState& s) { s.password = "typed"; });
    const auto result = commands::NetworkSettings(*fleet_, prompt_, form, login);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, Completion::Done);
    ASSERT_EQ(login.shown.size(), 1u);
    EXPECT_EQ(login.shown[0].mode, LoginFormState::Mode::Authorize);
    EXPECT_FALSE(login.shown[0].applyToAllEnabled);
    EXPECT_EQ(reach.probed, std::vector<platform::Ipv4>{MakeIpv4(192, 168, 5, 10)});

    const auto frames = Frames();
    ASSERT_EQ(frames.size(), 1u);
    const auto& f = frames[0];
    EXPECT_EQ(f[0], 0x00);
    EXPECT_EQ(f[33], 2); // the MAC of row 1
    EXPECT_EQ((std::vector<int>{f[16], f[17], f[18], f[19]}), (std::vector<int>{192, 168, 5, 10}));
    EXPECT_EQ((std::vector<int>{f[20], f[21], f[22], f[23]}), (std::vector<int>{10, 77, 0, 250}));
    EXPECT_EQ(Text(f, 71), "admin typed");
    EXPECT_EQ(Text(f, 90), "line-3");
    EXPECT_EQ(f[106], 0);

    // The live record keeps its address; only its missed count changed.
    EXPECT_EQ(Row(1).ipAddress, MakeIpv4(10, 77, 16, 2));
    EXPECT_EQ(Row(1).missedSearches, 3u);
    EXPECT_EQ(inventory::FieldText(Row(1).password), "");
    EXPECT_EQ(Row(0).missedSearches, 0u);
    EXPECT_EQ(prompt_.Texts(), std::vector<std::string>{kRestart});
    EXPECT_TRUE(fleet_->engine().idle());
}

// A logged-in device sends its stored password and no login form is shown. DHCP skips the probe,
// byte 106 becomes 1, and the address fields at 16, 24 and 236 are all zero.
TEST_F(NetworkCommandTest, LoggedInUsesStoredCredentialsAndDhcpSkipsTheProbe) {
    auto logged = Device(1);
    logged.loggedIn = 1;
    platform::SetFieldText(logged.password, "stored");
    Load({logged}, {0});
    ScriptedReachability reach;
    fleet_->SetReachability(&reach);
    ScriptedForm<NetworkFormState> form([](NetworkFormState& s) {
        s.dhcp = true;
        s.address = MakeIpv4(224, 0, 0, 1); // not looked at
    });
    ScriptedForm<LoginFormState> login;
    ASSERT_EQ(*commands::NetworkSettings(*fleet_, prompt_, form, login), Completion::Done);
    EXPECT_TRUE(login.shown.empty());
    EXPECT_TRUE(reach.probed.empty());
    const auto frames = Frames();
    ASSERT_EQ(frames.size(), 1u);
    const auto& f = frames[0];
    EXPECT_EQ(Text(f, 71), "admin stored");
    EXPECT_EQ(f[106], 1);
    for (const std::size_t at : {16u, 24u, 236u}) {
        EXPECT_EQ((std::vector<int>{f[at], f[at + 1], f[at + 2], f[at + 3]}),
                  (std::vector<int>{0, 0, 0, 0}))
            << "offset " << at;
    }
}

// Cancelling the dialog, cancelling the login, and declining when the address is in use each end
// as Cancelled. None sends a frame, shows a message or changes the missed count, and the engine is
// left idle.
TEST_F(NetworkCommandTest, EndsWithoutFrameOrMessageOnEveryRefusal) {
    struct Case {
        const char* name;
        bool formOk;
        bool loginOk;
        int probeAnswer;
    };
    const Case cases[] = {
        {"dialog cancelled", false, true, 0},
        {"authorization cancelled", true, false, 0},
        {"address in use, user declines", true, true, 1},
    };
    Load({Device(1)}, {0});
    ScriptedReachability reach;
    fleet_->SetReachability(&reach);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same fleet serves every case, so the prompt and the probe answer are reset first.
        prompt_.shown.clear();
        reach.answer = c.probeAnswer;
        ScriptedForm<NetworkFormState> form;
        // An empty ScriptedForm means Cancel. A no-op callback means OK with the state as it was
        // shown.
        if (c.formOk) {
            form = ScriptedForm<NetworkFormState>([](NetworkFormState&) {});
        }
        ScriptedForm<LoginFormState> login;
        if (c.loginOk) {
            login = ScriptedForm<LoginFormState>([](LoginFormState&) {});
        }
        EXPECT_EQ(*commands::NetworkSettings(*fleet_, prompt_, form, login), Completion::Cancelled);
        EXPECT_TRUE(Frames().empty());
        EXPECT_TRUE(prompt_.shown.empty());
        EXPECT_EQ(Row(0).missedSearches, 0u);
        EXPECT_TRUE(fleet_->engine().idle());
    }
}

TEST_F(NetworkCommandTest, RefusedOkKeepsTheFormOpenWithTheMessage) {
    Load({Device(1)}, {0});
    NetworkFormState bad = commands::NetworkFormFor(Device(1));
    bad.address = MakeIpv4(10, 77, 255, 255);
    NetworkFormState good = bad;
    good.address = MakeIpv4(10, 77, 20, 5);
    ScriptedForm<NetworkFormState> form({bad, good});
    ScriptedForm<LoginFormState> login([](LoginFormState&) {});
    ASSERT_EQ(*commands::NetworkSettings(*fleet_, prompt_, form, login), Completion::Done);
    ASSERT_EQ(form.verdicts.size(), 2u);
    EXPECT_EQ(form.verdicts[0].focusField, NetworkFormState::kAddressField);
    EXPECT_EQ(
        prompt_.Texts(),
        (std::vector<std::string>{
            "The IP/Gateway cannot be a broadcast address in the subnet network.", kRestart}));
    ASSERT_EQ(Frames().size(), 1u);
}

// With no focused device the command returns NotAvailable before any form is shown.
TEST_F(NetworkCommandTest, NoFocusedDeviceIsNotAvailable) {
    Load({Device(1)}, {});
    ScriptedForm<NetworkFormState> form([](NetworkFormState&) {});
    ScriptedForm<LoginFormState> login;
    EXPECT_EQ(*commands::NetworkSettings(*fleet_, prompt_, form, login), Completion::NotAvailable);
    EXPECT_TRUE(form.shown.empty());
}

// The device is locating from now. The form callback moves the clock on by 5000 ms and ticks while
// the command runs, yet no frame goes out. The login cancels, and one tick after the command ends
// sends exactly one frame.
TEST_F(NetworkCommandTest, TicksDoNothingWhileTheCommandRuns) {
    auto locating = Device(1);
    locating.locateSince = clock_.Now();
    Load({locating}, {0});
    ScriptedForm<NetworkFormState> form([this](NetworkFormState&) {
        clock_.Advance(5000);
        fleet_->engine().OnTick(); // the locate repeat falls due, but ticks are paused
    });
    ScriptedForm<LoginFormState> login; // cancelled
    commands::NetworkSettings(*fleet_, prompt_, form, login);
    EXPECT_TRUE(Frames().empty());
    fleet_->engine().OnTick();
    EXPECT_EQ(Frames().size(), 1u);
}

} // namespace
