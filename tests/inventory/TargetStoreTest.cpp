#include "inventory/TargetStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace inventory;
using platform::MakeIpv4;
using platform::SettingsStore;

// Records the messages and checks each is a warning.
struct RecordedMessages : res::UserPrompt {
    std::vector<std::string> texts;
    res::Answer Message(std::string_view text, res::Icon icon, res::Buttons buttons) override {
        EXPECT_EQ(icon, res::Icon::Warning);
        EXPECT_EQ(buttons, res::Buttons::Ok);
        texts.emplace_back(text);
        return res::Answer::Ok;
    }
};

class TargetStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "targets_test.XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
        file_ = dir_ / "Tavo" / "Portelle Console V5.13.ini";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
    fs::path file_;
};

TEST(BroadcastValue, FourOctetsAsLittleEndianSignedInt) {
    struct Case {
        platform::Ipv4 address;
        std::int32_t stored;
    };
    const Case cases[] = {
        {MakeIpv4(255, 255, 255, 255), -1},
        {MakeIpv4(192, 168, 1, 255), static_cast<std::int32_t>(0xFF01A8C0u)},
        {MakeIpv4(10, 0, 0, 255), static_cast<std::int32_t>(0xFF00000Au)},
        {MakeIpv4(1, 2, 3, 4), 0x04030201},
        {MakeIpv4(0, 0, 0, 0), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BroadcastToStored(c.address), c.stored) << platform::FormatIpv4(c.address);
        EXPECT_EQ(BroadcastFromStored(c.stored), c.address) << c.stored;
    }
}

TEST_F(TargetStoreTest, EmptyStoreGivesDefaults) {
    SettingsStore store(file_);
    RecordedMessages messages;
    EXPECT_EQ(LoadSearchTargets(store, messages), SearchTargets{});
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_TRUE(LoadBroadcastList(store, 0).empty());
    EXPECT_TRUE(LoadIpList(store).empty());
    EXPECT_EQ(LoadRangeRate(store), 10);
    EXPECT_TRUE(LoadMacDialogList(store, {}).empty());
}

TEST_F(TargetStoreTest, DocumentTargetsRoundTripThroughTheFile) {
    SearchTargets targets;
    targets.mode = SearchMode::ByMac;
    targets.broadcastAddress = MakeIpv4(192, 168, 7, 255);
    targets.macList = {{0x00, 0x90, 0xE8, 0x0A, 0xBC, 0xDE}, {0, 0x90, 0xE8, 0, 0, 1}};
    targets.macRangeOn = true;
    targets.macFrom = {0x00, 0x90, 0xE8, 0, 0, 0};
    targets.macTo = {0x00, 0x90, 0xE8, 0xFF, 0xFF, 0xFF};
    {
        SettingsStore store(file_);
        StoreSearchTargets(store, targets);
        ASSERT_TRUE(store.Save());
    }
    SettingsStore store(file_);
    EXPECT_EQ(store.GetInt("SEARCHBYBROADCAST", "BROADCASTADDRESS", 0),
              static_cast<std::int32_t>(0xFF07A8C0u));
    EXPECT_EQ(store.GetString("SEARCHBYMAC", "SEARCHMACADDRESS_1", ""), "00:90:E8:0A:BC:DE");
    EXPECT_EQ(store.GetInt("SEARCHBYMAC", "MACCOUNTS", 0), 2);
    EXPECT_EQ(store.GetString("SEARCHBYMAC", "TO", ""), "00:90:E8:FF:FF:FF");
    EXPECT_EQ(store.GetInt("Settings", "SEARCHTYPE", 0), 3);

    RecordedMessages messages;
    EXPECT_EQ(LoadSearchTargets(store, messages), targets);
    EXPECT_TRUE(messages.texts.empty());

    // Fewer selected MACs at the next exit: the surplus value goes.
    targets.macList.resize(1);
    StoreSearchTargets(store, targets);
    EXPECT_EQ(store.GetInt("SEARCHBYMAC", "MACCOUNTS", 0), 1);
    EXPECT_FALSE(store.HasValue("SEARCHBYMAC", "SEARCHMACADDRESS_2"));
}

TEST_F(TargetStoreTest, LoadTakesSelectedIpEntriesAndWarnsOfDamage) {
    SettingsStore store(file_);
    const std::vector<ListEntry> entries = {
        {"10.0.0.1", true},           {"10.0.0.2", false},
        {"10.0.1.1~10.0.1.9", true},  {"10.0.2.9~10.0.2.1", true}, // reversed: damaged
        {"10.0.3.5~10.0.3.5", true}, // equal ends: refused as the dialog refuses it
        {"not an address", true},    // damaged
        {"10.0.4.1~10.0.4.2", false},
    };
    StoreIpList(store, entries, 50);
    // A hand-edited value may carry spaces.
    store.SetString("SEARCHBYIPDLG", "IPADDRESS_1", " 10.0.0.1 ");

    RecordedMessages messages;
    const SearchTargets targets = LoadSearchTargets(store, messages);
    EXPECT_EQ(targets.ipList, (std::vector<platform::Ipv4>{MakeIpv4(10, 0, 0, 1)}));
    EXPECT_EQ(targets.ipRanges,
              (std::vector<IpRange>{{MakeIpv4(10, 0, 1, 1), MakeIpv4(10, 0, 1, 9)}}));
    EXPECT_EQ(targets.rangeRate, 50);
    ASSERT_EQ(messages.texts.size(), 3u);
    EXPECT_EQ(messages.texts[0], "Warning! Internal data for previous settings are corrupted! "
                                 "Please check registry settings at "
                                 "HKEY_CURRENT_USER\\Software\\Tavo\\Portelle VX.X.X");
}

TEST_F(TargetStoreTest, OutOfRangeValuesAreBroughtBack) {
    SettingsStore store(file_);
    struct Case {
        const char* rate;
        int loaded;
    };
    for (const Case& c :
         {Case{"0", 10}, Case{"-5", 10}, Case{"5000", 1000}, Case{"x", 10}, Case{"999", 999}}) {
        store.SetString("SEARCHBYIPDLG", "SEARCHBYRANGERATE", c.rate);
        EXPECT_EQ(LoadRangeRate(store), c.loaded) << c.rate;
    }
    RecordedMessages messages;
    for (const char* mode : {"0", "4", "-1"}) {
        store.SetString("Settings", "SEARCHTYPE", mode);
        EXPECT_EQ(LoadSearchTargets(store, messages).mode, SearchMode::Broadcast) << mode;
    }
    store.SetString("SEARCHBYMAC", "FROM", "bad");
    store.SetString("SEARCHBYMAC", "TO", "");
    const SearchTargets targets = LoadSearchTargets(store, messages);
    EXPECT_EQ(targets.macFrom, (platform::Mac{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(targets.macTo, (platform::Mac{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// A stored count far beyond the entries (hand-edited or damaged) is bounded by the values the
// section holds: every list loads at once, with no more rows than the file has values for.
TEST_F(TargetStoreTest, CountsBeyondTheEntriesAreBoundedByThem) {
    struct Case {
        const char* section;
        const char* count;
        const char* prefix;
    };
    const Case cases[] = {
        {"SEARCHBYIPDLG", "IPCOUNTS", "IPADDRESS_"},
        {"SEARCHBYMAC", "MACCOUNTS", "SEARCHMACADDRESS_"},
        {"SEARCHBYMACDLG", "MACCOUNTS", "MACADDRESS_"},
        {"BROADCASTDLG", "SUMADDRESS", "BADDRESS_"},
    };
    for (const char* stored : {"2147483647", "99999999999"}) {
        SettingsStore store(file_);
        for (const Case& c : cases) {
            store.SetString(c.section, c.count, stored);
            store.SetString(c.section, std::string(c.prefix) + "1",
                            std::string(c.prefix).find("MAC") != std::string::npos
                                ? "02:00:00:00:00:01"
                                : "10.0.0.1");
        }
        store.SetInt("SEARCHBYIPDLG", "IPADDRESSSTATE_1", 1);
        RecordedMessages messages;
        const SearchTargets targets = LoadSearchTargets(store, messages);
        EXPECT_EQ(targets.ipList, (std::vector<platform::Ipv4>{MakeIpv4(10, 0, 0, 1)})) << stored;
        EXPECT_EQ(targets.macList.size(), 1u) << stored;
        EXPECT_LE(LoadIpList(store).size(), store.ValueCount("SEARCHBYIPDLG")) << stored;
        EXPECT_LE(LoadMacDialogList(store, {}).size(), 2u) << stored;
        EXPECT_LE(LoadBroadcastList(store, 0).size(), 2u) << stored;
        // Storing a shorter list after such a count ends too.
        StoreIpList(store, {}, 10);
        EXPECT_FALSE(store.HasValue("SEARCHBYIPDLG", "IPADDRESS_1")) << stored;
    }
}

TEST_F(TargetStoreTest, ShrinkingTheBroadcastListDeletesSurplusValues) {
    {
        SettingsStore store(file_);
        StoreBroadcastList(store,
                           {"10.0.0.255", "10.0.1.255", "10.0.2.255", "10.0.3.255", "10.0.4.255"});
        ASSERT_TRUE(store.Save());
    }
    SettingsStore store(file_);
    EXPECT_EQ(LoadBroadcastList(store, MakeIpv4(10, 0, 1, 255)),
              (std::vector<ListEntry>{{"10.0.0.255", false},
                                      {"10.0.1.255", true},
                                      {"10.0.2.255", false},
                                      {"10.0.3.255", false},
                                      {"10.0.4.255", false}}));
    StoreBroadcastList(store, {"10.0.0.255", "10.0.2.255", "10.0.4.255"});
    ASSERT_TRUE(store.Save());

    SettingsStore reread(file_);
    EXPECT_EQ(reread.GetInt("BROADCASTDLG", "SUMADDRESS", 0), 3);
    EXPECT_EQ(reread.GetString("BROADCASTDLG", "BADDRESS_3", ""), "10.0.4.255");
    EXPECT_FALSE(reread.HasValue("BROADCASTDLG", "BADDRESS_4"));
    EXPECT_FALSE(reread.HasValue("BROADCASTDLG", "BADDRESS_5"));
    EXPECT_EQ(LoadBroadcastList(reread, 0).size(), 3u);
}

TEST_F(TargetStoreTest, IpListStatesRateAndShrinking) {
    SettingsStore store(file_);
    StoreIpList(store,
                {{"10.0.0.1", true},
                 {"10.0.0.2", false},
                 {" 10.0.1.1 ~ 10.0.1.5", true},
                 {"10.0.0.4", false}},
                200);
    EXPECT_EQ(store.GetString("SEARCHBYIPDLG", "IPADDRESS_3", ""), "10.0.1.1~10.0.1.5");
    EXPECT_EQ(store.GetInt("SEARCHBYIPDLG", "IPADDRESSSTATE_2", -1), 0);
    EXPECT_EQ(store.GetInt("SEARCHBYIPDLG", "IPADDRESSSTATE_3", -1), 1);
    EXPECT_EQ(LoadRangeRate(store), 200);

    StoreIpList(store, {{"10.0.0.9", true}}, 10);
    ASSERT_TRUE(store.Save());
    SettingsStore reread(file_);
    EXPECT_EQ(LoadIpList(reread), (std::vector<ListEntry>{{"10.0.0.9", true}}));
    EXPECT_EQ(LoadRangeRate(reread), 10);
    for (int k = 2; k <= 4; ++k) {
        EXPECT_FALSE(reread.HasValue("SEARCHBYIPDLG", "IPADDRESS_" + std::to_string(k))) << k;
        EXPECT_FALSE(reread.HasValue("SEARCHBYIPDLG", "IPADDRESSSTATE_" + std::to_string(k))) << k;
    }
}

TEST_F(TargetStoreTest, MacDialogListSelectsTheDocumentsMacs) {
    SettingsStore store(file_);
    StoreMacDialogList(store, {"00:90:E8:00:00:01", "00:90:E8:00:00:02", "00:90:E8:00:00:03"});
    const std::vector<platform::Mac> current = {{0x00, 0x90, 0xE8, 0, 0, 3}};
    EXPECT_EQ(LoadMacDialogList(store, current),
              (std::vector<ListEntry>{{"00:90:E8:00:00:01", false},
                                      {"00:90:E8:00:00:02", false},
                                      {"00:90:E8:00:00:03", true}}));
    StoreMacDialogList(store, {"00:90:E8:00:00:03"});
    EXPECT_EQ(store.GetInt("SEARCHBYMACDLG", "MACCOUNTS", 0), 1);
    EXPECT_FALSE(store.HasValue("SEARCHBYMACDLG", "MACADDRESS_2"));
    EXPECT_FALSE(store.HasValue("SEARCHBYMACDLG", "MACADDRESS_3"));
    // The document's selected MACs live in another section and are untouched.
    EXPECT_FALSE(store.HasValue("SEARCHBYMAC", "MACCOUNTS"));
}

TEST_F(TargetStoreTest, SurplusBeyondAWrongCountIsDeletedToo) {
    SettingsStore store(file_);
    store.SetInt("BROADCASTDLG", "SUMADDRESS", 1);
    for (int k = 1; k <= 4; ++k) {
        store.SetString("BROADCASTDLG", "BADDRESS_" + std::to_string(k), "10.0.0.255");
    }
    StoreBroadcastList(store, {"10.0.0.255", "10.0.0.255"});
    EXPECT_TRUE(store.HasValue("BROADCASTDLG", "BADDRESS_2"));
    EXPECT_FALSE(store.HasValue("BROADCASTDLG", "BADDRESS_3"));
    EXPECT_FALSE(store.HasValue("BROADCASTDLG", "BADDRESS_4"));
}

} // namespace
