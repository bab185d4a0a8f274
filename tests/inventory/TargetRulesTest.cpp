#include "inventory/TargetRules.h"

#include <gtest/gtest.h>

namespace {

using namespace inventory;
using platform::MakeIpv4;

TEST(TargetRules, MessageTextsAreExact) {
    EXPECT_EQ(IntegerRangeText(10, 1000), "Enter an integer between 10 and 1000.");
    EXPECT_EQ(kRangeSecurityText, "Issuing transmission of a range of unicast packets might  "
                                  "involve some security detection!");
    EXPECT_EQ(kNoMacSelectedText,
              "You didn't select any MAC address in the 'Select MAC addresses' area. \n"
              "Please don't forget to choose them in the next time.");
    EXPECT_EQ(kMacFromAboveToText, "The 'From' MAC address is above 'To' MAC address .");
}

TEST(TargetRules, EditIpEntry) {
    struct Case {
        const char* typed;
        const char* accepted; // nullptr: "The IP Address is invalid."
    };
    const Case cases[] = {
        {"192.168.1.10", "192.168.1.10"},
        {" 10.0.0.1 ", "10.0.0.1"},
        {"0.0.0.0", "0.0.0.0"},
        {" 10.0.50.1 ~ 10.0.50.100 ", "10.0.50.1~10.0.50.100"},
        {"1 0.0.0.1~10.0.0. 2", "10.0.0.1~10.0.0.2"},
        {"192.168.1.250~192.168.2.3", "192.168.1.250~192.168.2.3"},
        {"10.0.0.9~10.0.0.9", nullptr}, // from must be strictly below to
        {"10.0.0.9~10.0.0.8", nullptr},
        {"10.0.1.0~10.0.0.255", nullptr}, // compared as numbers, not octet texts
        {"255.255.255.255", nullptr},
        {"10.0.0.1~255.255.255.255", nullptr},
        {"10.0.0.1~", nullptr},
        {"~10.0.0.1", nullptr},
        {"10.0.0.1~10.0.0.5~10.0.0.9", nullptr},
        {"10.0.0", nullptr},
        {"10.0.0.256", nullptr},
        {"host", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const EditOutcome outcome = EditIpEntry(c.typed);
        if (c.accepted != nullptr) {
            EXPECT_TRUE(outcome.Accepted()) << c.typed;
            EXPECT_EQ(outcome.text.value_or(""), c.accepted) << c.typed;
            EXPECT_EQ(outcome.message, "") << c.typed;
        } else {
            EXPECT_FALSE(outcome.Accepted()) << c.typed;
            EXPECT_EQ(outcome.message, "The IP Address is invalid.") << c.typed;
        }
    }
}

TEST(TargetRules, RangeRateField) {
    struct Case {
        const char* text;
        std::optional<int> rate;
    };
    const Case cases[] = {{"10", 10},
                          {"1000", 1000},
                          {" 250 ", 250},
                          {"9", std::nullopt},
                          {"1001", std::nullopt},
                          {"0", std::nullopt},
                          {"-10", std::nullopt},
                          {"", std::nullopt},
                          {"12a", std::nullopt},
                          {"99999999999", std::nullopt}};
    for (const Case& c : cases) {
        EXPECT_EQ(ParseRangeRate(c.text), c.rate) << c.text;
    }
}

TEST(TargetRules, SecurityNoticeAboveThousandAddresses) {
    const IpRange r600a{MakeIpv4(10, 0, 0, 0), MakeIpv4(10, 0, 2, 87)};  // to - from = 599
    const IpRange r600b{MakeIpv4(10, 1, 0, 0), MakeIpv4(10, 1, 2, 87)};  // 599
    const IpRange r1000{MakeIpv4(10, 2, 0, 1), MakeIpv4(10, 2, 3, 232)}; // 999
    const IpRange r1001{MakeIpv4(10, 2, 0, 1), MakeIpv4(10, 2, 3, 234)}; // 1001
    const IpRange huge{MakeIpv4(0, 0, 0, 1), MakeIpv4(255, 255, 255, 254)};
    EXPECT_EQ(RangeSpan({r1000}), 999u);
    EXPECT_EQ(RangeSecurityNotice({r1000}), "");
    // A span of exactly 1000 is not above the threshold.
    EXPECT_EQ(RangeSecurityNotice({{MakeIpv4(10, 2, 0, 1), MakeIpv4(10, 2, 3, 233)}}), "");
    EXPECT_EQ(RangeSecurityNotice({r600a, r600b}), kRangeSecurityText);
    EXPECT_EQ(RangeSecurityNotice({r1001}), kRangeSecurityText);
    EXPECT_EQ(RangeSecurityNotice({}), "");
    // Spans are summed without wrapping.
    EXPECT_EQ(RangeSpan({huge, huge}), 2ull * 0xFFFFFFFDull);
}

TEST(TargetRules, IpDialogOk) {
    const std::vector<ListEntry> entries = {
        {"10.0.0.5", true},  {" 10.0.1.1 ~ 10.0.1.200", true},
        {"10.0.0.6", false}, {"10.0.2.1~10.0.2.3", false},
        {"10.0.0.7", true},  {"10.0.3.1~10.0.3.2", true},
        {"garbage", false}, // a damaged entry that is not selected is kept, not searched
    };
    const IpDialogOutcome ok = IpDialogOk(entries, "25");
    ASSERT_TRUE(ok.Accepted());
    EXPECT_EQ(ok.rate, 25);
    EXPECT_EQ(ok.ipList,
              (std::vector<platform::Ipv4>{MakeIpv4(10, 0, 0, 5), MakeIpv4(10, 0, 0, 7)}));
    EXPECT_EQ(ok.ipRanges, (std::vector<IpRange>{{MakeIpv4(10, 0, 1, 1), MakeIpv4(10, 0, 1, 200)},
                                                 {MakeIpv4(10, 0, 3, 1), MakeIpv4(10, 0, 3, 2)}}));
    ASSERT_EQ(ok.storedEntries.size(), entries.size());
    EXPECT_EQ(ok.storedEntries[1], (ListEntry{"10.0.1.1~10.0.1.200", true}));
    EXPECT_EQ(ok.storedEntries[3], (ListEntry{"10.0.2.1~10.0.2.3", false}));
    EXPECT_EQ(ok.notice, "");

    const IpDialogOutcome badRate = IpDialogOk(entries, "5");
    EXPECT_FALSE(badRate.Accepted());
    EXPECT_EQ(badRate.error, "Enter an integer between 10 and 1000.");
    EXPECT_TRUE(badRate.ipList.empty());
    EXPECT_TRUE(badRate.storedEntries.empty());

    const IpDialogOutcome wide = IpDialogOk({{"10.0.0.1~10.0.4.0", true}}, "1000");
    EXPECT_TRUE(wide.Accepted());
    EXPECT_EQ(wide.notice, kRangeSecurityText);
    // Only selected ranges count.
    EXPECT_EQ(IpDialogOk({{"10.0.0.1~10.0.4.0", false}}, "10").notice, "");

    // A selected entry that the edit rule would refuse (a damaged stored value) is refused at OK
    // by the same rule, never searched or dropped in silence.
    for (const char* damaged : {"garbage", "10.0.2.9~10.0.2.1", "10.0.3.5~10.0.3.5",
                                "255.255.255.255", "10.0.0.1~255.255.255.255"}) {
        const IpDialogOutcome refused = IpDialogOk({{"10.0.0.5", true}, {damaged, true}}, "25");
        EXPECT_FALSE(refused.Accepted()) << damaged;
        EXPECT_EQ(refused.error, kIpInvalidText) << damaged;
        EXPECT_EQ(refused.badEntry, 1) << damaged;
        EXPECT_TRUE(refused.storedEntries.empty()) << damaged;
    }
}

TEST(TargetRules, BroadcastEntryMatches) {
    EXPECT_TRUE(BroadcastEntryMatches("192.168.1.255", MakeIpv4(192, 168, 1, 255)));
    EXPECT_FALSE(BroadcastEntryMatches("192.168.1.255", MakeIpv4(255, 255, 255, 255)));
    EXPECT_FALSE(BroadcastEntryMatches("nonsense", 0));
}

TEST(TargetRules, EditMacEntry) {
    struct Case {
        const char* typed;
        const char* accepted; // nullptr: "The MAC Address is invalid."
    };
    const Case cases[] = {
        {"00:90:e8:0a:bc:DE", "00:90:E8:0A:BC:DE"},
        {"FF:FF:FF:FF:FF:FF", "FF:FF:FF:FF:FF:FF"},
        {"0:90:E8:0A:BC:DE", nullptr}, // one-digit group: not the canonical text
        {"00:90:E8:0A:BC", nullptr},
        {"00:90:E8:0A:BC:DE:01", nullptr},
        {"00-90-E8-0A-BC-DE", nullptr},
        {"00:90:E8:0A:BC:DG", nullptr},
        {"000:90:E8:0A:BC:DE", nullptr},
        {" 00:90:E8:0A:BC:DE", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const EditOutcome outcome = EditMacEntry(c.typed);
        if (c.accepted != nullptr) {
            EXPECT_EQ(outcome.text.value_or("(rejected)"), c.accepted) << c.typed;
        } else {
            EXPECT_FALSE(outcome.Accepted()) << c.typed;
            EXPECT_EQ(outcome.message, "The MAC Address is invalid.") << c.typed;
        }
    }
}

TEST(TargetRules, MacRangeFields) {
    for (char c : std::string("0123456789abcdefABCDEF\b\x7f")) {
        EXPECT_TRUE(MacFieldAccepts(c)) << int(c);
    }
    for (char c : std::string("gGzZ:- .x")) {
        EXPECT_FALSE(MacFieldAccepts(c)) << c;
    }
    struct Case {
        const char* typed;
        const char* afterChange;
        bool complete;
        const char* onLeave;
    };
    const Case cases[] = {
        {"", "", false, "00"},     {"7", "7", false, "00"},  {"a", "a", false, "00"},
        {"g", "", false, "00"},    {"ab", "AB", true, "AB"}, {"7g", "7", false, "00"},
        {"abc", "AB", true, "AB"}, {"0F", "0F", true, "0F"}, {"x1y2", "12", true, "12"},
    };
    for (const Case& c : cases) {
        const std::string after = MacFieldAfterChange(c.typed);
        EXPECT_EQ(after, c.afterChange) << c.typed;
        EXPECT_EQ(MacFieldComplete(after), c.complete) << c.typed;
        EXPECT_EQ(MacFieldOnLeave(after), c.onLeave) << c.typed;
    }
}

TEST(TargetRules, MacRangeCheckNamesFirstDifferingFromField) {
    auto fields = [](const char* text) { return MacToFields(*platform::ParseMac(text)); };
    struct Case {
        const char* from;
        const char* to;
        std::optional<int> field;
    };
    const Case cases[] = {
        {"00:00:00:00:00:00", "FF:FF:FF:FF:FF:FF", std::nullopt},
        {"00:90:E8:00:00:01", "00:90:E8:00:00:01", std::nullopt}, // equal ends are fine
        {"00:90:E8:00:00:02", "00:90:E8:00:00:01", 5},
        {"00:91:00:00:00:00", "00:90:FF:FF:FF:FF", 1},
        {"00:90:E8:00:00:00", "00:90:E9:00:00:00", std::nullopt},
        {"FF:00:00:00:00:00", "00:FF:FF:FF:FF:FF", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckMacRange(fields(c.from), fields(c.to)), c.field) << c.from << " " << c.to;
    }
    // Case of the hexadecimal text does not matter.
    EXPECT_EQ(
        CheckMacRange({"0a", "00", "00", "00", "00", "00"}, {"0B", "00", "00", "00", "00", "00"}),
        std::nullopt);
    EXPECT_EQ(
        CheckMacRange({"0C", "00", "00", "00", "00", "00"}, {"0b", "00", "00", "00", "00", "00"}),
        0);
}

TEST(TargetRules, MacDialogOk) {
    const MacFields lowest = MacToFields({0, 0, 0, 0, 0, 0});
    const MacFields from = {"00", "90", "e8", "00", "00", "10"};
    const MacFields to = {"00", "90", "E8", "00", "00", "0F"};
    const std::vector<ListEntry> entries = {
        {"00:90:E8:00:00:01", true}, {"00:90:E8:00:00:02", false}, {"00:90:E8:00:00:03", true}};

    const MacDialogOutcome listed = MacDialogOk(entries, false, lowest, lowest);
    ASSERT_TRUE(listed.Accepted());
    EXPECT_EQ(listed.notice, "");
    EXPECT_EQ(listed.storedEntries.size(), 3u);
    EXPECT_EQ(listed.macList, (std::vector<platform::Mac>{{0x00, 0x90, 0xE8, 0, 0, 1},
                                                          {0x00, 0x90, 0xE8, 0, 0, 3}}));
    EXPECT_FALSE(listed.macRangeOn);

    std::vector<ListEntry> none = entries;
    for (ListEntry& e : none) {
        e.selected = false;
    }
    const MacDialogOutcome noneSelected = MacDialogOk(none, false, lowest, lowest);
    EXPECT_TRUE(noneSelected.Accepted());
    EXPECT_EQ(noneSelected.notice, kNoMacSelectedText);
    EXPECT_TRUE(noneSelected.macList.empty());
    // With the range option on, no notice for an empty selection.
    EXPECT_EQ(MacDialogOk(none, true, lowest, lowest).notice, "");

    const MacDialogOutcome reversed = MacDialogOk(entries, true, from, to);
    EXPECT_FALSE(reversed.Accepted());
    EXPECT_EQ(reversed.error, kMacFromAboveToText);
    EXPECT_EQ(reversed.focusField, 5);
    EXPECT_EQ(reversed.storedEntries.size(), 3u); // the list is stored all the same

    const MacDialogOutcome range = MacDialogOk(entries, true, to, from);
    ASSERT_TRUE(range.Accepted());
    EXPECT_TRUE(range.macRangeOn);
    EXPECT_EQ(range.macFrom, (platform::Mac{0x00, 0x90, 0xE8, 0, 0, 0x0F}));
    EXPECT_EQ(range.macTo, (platform::Mac{0x00, 0x90, 0xE8, 0, 0, 0x10}));
}

} // namespace
