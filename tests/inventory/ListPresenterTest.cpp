#include "inventory/ListPresenter.h"
#include "inventory/StatusPane.h"
#include "inventory/TipText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace inventory;

DeviceRecord Device(const char* model, const char* ip, std::uint8_t macLast, bool dhcp = false,
                    const char* host = "") {
    DeviceRecord r;
    SetFieldText(r.modelName, model);
    r.ipAddress = *platform::ParseIpv4(ip);
    r.macAddress = {0x02, 0x77, 0x88, 0x00, 0x00, macLast};
    r.dhcp = dhcp ? 1 : 0;
    SetFieldText(r.hostName, host);
    r.kernelMajor = 4;
    r.kernelMinor = 2;
    return r;
}

// Records every operation so that a test can check the widget side saw a consistent story.
class RecordingSink final : public ListSink {
public:
    void BeginInsert(int position) override { log.push_back("insert " + std::to_string(position)); }
    void BeginRemove(int position) override { log.push_back("remove " + std::to_string(position)); }
    void EndReset() override { log.push_back("reset"); }
    void CountPosted(int count) override { counts.push_back(count); }
    std::vector<std::string> log;
    std::vector<int> counts;
};

class ListPresenterTest : public ::testing::Test {
protected:
    // What the engine does when a reply makes a new record.
    void Add(const DeviceRecord& record) { Add(presenter_, record); }
    void Add(ListPresenter& presenter, const DeviceRecord& record) {
        const TableOutcome outcome = table_.AddOrRefresh(record);
        ASSERT_EQ(outcome.change, TableOutcome::Change::Inserted);
        presenter.OnRecordInserted(outcome.slot, outcome.otherIpSlot, outcome.otherMacSlot);
        presenter.OnCountChanged(table_.count());
    }
    // Takes the collected expired records out of the table and the list.
    void RemoveExpired(ListPresenter& presenter) {
        while (const auto removal = table_.RemoveNextExpired()) {
            presenter.OnRecordRemoved(removal->slot, removal->otherIpSlot, removal->otherMacSlot);
        }
    }
    // What a periodic search does with records that stopped answering.
    void Expire(platform::Ipv4 address) {
        for (int slot = 0; slot < table_.count(); ++slot) {
            table_.at(slot).missedSearches = table_.at(slot).ipAddress == address ? 2 : 0;
        }
        table_.CollectExpired();
        RemoveExpired(presenter_);
        presenter_.OnCountChanged(table_.count());
    }
    // The presenter's copy must always equal the table seen through the direction.
    void ExpectRowsMatchTable() {
        ASSERT_EQ(presenter_.rowCount(), table_.count());
        for (int position = 0; position < presenter_.rowCount(); ++position) {
            EXPECT_EQ(presenter_.Row(position),
                      RowTexts(*table_.ItemAt(position, presenter_.ascending()), position))
                << "row " << position;
        }
    }
    std::vector<std::string> Ips() const {
        std::vector<std::string> ips;
        for (int position = 0; position < presenter_.rowCount(); ++position) {
            ips.push_back(presenter_.Row(position)[3]);
        }
        return ips;
    }
    std::string Caution(const char* ip) const {
        for (int position = 0; position < presenter_.rowCount(); ++position) {
            if (presenter_.Row(position)[3] == ip) {
                return presenter_.Row(position)[1];
            }
        }
        return "<none>";
    }

    DeviceTable table_;
    ListPresenter presenter_{table_, true};
    RecordingSink sink_;
};

TEST_F(ListPresenterTest, DhcpMarkComesBeforeTheDuplicateMarkAndLeavesWithTheDuplicate) {
    presenter_.SetSink(&sink_);
    Add(Device("QS7616", "10.77.16.9", 1));
    Add(Device("QS7616", "10.77.16.5", 2));
    Add(Device("GW2110", "10.77.16.9", 3, /*dhcp=*/true));
    ExpectRowsMatchTable();
    EXPECT_EQ(Caution("10.77.16.5"), "");
    // Same address: the rows follow the MACs. The DHCP device lists its own mark first; its
    // partner gets only the duplicate mark.
    EXPECT_EQ(presenter_.Row(1)[2], "QS7616");
    EXPECT_EQ(presenter_.Row(1)[1], "! ");
    EXPECT_EQ(presenter_.Row(2)[2], "GW2110");
    EXPECT_EQ(presenter_.Row(2)[1], "@ ! ");
    EXPECT_EQ(sink_.counts, (std::vector<int>{1, 2, 3}));

    // When one of the pair stops answering, the other loses its mark.
    Expire(*platform::ParseIpv4("10.77.16.9"));
    ExpectRowsMatchTable();
    ASSERT_EQ(presenter_.rowCount(), 1);
    EXPECT_EQ(sink_.counts.back(), 1);
}

TEST_F(ListPresenterTest, RemovingTheLastOfThreeDuplicatesKeepsTheOthersMarked) {
    Add(Device("A", "10.0.0.1", 1));
    Add(Device("B", "10.0.0.1", 2));
    Add(Device("C", "10.0.0.1", 3));
    Add(Device("D", "10.0.0.2", 4));
    table_.at(2).missedSearches = 2; // "C"
    table_.CollectExpired();
    RemoveExpired(presenter_);
    ExpectRowsMatchTable();
}

TEST_F(ListPresenterTest, DescendingListStartsWithTheLastRecordNumberedOne) {
    ListPresenter descending(table_, false);
    Add(descending, Device("M", "10.0.0.3", 3));
    Add(descending, Device("M", "10.0.0.1", 1));
    Add(descending, Device("M", "10.0.0.2", 2));
    ASSERT_EQ(descending.rowCount(), 3);
    EXPECT_EQ(descending.Row(0)[0], "1");
    EXPECT_EQ(descending.Row(0)[3], "10.0.0.3");
    EXPECT_EQ(descending.Row(2)[0], "3");
    EXPECT_EQ(descending.Row(2)[3], "10.0.0.1");
    for (int position = 0; position < 3; ++position) {
        EXPECT_EQ(descending.Row(position), RowTexts(*table_.ItemAt(position, false), position));
    }
    // Expiring the middle record renumbers the rows after it.
    table_.at(1).missedSearches = 2;
    table_.CollectExpired();
    RemoveExpired(descending);
    ASSERT_EQ(descending.rowCount(), 2);
    EXPECT_EQ(descending.Row(1)[0], "2");
    EXPECT_EQ(descending.Row(1)[3], "10.0.0.1");
}

TEST_F(ListPresenterTest, InsertsAtTheTablePositionAndRenumbersLaterRows) {
    presenter_.SetSink(&sink_);
    Add(Device("M", "10.0.0.1", 1));
    Add(Device("M", "10.0.0.3", 3));
    Add(Device("M", "10.0.0.2", 2));
    EXPECT_EQ(sink_.log, (std::vector<std::string>{"insert 0", "insert 1", "insert 1"}));
    EXPECT_EQ(Ips(), (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
    ExpectRowsMatchTable();
    // A refresh changes only its row.
    DeviceRecord newer = Device("M", "10.0.0.2", 2);
    newer.kernelMajor = 5;
    const TableOutcome outcome = table_.AddOrRefresh(newer);
    ASSERT_EQ(outcome, (TableOutcome{TableOutcome::Change::Refreshed, 1}));
    presenter_.OnRecordRefreshed(outcome.slot);
    EXPECT_EQ(presenter_.Row(1)[6], "V5.2");
    ExpectRowsMatchTable();
}

TEST_F(ListPresenterTest, SortCommandTwiceDoesNothingTheSecondTime) {
    Add(Device("Zeta", "10.0.0.1", 1, false, "b"));
    Add(Device("Alpha", "10.0.0.2", 2, false, "a"));
    EXPECT_FALSE(presenter_.SortCommand(SortKey::Ipv4, {}).has_value()); // already the key
    const auto first = presenter_.SortCommand(SortKey::Model, {});
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(Ips(), (std::vector<std::string>{"10.0.0.2", "10.0.0.1"}));
    EXPECT_TRUE(presenter_.ascending());
    EXPECT_FALSE(presenter_.SortCommand(SortKey::Model, {}).has_value());
    ExpectRowsMatchTable();
}

TEST_F(ListPresenterTest, HeaderClickSortsAndFlipsTheDirectionEachTime) {
    Add(Device("M", "10.0.0.2", 2));
    Add(Device("M", "10.0.0.1", 1));
    Add(Device("M", "10.0.0.3", 3));
    const int ipColumn = 3;
    presenter_.HeaderClicked(ipColumn, {});
    EXPECT_FALSE(presenter_.ascending());
    EXPECT_EQ(Ips(), (std::vector<std::string>{"10.0.0.3", "10.0.0.2", "10.0.0.1"}));
    EXPECT_EQ(presenter_.Row(0)[0], "1");
    presenter_.HeaderClicked(ipColumn, {});
    EXPECT_TRUE(presenter_.ascending());
    EXPECT_EQ(Ips(), (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
    // "No." and "Caution" have no key: nothing changes.
    presenter_.HeaderClicked(0, {});
    presenter_.HeaderClicked(1, {});
    EXPECT_TRUE(presenter_.ascending());
    ExpectRowsMatchTable();
}

TEST_F(ListPresenterTest, ResortKeepsFocusAndSelectionOnTheSameDevices) {
    Add(Device("Charlie", "10.0.0.1", 1));
    Add(Device("Alpha", "10.0.0.2", 2));
    Add(Device("Bravo", "10.0.0.3", 3));
    Add(Device("Delta", "10.0.0.4", 4));
    // Focus on Charlie (row 0), Bravo (row 2) selected as well.
    const RowSelection after = presenter_.HeaderClicked(2, {0, {0, 2}});
    // Model order flipped: Delta, Charlie, Bravo, Alpha.
    EXPECT_EQ(presenter_.Row(1)[2], "Charlie");
    EXPECT_EQ(after.focused, 1);
    EXPECT_EQ(after.selected, (std::vector<int>{1, 2}));
}

TEST(StatusPaneTest, KeepsAMessageUntilTheNextReady) {
    StatusPane pane;
    pane.Show("Ready");
    EXPECT_EQ(pane.text(), "Ready");
    pane.PostCount(1);
    EXPECT_EQ(pane.text(), "Ready, Total 1 devices");
    pane.Show("Bind failed on the chosen adapter");
    pane.PostCount(2);
    EXPECT_EQ(pane.text(), "Bind failed on the chosen adapter"); // the message stays
    pane.PostCount(3);
    pane.Show("Ready");
    EXPECT_EQ(pane.text(), "Ready, Total 3 devices");
    // A command prompt while a menu is open, then idle again.
    pane.Show("Search devices again with current searching condition");
    pane.Show("Ready");
    EXPECT_EQ(pane.text(), "Ready, Total 3 devices");
    pane.PostString(57345); // a string posted instead of a count
    EXPECT_EQ(pane.text(), "Ready");
}

TEST(TipTextTest, DeviceAndLegendLines) {
    DeviceRecord record = Device("QS7616", "10.77.16.9", 1);
    record.dupIp = 1;
    EXPECT_EQ(SplitTipLines(DeviceTipText(record)),
              (std::vector<std::string>{"QS7616   10.77.16.9", "IP Collide:  Yes", "Login:  No"}));
    EXPECT_EQ(
        SplitTipLines(LegendTipText()),
        (std::vector<std::string>{"'!': for duplicated IP address",
                                  "'?': for duplicated MAC address", "'+': for login already",
                                  "'<': for device being located", "'@': DHCP mode is enabled"}));
}

TEST(TipTextTest, PositionFlipsAtTheViewEdges) {
    struct Case {
        TipPoint mouse;
        TipPoint expected;
    };
    // Tip 100 x 40 in a 500 x 300 view.
    const Case cases[] = {
        {{10, 10}, {26, 26}},     // room right and below
        {{450, 10}, {350, 26}},   // would cross the right edge: left of the mouse
        {{10, 280}, {26, 240}},   // would cross the bottom: above the mouse
        {{450, 280}, {350, 240}}, // both
        {{384, 244}, {400, 260}}, // exactly touching both edges still fits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TipPosition(c.mouse, 100, 40, 500, 300), c.expected)
            << c.mouse.x << "," << c.mouse.y;
    }
}

} // namespace
