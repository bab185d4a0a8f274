// "Add a Device": the validation over a table of cases, and the command: the record made through
// the reply handler, the selection of its row and the login that follows.

#include "commands/ManualEntry.h"
#include "DeviceCommandFixture.h"

#include <gtest/gtest.h>

namespace {

// The added device gets the placeholder MAC, and its cell in this column is expected to be empty.
constexpr int kMacColumn = 4; // the list's column

using commands::AddDeviceFormState;
using commands::Completion;
using commands::ScriptedForm;
using platform::MakeIpv4;

TEST(AddDeviceRule, AddressAndMaskChecks) {
    struct Case {
        platform::Ipv4 address;
        platform::Ipv4 mask;
        bool valid;
    };
    const auto m24 = MakeIpv4(255, 255, 255, 0);
    const Case cases[] = {
        {MakeIpv4(192, 168, 1, 0), m24, false},   // network address
        {MakeIpv4(192, 168, 1, 255), m24, false}, // broadcast address
        {MakeIpv4(192, 168, 1, 20), m24, true},
        {MakeIpv4(192, 168, 1, 20), 0, false}, // mask first octet 0
        {MakeIpv4(0, 1, 2, 3), m24, false},    // address first octet 0
        {MakeIpv4(224, 0, 0, 5), m24, false},  // above 223
        {MakeIpv4(223, 0, 0, 5), m24, true},
        {MakeIpv4(10, 1, 0, 0), MakeIpv4(255, 255, 0, 0), false},
        {MakeIpv4(10, 1, 0, 1), MakeIpv4(255, 255, 0, 0), true},
        {MakeIpv4(10, 1, 2, 3), MakeIpv4(255, 255, 255, 255), false}, // no host part at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::FormatIpv4(c.address) + "/" + platform::FormatIpv4(c.mask));
        EXPECT_EQ(commands::AddDeviceSettingsValid(c.address, c.mask), c.valid);
    }
}

class ManualEntryTest : public testsupport::DeviceCommandTest {
protected:
    static AddDeviceFormState Typed(platform::Ipv4 address, const char* model = "NX-5110") {
        return {address, MakeIpv4(255, 255, 255, 0), MakeIpv4(192, 168, 1, 1), model};
    }
};

// Row 1 starts out selected. The first typed state, a broadcast address, is refused with one
// message and the form stays open. The second is accepted. The login callback runs once with
// byHand true, after focus has moved to the new row and while the engine is idle.
TEST_F(ManualEntryTest, AddedDeviceIsMarkedSelectedAndLoggedInWithTheMark) {
    Load({Device(1), Device(2)}, {1});
    ScriptedForm<AddDeviceFormState> form(
        {Typed(MakeIpv4(192, 168, 1, 255)), Typed(MakeIpv4(192, 168, 1, 20))});
    std::vector<bool> logins;
    int focusedAtLogin = -1;
    const auto result =
        commands::AddDevice(*fleet_, prompt_, form, [&](commands::Fleet& fleet, bool byHand) {
            logins.push_back(byHand);
            focusedAtLogin = fleet.selection().focused;
            EXPECT_TRUE(fleet.engine().idle());
            return commands::CommandResult(Completion::Done);
        });
    ASSERT_TRUE(result);
    EXPECT_EQ(prompt_.Texts(), std::vector<std::string>{"Invalid settings of device address !"});
    ASSERT_EQ(fleet_->table().count(), 3);
    ASSERT_EQ(fleet_->presenter().rowCount(), 3);
    EXPECT_EQ(logins, std::vector<bool>{true});

    const int row = fleet_->selection().focused;
    EXPECT_EQ(focusedAtLogin, row);
    const auto& added = Row(row);
    EXPECT_EQ(added.ipAddress, MakeIpv4(192, 168, 1, 20));
    // A manual entry is marked 1 and carries the placeholder MAC, since no reply gave it a real
    // one.
    EXPECT_EQ(added.manual, 1u);
    EXPECT_EQ(added.macAddress, inventory::kPlaceholderMac);
    EXPECT_EQ(inventory::FieldText(added.modelName), "NX-5110");
    EXPECT_EQ(fleet_->presenter().Row(row)[kMacColumn], "");
    // The earlier selection stays, following its record.
    auto selected = fleet_->selection().selected;
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(Row(selected[0]).ipAddress, MakeIpv4(10, 77, 16, 2));
    EXPECT_EQ(selected[1], row);
}

// Five rounds of collecting and removing expired records still leave the manual entry in the
// table.
TEST_F(ManualEntryTest, AddedDeviceNeverExpires) {
    Load({Device(1)}, {});
    ScriptedForm<AddDeviceFormState> form({Typed(MakeIpv4(192, 168, 1, 20))});
    ASSERT_EQ(*commands::AddDevice(*fleet_, prompt_, form, {}), Completion::Done);
    for (int round = 0; round < 5; ++round) {
        fleet_->table().CollectExpired();
        while (fleet_->table().RemoveNextExpired()) {
        }
    }
    ASSERT_EQ(fleet_->table().count(), 1);
    EXPECT_EQ(fleet_->table().at(0).ipAddress, MakeIpv4(192, 168, 1, 20));
}

TEST_F(ManualEntryTest, LongModelNameKeepsFifteenCharactersAndCancelAddsNothing) {
    // A ScriptedForm with no states cancels, and the table stays empty.
    ScriptedForm<AddDeviceFormState> cancelled;
    EXPECT_EQ(*commands::AddDevice(*fleet_, prompt_, cancelled, {}), Completion::Cancelled);
    EXPECT_EQ(fleet_->table().count(), 0);

    // An 18-character model name is stored as its first 15 characters.
    ScriptedForm<AddDeviceFormState> form({Typed(MakeIpv4(192, 168, 1, 20), "ABCDEFGHIJKLMNOPQR")});
    ASSERT_EQ(*commands::AddDevice(*fleet_, prompt_, form, {}), Completion::Done);
    ASSERT_EQ(fleet_->table().count(), 1);
    EXPECT_EQ(inventory::FieldText(fleet_->table().at(0).modelName), "ABCDEFGHIJKLMNO");
}

} // namespace
