/*
 * Tests how options are saved and how the options dialog's rules work. LoadOptions fills an
 * Options from a SettingsStore, using defaults for keys the file lacks. StoreOptions writes them
 * back under the "Options", "Pair_Up" and "Settings" sections. A second store opened on the same
 * file after Save reads them back. The plain tests cover the dialog helpers: the interval clamp,
 * the adapter list and its start index, and ApplyOptionsDialog's rebind and rescan results.
 */
#include "inventory/Options.h"
#include "support/Adapters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace inventory;
using platform::SettingsStore;

// Each test gets its own new directory, so store.ini starts out missing and LoadOptions must fall
// back to defaults.
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern has to be a writable
        // buffer; pattern.data() provides that.
        std::string pattern = (fs::temp_directory_path() / "options_test.XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
        file_ = dir_ / "store.ini";
    }
    void TearDown() override {
        // The error_code overload reports a failed removal instead of throwing from TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
    fs::path file_;
};

using testsupport::Adapter;

TEST_F(OptionsTest, DefaultsAndRoundTrip) {
    SettingsStore store(file_);
    const Options defaults = LoadOptions(store);
    EXPECT_EQ(defaults.searchDeviceSeconds, 0);
    EXPECT_TRUE(defaults.showTips);
    EXPECT_FALSE(defaults.showTerminalServerOnly);
    EXPECT_EQ(defaults.nicSelection, 0);
    EXPECT_EQ(defaults.nicBindIp, "");
    EXPECT_EQ(defaults.operationArea, 2);
    EXPECT_EQ(defaults.sortType, 4);
    EXPECT_TRUE(defaults.orderFromSmall);

    Options changed;
    changed.searchDeviceSeconds = 30;
    changed.showTips = false;
    changed.showTerminalServerOnly = true;
    changed.nicSelection = 2;
    changed.nicBindIp = "192.168.100.200";
    changed.operationArea = 5;
    changed.sortType = 7;
    changed.orderFromSmall = false;
    StoreOptions(store, changed);
    ASSERT_TRUE(store.Save());

    // A separate store on the same file shows the values reached the disk, not just the first
    // store's memory.
    SettingsStore reread(file_);
    EXPECT_EQ(LoadOptions(reread), changed);
    // Reading raw keys pins the section names and key spellings, and shows booleans are stored as
    // 0 or 1.
    EXPECT_EQ(reread.GetInt("Options", "SEARCHDEVICESECONDS", 0), 30);
    EXPECT_EQ(reread.GetInt("Options", "SHOWTIPS", 1), 0);
    EXPECT_EQ(reread.GetInt("Options", "SHOWTERMINALSERVERONLY", 0), 1);
    EXPECT_EQ(reread.GetString("Options", "NICBINDIP", ""), "192.168.100.200");
    EXPECT_EQ(reread.GetInt("Pair_Up", "OPERATIONAREA", 0), 5);
    EXPECT_EQ(reread.GetInt("Settings", "SORTTYPE", 0), 7);
    EXPECT_EQ(reread.GetInt("Settings", "ORDERFROMSMALL", 1), 0);
}

TEST_F(OptionsTest, BindAddressIsAtMostFifteenCharacters) {
    SettingsStore store(file_);
    store.SetString("Options", "NICBINDIP", "1234567890123456789");
    // The stored text is 19 characters long; LoadOptions keeps only its first 15.
    EXPECT_EQ(LoadOptions(store).nicBindIp, "123456789012345");
}

TEST(OptionsRules, PeriodicSearchNeedsFiveSeconds) {
    Options o;
    for (int seconds : {0, 1, 4}) {
        o.searchDeviceSeconds = seconds;
        EXPECT_FALSE(o.PeriodicSearchOn()) << seconds;
    }
    o.searchDeviceSeconds = 5;
    EXPECT_TRUE(o.PeriodicSearchOn());
}

TEST(OptionsRules, IntervalField) {
    struct Case {
        const char* text;
        const char* after;
    };
    // Text that is not a plain whole number, such as "", "abc", "1x" or "-7", becomes "5". Numbers
    // below 5 are raised to 5, and 5 or more stay as typed.
    const Case cases[] = {{"1", "5"}, {"", "5"},  {"4", "5"},     {"abc", "5"}, {"0", "5"},
                          {"5", "5"}, {"6", "6"}, {"120", "120"}, {"1x", "5"},  {"-7", "5"}};
    for (const Case& c : cases) {
        EXPECT_EQ(IntervalFieldText(c.text), c.after) << c.text;
    }
}

TEST(OptionsRules, AdapterEntriesAndStartIndex) {
    const std::vector<platform::AdapterAddress> adapters = {Adapter("192.168.1.20", "eth0"),
                                                            Adapter("10.0.0.5", "eth0"),
                                                            Adapter("172.16.0.1", "wlan0")};
    // Entry 0 is always "DEFAULT", followed by one "address - name" line per adapter in the given
    // order.
    EXPECT_EQ(AdapterEntries(adapters),
              (std::vector<std::string>{"DEFAULT", "192.168.1.20 - eth0", "10.0.0.5 - eth0",
                                        "172.16.0.1 - wlan0"}));
    EXPECT_EQ(AdapterEntries({}), (std::vector<std::string>{"DEFAULT"}));
    // With 4 entries, an index from 0 to 3 is kept. The index 4 and the index -1 both fall back to
    // 0, the DEFAULT entry.
    EXPECT_EQ(StartAdapterIndex(2, 4), 2);
    EXPECT_EQ(StartAdapterIndex(3, 4), 3);
    EXPECT_EQ(StartAdapterIndex(4, 4), 0);
    EXPECT_EQ(StartAdapterIndex(-1, 4), 0);
}

TEST(OptionsRules, ApplyDialog) {
    const std::vector<platform::AdapterAddress> adapters = {Adapter("192.168.1.20", "eth0"),
                                                            Adapter("10.0.0.5", "eth1")};
    Options o;
    o.nicBindIp = "192.168.1.20";

    // Ticked with an interval, another adapter: rebind to its address.
    OptionsApplied applied = ApplyOptionsDialog(o, {true, "30", false, false, 2}, adapters);
    EXPECT_EQ(o.searchDeviceSeconds, 30);
    EXPECT_FALSE(o.showTips);
    EXPECT_EQ(o.nicSelection, 2);
    // Index 2 counts the DEFAULT entry first, so it picks the second adapter, 10.0.0.5.
    EXPECT_EQ(o.nicBindIp, "10.0.0.5");
    EXPECT_TRUE(applied.rebind);
    EXPECT_EQ(applied.bindAddress, std::optional<std::string>("10.0.0.5"));
    EXPECT_FALSE(applied.rescan);

    // Same adapter: the socket stays.
    applied = ApplyOptionsDialog(o, {true, "30", true, false, 2}, adapters);
    EXPECT_FALSE(applied.rebind);

    // Unticked: interval 0; "DEFAULT" keeps the old bind text but binds to any address;
    // the terminal-server flag changed: rescan.
    applied = ApplyOptionsDialog(o, {false, "30", true, true, 0}, adapters);
    EXPECT_EQ(o.searchDeviceSeconds, 0);
    EXPECT_EQ(o.nicSelection, 0);
    EXPECT_EQ(o.nicBindIp, "10.0.0.5");
    EXPECT_TRUE(applied.rebind);
    EXPECT_EQ(applied.bindAddress, std::nullopt);
    EXPECT_TRUE(applied.rescan);

    // A ticked field can never give less than 5; an index outside the list is "DEFAULT".
    applied = ApplyOptionsDialog(o, {true, "2", true, true, 9}, adapters);
    EXPECT_EQ(o.searchDeviceSeconds, 5);
    EXPECT_EQ(o.nicSelection, 0);
    // The selection was already 0, and index 9 also maps to 0, so there is no rebind. The
    // terminal-server flag was already true, so it did not change.
    EXPECT_FALSE(applied.rebind);
}

} // namespace
