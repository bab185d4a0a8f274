// The text catalogue: its order, its lookups and fills, the prompts of every command the window
// offers, and the version number that comes from the build.

#include "resources/StringTable.h"
#include "shell/MenuTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using res::CatalogueEntry;

TEST(StringTableTest, OrderCheckRejectsUnsortedAndRepeatedIds) {
    struct Case {
        const char* name;
        std::vector<CatalogueEntry> entries;
        bool ok;
    };
    const Case cases[] = {
        {"empty", {}, true},
        {"one", {{7, "a"}}, true},
        {"rising", {{1, "a"}, {2, "b"}, {40000, "c"}}, true},
        {"falling pair", {{2, "a"}, {1, "b"}}, false},
        {"repeated id", {{1, "a"}, {5, "b"}, {5, "c"}}, false},
        {"last out of order", {{1, "a"}, {9, "b"}, {3, "c"}}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(res::SortedAndUnique(c.entries), c.ok) << c.name;
    }
    // The catalogue itself is checked when it is compiled.
    static_assert(res::SortedAndUnique(res::kCatalogue));
}

TEST(StringTableTest, EveryEntryIsFoundByItsIdAndUnknownIdsGiveNothing) {
    for (const CatalogueEntry& entry : res::kCatalogue) {
        EXPECT_EQ(res::Text(entry.id), entry.text) << entry.id;
        EXPECT_FALSE(entry.text.empty()) << entry.id;
    }
    for (const int missing : {0, 127, 129, 32795, 32807, 61000, 99999}) {
        EXPECT_TRUE(res::Text(missing).empty()) << missing;
        EXPECT_NE(res::Text(missing).data(), nullptr) << missing; // safe to hand to C functions
    }
}

// Every command the menus, the toolbar and the accelerators offer has its status-line prompt and
// its own tool tip ("prompt\ntip"), and every menu caption is a catalogue text.
TEST(StringTableTest, EveryOfferedCommandHasAPromptAndAToolTip) {
    std::set<int> ids;
    std::set<std::string_view> captions;
    for (const shell::Menu& menu : shell::MainMenu()) {
        captions.insert(menu.caption);
        for (const shell::MenuEntry& entry : menu.entries) {
            if (entry.id > 0) {
                ids.insert(entry.id);
            }
            if (entry.id > 0 || entry.id == shell::kSubmenuBegin) {
                captions.insert(entry.caption);
            }
        }
    }
    for (const int id : shell::ToolbarButtons()) {
        if (id > 0) {
            ids.insert(id);
        }
    }
    for (const shell::Accelerator& accelerator : shell::Accelerators()) {
        ids.insert(accelerator.id);
    }
    EXPECT_EQ(ids.size(), 36u); // 34 menu commands, the rescan button, the hand-entry key
    for (const int id : ids) {
        const std::string_view text = res::Text(id);
        const std::size_t split = text.find('\n');
        ASSERT_NE(split, std::string_view::npos) << id << " has no tool tip: " << text;
        EXPECT_GT(split, 0u) << id << " has no prompt";
        EXPECT_LT(split + 1, text.size()) << id << " has an empty tool tip";
        EXPECT_EQ(text.find('\n', split + 1), std::string_view::npos) << id;
    }
    for (const std::string_view caption : captions) {
        bool inCatalogue = false;
        for (const CatalogueEntry& entry : res::kCatalogue) {
            // Every caption the menus show is a text of the catalogue. (Not the same address:
            // sanitizer builds keep a copy of a literal per translation unit.)
            inCatalogue = inCatalogue || entry.text == caption;
        }
        EXPECT_TRUE(inCatalogue) << caption;
    }
}

// The prompts that users and the documentation already know, with their ids.
TEST(StringTableTest, KnownPromptsKeepTheirIdsAndWording) {
    const std::pair<int, std::string_view> known[] = {
        {32778, "Configure network setting\nNetwork"},
        {32779, "Configure COM port setting\nCom Port"},
        {32796, "Search devices again with current searching condition\nRescan"},
        {32797, "Configure SNMP Setting\nSNMP"},
        {32799, "Locate a device\nLocate"},
        {32800, "Reset a device\nReset"},
        {32802, "Erash a device's flash\nErash flash"},
        {32806, "Call browser to do configuration\nConfig by browser"},
        {32822, "Call Telnet to do configuration\nConfig by Telnet"},
        {32825, "Pair-Up!\nPair-Up!"},
        {32826, "Netloom\nNetloom"},
        {32829, "Pair-Up-Un!\nPair-Up-Un!"},
        {32790, "Sort devices by IP address"},
        {245, "&Show Configuration "},
    };
    for (const auto& [id, text] : known) {
        EXPECT_EQ(res::Text(id), text) << id;
    }
}

TEST(StringTableTest, TitleAndAboutCarryTheBuildsVersion) {
    const std::string version = PORTELLE_PROJECT_VERSION; // project(portelle VERSION ...)
    EXPECT_EQ(res::Text(res::kAppTitle), "Portelle Console V" + version);
    EXPECT_EQ(res::Text(res::kFrameTitle), res::Text(res::kAppTitle));
    EXPECT_EQ(res::Text(res::kAboutVersion), "Version " + version);
}

TEST(StringTableTest, FieldsAreFilledInTheirOwnStyle) {
    EXPECT_EQ(res::Format(res::kResetAckFrom, 10, 77, 16, 5), "Reset Ack from: 10.77.16.5");
    EXPECT_EQ(res::Format(res::kStatusTotal, 512), "Ready, Total 512 devices");
    EXPECT_EQ(res::Format(res::kReady), "Ready");
    EXPECT_EQ(res::Fill(res::kIntegerRange, {"10", "1000"}),
              "Enter an integer between 10 and 1000.");
    // A field without an argument stays as it is.
    EXPECT_EQ(res::Fill(res::kIntegerRange, {"10"}), "Enter an integer between 10 and %2.");
}

} // namespace
