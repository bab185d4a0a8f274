// Pair-Up and Pair-Up-Un over scripted forms: which questions come, what reaches the devices (in
// which order, with which credentials) and what the user is told.

#include "commands/PairUpCommand.h"
#include "DeviceCommandFixture.h"

#include <gtest/gtest.h>

namespace {

using commands::Completion;
using commands::DomainFormState;
using commands::LoginFormState;
using commands::ScriptedForm;

// Every message here is compared verbatim with what the prompt records. Any change to the
// command's wording must be made here as well, including the trailing space at the end of
// kInvalid.
constexpr const char* kNeedsTwo =
    "This function requires exactly two selected devices. Please check your selection.";
constexpr const char* kInvalid =
    "It is invalid for these two selected devices to apply this function. ";
// Asked first when one selected device reports "^-^AW" and the other "^-^SW", in either order; a
// No answer ends the command before any password is asked.
constexpr const char* kWpsQuestion =
    "Before you start Pair_Up function, please make sure one device to be in regular AP mode!";
// The only text Pair-Up-Un shows when the two selected devices do not both carry the "@" link
// suffix in their apInfo.
constexpr const char* kNotLinked = "The unclick function is just for the linked AW-AW pair.";

class PairUpCommandTest : public testsupport::DeviceCommandTest {
protected:
    // Builds a "WL7110" record whose apInfo text picks the command's path in these tests. Two
    // "^-^AW" (or "WL ^-^AW") give WDS with a domain question, two "^-^SW" give ad hoc without
    // one, and one of each gives WPS.
    static inventory::DeviceRecord Wireless(int n, const char* ap) {
        auto r = Device(n, "WL7110");
        platform::SetFieldText(r.apInfo, ap);
        return r;
    }
    static tools::PairingKeySource FixedKey() {
        return [] { return platform::Result<std::string>(std::string("K3y0fThirteen")); };
    }
    // Every press of the log-in form types this password.
    ScriptedForm<LoginFormState> Passwords(int presses, const std::string& password) {
        std::vector<LoginFormState> states(static_cast<std::size_t>(presses));
        for (auto& s : states) {
            s.userName = "admin";
            s.password = password;
        }
        return ScriptedForm<LoginFormState>(states);
    }
};

TEST_F(PairUpCommandTest, WdsAsksBothPasswordsAndTheDomainThenSendsFirstThenSecond) {
    // Selects both rows. Neither record is logged in, so both log-in prompts are shown.
    Load({Wireless(1, "WL ^-^AW"), Wireless(2, "WL ^-^AW")}, {0, 1});
    auto login = Passwords(2, "pw");
    // One press that answers domain 1, while the form is expected to open on the stored choice, 2.
    ScriptedForm<DomainFormState> domain(std::vector<DomainFormState>{{1}});
    commands::PairUpOutcome outcome;
    ASSERT_EQ(*commands::PairUp(*fleet_, prompt_, login, domain, &outcome, FixedKey()),
              Completion::Done);
    EXPECT_EQ(login.shown.size(), 2u);
    ASSERT_EQ(domain.shown.size(), 1u);
    EXPECT_EQ(domain.shown[0].domain, 2); // the stored choice, by default EU
    // The accepted domain is written back to the store, so the next Pair-Up offers it first.
    EXPECT_EQ(store_->GetInt("Pair_Up", "OPERATIONAREA", -1), 1);

    const auto frames = Frames();
    ASSERT_EQ(frames.size(), 2u);
    // Both frames share one layout and differ only in the listed bytes. For k = 0 (device 1), byte
    // 109 is 10 and the partner MAC byte 198 is 2; for k = 1 it is 11 and 1.
    for (int k = 0; k < 2; ++k) {
        const auto& f = frames[static_cast<std::size_t>(k)];
        EXPECT_EQ(f[0], 0x0B);
        EXPECT_EQ(f[15], k + 1);             // its own address
        EXPECT_EQ(f[33], k + 1);             // its own MAC
        EXPECT_EQ(f[198], 2 - k);            // the other one's MAC
        EXPECT_EQ(f[109], k == 0 ? 10 : 11); // first or second
        EXPECT_EQ(f[192], 1);                // the chosen domain
        EXPECT_EQ(Text(f, 71).substr(0, 8), "admin pw");
        EXPECT_EQ(Text(f, 110), "000001WDS"); // from the first device's MAC
        EXPECT_EQ(Text(f, 150), "K3y0fThirteen");
    }
    // The role text at offset 90 comes from each device's own MAC: the first device gets the
    // ROOTAP suffix, the second the STA0 suffix.
    EXPECT_EQ(Text(frames[0], 90), "000001ROOTAP");
    EXPECT_EQ(Text(frames[1], 90), "000002STA0");
    EXPECT_EQ(outcome.kind, protocol::PairingKind::Wds);
    // Exactly one message is shown, and it is shown after the frames are sent: it names the SSID
    // and key that went into both frames.
    EXPECT_EQ(prompt_.Texts(),
              std::vector<std::string>{
                  "This function will make wireless devices to change the operation mode to be "
                  "connected via WDS settings. \r\nNew SSID will be 000001WDS.\r\nKey will be "
                  "K3y0fThirteen.\r\nPlease wait for devices to connect..."});
    // The live records are not changed by the typed passwords.
    EXPECT_EQ(Row(0).loggedIn, 0);
}

TEST_F(PairUpCommandTest, TheKeyToldIsTheKeySentAndANewOneEachTime) {
    Load({Wireless(1, "^-^SW"), Wireless(2, "^-^SW")}, {0, 1});
    std::vector<std::string> keys;
    // Two rounds without FixedKey, so the command's default key source runs each time.
    for (int round = 0; round < 2; ++round) {
        auto login = Passwords(2, "pw");
        ScriptedForm<DomainFormState> domain;
        commands::PairUpOutcome outcome;
        ASSERT_EQ(*commands::PairUp(*fleet_, prompt_, login, domain, &outcome), Completion::Done);
        EXPECT_TRUE(domain.shown.empty()); // ad hoc asks no domain
        const auto frames = Frames();
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(Text(frames[0], 150), outcome.key);
        EXPECT_EQ(Text(frames[1], 150), outcome.key);
        EXPECT_EQ(frames[0][192], 0);
        // The key the user is told must be the very key written at offset 150 of both frames.
        EXPECT_NE(prompt_.shown.back().text.find("Key will be " + outcome.key + "."),
                  std::string::npos);
        keys.push_back(outcome.key);
    }
    // Two runs must not give the same key, so a constant default key would fail here.
    EXPECT_NE(keys[0], keys[1]);
}

TEST_F(PairUpCommandTest, WpsAsksFirstAndNoSendsNothing) {
    // The AP and the station are tried in both row orders, and both must give the same question
    // and frame bytes.
    for (const bool stationFirst : {false, true}) {
        // Clears the table so that Load starts from an empty table on every pass.
        fleet_->table().ClearRecords();
        Load({Wireless(1, stationFirst ? "^-^SW" : "^-^AW"),
              Wireless(2, stationFirst ? "^-^AW" : "^-^SW")},
             {0, 1});
        prompt_.shown.clear();
        prompt_.answers = {res::Answer::No};
        auto login = Passwords(2, "pw");
        ScriptedForm<DomainFormState> domain;
        EXPECT_EQ(*commands::PairUp(*fleet_, prompt_, login, domain, nullptr, FixedKey()),
                  Completion::Cancelled);
        EXPECT_EQ(prompt_.Texts(), std::vector<std::string>{kWpsQuestion});
        EXPECT_TRUE(login.shown.empty());
        EXPECT_TRUE(Frames().empty());

        prompt_.shown.clear();
        ASSERT_EQ(*commands::PairUp(*fleet_, prompt_, login, domain, nullptr, FixedKey()),
                  Completion::Done);
        EXPECT_EQ(prompt_.Texts(), (std::vector<std::string>{
                                       kWpsQuestion, "This function will enable WPS mode of AP!"}));
        const auto frames = Frames();
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0][108], 1);
        EXPECT_EQ(frames[0][149], 16);
        EXPECT_EQ(frames[0][110], 0xFF); // no name
    }
}

TEST_F(PairUpCommandTest, RefusalsShowTheirMessageAndSendNothing) {
    struct Case {
        std::vector<inventory::DeviceRecord> devices;
        std::vector<int> selected;
        const char* message;
    };
    // One or three selected devices give kNeedsTwo. A pair that includes a record made by Device,
    // with no wireless apInfo, gives kInvalid.
    const std::vector<Case> cases = {
        {{Wireless(1, "^-^AW")}, {0}, kNeedsTwo},
        {{Wireless(1, "^-^AW"), Wireless(2, "^-^AW"), Wireless(3, "^-^AW")}, {0, 1, 2}, kNeedsTwo},
        {{Wireless(1, "^-^AW"), Device(2)}, {0, 1}, kInvalid},
        {{Device(1), Device(2)}, {0, 1}, kInvalid},
    };
    for (const auto& c : cases) {
        fleet_->table().ClearRecords();
        Load(c.devices, c.selected);
        prompt_.shown.clear();
        auto login = Passwords(2, "pw");
        ScriptedForm<DomainFormState> domain;
        // A refusal returns an unsuccessful result rather than a Completion, so the result is
        // tested as a boolean and not dereferenced.
        EXPECT_FALSE(commands::PairUp(*fleet_, prompt_, login, domain, nullptr, FixedKey()));
        EXPECT_EQ(prompt_.Texts(), std::vector<std::string>{c.message});
        EXPECT_TRUE(login.shown.empty());
        EXPECT_TRUE(Frames().empty());
    }
}

TEST_F(PairUpCommandTest, CancelOfAPasswordOrTheDomainSendsNothing) {
    Load({Wireless(1, "^-^AW"), Wireless(2, "^-^AW")}, {0, 1});
    auto oneLogin = Passwords(1, "pw"); // the second device's prompt is cancelled
    ScriptedForm<DomainFormState> domain(std::vector<DomainFormState>{{0}});
    EXPECT_EQ(*commands::PairUp(*fleet_, prompt_, oneLogin, domain, nullptr, FixedKey()),
              Completion::Cancelled);
    EXPECT_EQ(oneLogin.shown.size(), 2u);
    EXPECT_TRUE(domain.shown.empty());

    // The second run gets both passwords and cancels at the domain form instead.
    auto login = Passwords(2, "pw");
    ScriptedForm<DomainFormState> cancelled;
    EXPECT_EQ(*commands::PairUp(*fleet_, prompt_, login, cancelled, nullptr, FixedKey()),
              Completion::Cancelled);
    EXPECT_EQ(cancelled.shown.size(), 1u);
    // Neither cancel sends a frame, shows a message or stores a domain; -1 is the default GetInt
    // returns when the key is absent.
    EXPECT_TRUE(Frames().empty());
    EXPECT_TRUE(prompt_.shown.empty());
    EXPECT_EQ(store_->GetInt("Pair_Up", "OPERATIONAREA", -1), -1);
    EXPECT_TRUE(fleet_->engine().idle()); // the bracket was left
}

TEST_F(PairUpCommandTest, LoggedInDevicesUseTheirOwnPasswordAndTheFirstRowNamesTheNetwork) {
    auto a = Wireless(7, "^-^AW");
    a.loggedIn = 1;
    platform::SetFieldText(a.password, "own");
    Load({Wireless(1, "^-^AW"), a}, {0, 1});
    store_->SetInt("Pair_Up", "OPERATIONAREA", 9); // out of the list: the default is offered
    auto login = Passwords(1, "typed");
    // The first press, 5, is refused; the second, 3, is accepted.
    ScriptedForm<DomainFormState> domain(std::vector<DomainFormState>{{5}, {3}});
    ASSERT_EQ(*commands::PairUp(*fleet_, prompt_, login, domain, nullptr, FixedKey()),
              Completion::Done);
    EXPECT_EQ(login.shown.size(), 1u);
    // With the stored 9 out of range, the form opens on 2.
    EXPECT_EQ(domain.shown[0].domain, 2);
    EXPECT_FALSE(domain.verdicts[0].accepted); // 5 is no domain
    const auto frames = Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(Text(frames[0], 71).substr(0, 11), "admin typed");
    EXPECT_EQ(Text(frames[1], 71).substr(0, 9), "admin own");
    // The network name is built from the first row's device, 000001, even in the frame sent to
    // device 7.
    EXPECT_EQ(Text(frames[1], 110), "000001WDS");

    // The rows the other way round: the network takes the other device's name.
    constexpr int kIpColumn = 3;
    // Clicks the IP header at most twice and stops as soon as device 7 is in row 0, so the test
    // holds whatever the starting direction.
    for (int click = 0; click < 2 && Row(0).macAddress[5] != 7; ++click) {
        // HeaderClicked returns the selection remapped to the new row order, so the same two
        // records stay selected.
        fleet_->selection() = fleet_->presenter().HeaderClicked(kIpColumn, fleet_->selection());
    }
    ASSERT_EQ(Row(0).macAddress[5], 7);
    auto again = Passwords(1, "typed");
    ScriptedForm<DomainFormState> domain2(std::vector<DomainFormState>{{3}});
    ASSERT_EQ(*commands::PairUp(*fleet_, prompt_, again, domain2, nullptr, FixedKey()),
              Completion::Done);
    const auto swapped = Frames();
    ASSERT_EQ(swapped.size(), 2u);
    // After the swap, device 7 is sent first and names the network 000007WDS.
    EXPECT_EQ(swapped[0][33], 7);
    EXPECT_EQ(Text(swapped[0], 110), "000007WDS");
}

TEST_F(PairUpCommandTest, PairUpUnOnlyForLinkedAccessPointsAndSaysNothing) {
    // Only the first device carries the link suffix, which is not enough for Pair-Up-Un.
    Load({Wireless(1, "^-^AW@000001WDS"), Wireless(2, "^-^AW")}, {0, 1});
    auto login = Passwords(2, "pw");
    EXPECT_FALSE(commands::PairUpUn(*fleet_, prompt_, login, nullptr, FixedKey()));
    EXPECT_EQ(prompt_.Texts(), std::vector<std::string>{kNotLinked});
    EXPECT_TRUE(Frames().empty());

    fleet_->table().ClearRecords();
    Load({Wireless(1, "^-^AW@000001WDS"), Wireless(2, "^-^AW@000001WDS")}, {0, 1});
    prompt_.shown.clear();
    ASSERT_EQ(*commands::PairUpUn(*fleet_, prompt_, login, nullptr, FixedKey()), Completion::Done);
    // A successful Pair-Up-Un shows no message at all.
    EXPECT_TRUE(prompt_.shown.empty());
    const auto frames = Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0][108], 2);
    EXPECT_EQ(frames[0][109], 10);
    EXPECT_EQ(frames[1][109], 11);
    // As in Pair-Up, the second frame holds 11 at byte 109 and its partner's MAC, 1, at byte 198;
    // byte 192 stays 0.
    EXPECT_EQ(frames[1][198], 1);
    EXPECT_EQ(frames[0][192], 0);
}

} // namespace
