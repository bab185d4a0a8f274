// Pair-Up's decisions: the link for a pair of roles, the names and the key.

#include "tools/PairUp.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <set>
#include <string>

namespace {

using protocol::PairingKind;

struct RoleCase {
    const char* a;
    const char* b;
    std::optional<PairingKind> kind;
};

TEST(PairUp, KindOfEveryRolePair) {
    const RoleCase cases[] = {
        {"WL7110 ^-^AW v2", "WL7110 ^-^AW v2", PairingKind::Wds},
        {"^-^AW", "^-^SW", PairingKind::Wps},
        {"^-^SW", "^-^AW", PairingKind::Wps}, // either order
        {"^-^SW", "^-^SW", PairingKind::AdHoc},
        // An access point whose partner also shows the station marker: the station check wins.
        {"^-^AW", "^-^AW ^-^SW", PairingKind::Wps},
        {"^-^AW@3c0a1bWDS", "^-^AW@3c0a1bWDS", PairingKind::Wds},
        // Refusals: a side without a wireless role, or no roles at all.
        {"^-^AW", "TerminalSrv ver1.45", std::nullopt},
        {"^-^SW", "", std::nullopt},
        {"TerminalSrv ver1.45", "^-^AW", std::nullopt},
        {"", "", std::nullopt},
        {"^-^A", "^-^S", std::nullopt},
        {"^-^aw", "^-^sw", std::nullopt}, // markers are case-sensitive
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tools::PairingKindOf(c.a, c.b), c.kind) << c.a << " / " << c.b;
    }
}

TEST(PairUp, UnpairNeedsBothLinked) {
    EXPECT_TRUE(tools::BothLinked("x ^-^AW@ y", "^-^AW@abcWDS"));
    EXPECT_FALSE(tools::BothLinked("^-^AW@", "^-^AW"));
    EXPECT_FALSE(tools::BothLinked("^-^AW", "^-^AW@"));
    EXPECT_FALSE(tools::BothLinked("^-^SW@", "^-^SW@"));
}

TEST(PairUp, NamesComeFromTheLastThreeMacBytesInLowerCase) {
    const platform::Mac a{0x00, 0x60, 0xE9, 0x3C, 0x0A, 0x1B};
    const platform::Mac b{0x00, 0x60, 0xE9, 0xFF, 0x00, 0xAB};
    EXPECT_EQ(tools::PairingNetworkName(a), "3c0a1bWDS");
    EXPECT_EQ(tools::PairingNetworkName(b), "ff00abWDS");
    EXPECT_EQ(tools::PairingDeviceName(a, true), "3c0a1bROOTAP");
    EXPECT_EQ(tools::PairingDeviceName(b, false), "ff00abSTA0");
}

TEST(PairUp, KeyIsThirteenLettersAndDigitsAndDrawsDiffer) {
    std::set<std::string> seen;
    std::set<char> used;
    for (int k = 0; k < 50; ++k) {
        const auto key = tools::MakePairingKey();
        ASSERT_TRUE(key);
        ASSERT_EQ(key->size(), 13u);
        for (const char c : *key) {
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << *key;
            used.insert(c);
        }
        seen.insert(*key);
    }
    // 50 draws of 62^13 keys: a repeat means the source is not random.
    EXPECT_EQ(seen.size(), 50u);
    // 650 characters cover most of the alphabet, upper case, lower case and digits alike.
    EXPECT_GT(used.size(), 50u);
}

} // namespace
