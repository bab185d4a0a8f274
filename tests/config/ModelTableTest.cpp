/*
 * Checks the model table and the category helpers in config. It covers port counts, category text
 * and UDP destination counts looked up by model name with a prefix fallback, and the names, codes,
 * layouts and config ports of each category. It also covers how a device record's own category
 * code wins over the table, the table file shipped with the product, and probing a device's
 * category by which of three loopback ports accepts a connection.
 */
#include "config/ModelTable.h"

#include "FakePeer.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using config::ModelTable;

// QS7616-Y has Ports but no COMConfiguration. PK2104 has neither COMConfiguration nor
// UDPDestinations. SD1108 gives its category after Ports, with a value longer than the length the
// table keeps.
constexpr char kTable[] = R"(
[QS7616]
COMConfiguration=QS_Normal
Ports=16
UDPDestinations=8
[PK2104]
Ports=4
[QS7616-Y]
Ports=2
[HX3304S-ZETA]
COMConfiguration=ZETA_Normal
Ports=4
[SD1108]
Ports=8
COMConfiguration=ZETA_Special_but_far_too_long_to_keep
)";

TEST(ModelTable, LookupFallsBackOnlyForQsAndPkNames) {
    ModelTable table;
    table.Parse(kTable);
    struct Case {
        const char* model;
        int ports;
        std::string category;
    };
    // A model with no section at all gives 0 ports and the text Normal. A section without
    // COMConfiguration also gives Normal unless the fallback section supplies one, as QS7616 does
    // for QS7616-Y.
    const Case cases[] = {
        {"QS7616", 16, "QS_Normal"},
        {"QS7616-X", 16, "QS_Normal"},   // falls back to "QS7616"
        {"QS7616-Y", 2, "QS_Normal"},    // its own section wins, the category still falls back
        {"PK2104-1-2", 4, "Normal"},     // cut before the first '-'
        {"HX3304S-ZETA-2", 0, "Normal"}, // no fallback for other names
        {"QS7616X", 0, "Normal"},        // no '-': no fallback
        {"qs7616", 16, "QS_Normal"},     // sections ignore case
        {"SD1108", 8, "ZETA_Special_but_far_too_long"}, // 29 characters kept
    };
    for (const Case& c : cases) {
        EXPECT_EQ(table.Ports(c.model), c.ports) << c.model;
        EXPECT_EQ(table.CategoryText(c.model), c.category) << c.model;
    }
    // PK2104 has no UDPDestinations line and gets 8 for one second argument and 4 for the other,
    // so that argument is what comes back when the table holds no count.
    EXPECT_EQ(table.UdpDestinations("QS7616-X", config::kPageUdpGroups), 8);
    EXPECT_EQ(table.UdpDestinations("PK2104", config::kPageUdpGroups), 8);
    EXPECT_EQ(table.UdpDestinations("PK2104", config::kFileUdpGroups), 4);
}

TEST(ModelTable, CategoryOfPrefersTheDeviceCode) {
    ModelTable table;
    table.Parse("[SD1101]\nCOMConfiguration=Normal\n[QS7116]\nCOMConfiguration=QS_Normal\n");
    inventory::DeviceRecord d{};
    inventory::SetFieldText(d.modelName, "SD1101");
    struct Case {
        const char* model;
        std::uint8_t code;
        const char* category;
    };
    // A valid code in the record decides: 2 gives ZETA_Normal, 1 gives Normal, and 4 gives
    // QS_Special even for a model the table lacks. Code 0, and 5 (which is not a code), fall back
    // to the table's text for the model.
    const Case cases[] = {{"SD1101", 2, "ZETA_Normal"}, {"SD1101", 0, "Normal"},
                          {"QS7116", 0, "QS_Normal"},   {"QS7116", 5, "QS_Normal"},
                          {"QS7116", 1, "Normal"},      {"Unknown", 4, "QS_Special"}};
    for (const Case& c : cases) {
        inventory::SetFieldText(d.modelName, c.model);
        d.modelCategory = c.code;
        EXPECT_EQ(config::CategoryName(config::CategoryOf(d, table)), c.category)
            << c.model << " " << int(c.code);
    }
}

TEST(ModelTable, CategoryNamesParseOnce) {
    using config::Category;
    struct Case {
        const char* text;
        Category category;
        std::uint8_t code;
        config::Layout layout;
        std::uint16_t configPort;
    };
    // Only Normal, ZETA_Normal, QS_Normal and QS_Special carry the nonzero codes 1 to 4. Only the
    // two Qs layouts use config port 55960; every other row, QS_Original included, uses 23.
    const Case cases[] = {
        {"Normal", Category::Normal, 1, config::Layout::Plain, 23},
        {"ZETA_Normal", Category::ZetaNormal, 2, config::Layout::Zeta, 23},
        {"ZETA_Special", Category::ZetaSpecial, 0, config::Layout::Zeta, 23},
        {"QS_Normal", Category::QsNormal, 3, config::Layout::Qs, 55960},
        {"QS_Special", Category::QsSpecial, 4, config::Layout::Qs, 55960},
        {"QS_Original", Category::QsOriginal, 0, config::Layout::Plain, 23},
        {"Gateway", Category::Other, 0, config::Layout::Plain, 23},
        {"qs_normal", Category::Other, 0, config::Layout::Plain, 23}, // names are exact
        {"QS_Normal ", Category::Other, 0, config::Layout::Plain, 23},
        {"", Category::Other, 0, config::Layout::Plain, 23},
    };
    for (const Case& c : cases) {
        const Category parsed = config::ParseCategory(c.text);
        EXPECT_EQ(parsed, c.category) << c.text;
        EXPECT_EQ(config::CategoryCode(parsed), c.code) << c.text;
        EXPECT_EQ(config::LayoutOf(parsed), c.layout) << c.text;
        EXPECT_EQ(config::ConfigPortOf(parsed), c.configPort) << c.text;
        // Other gathers every unknown text, so only named categories are expected to print back
        // exactly the text they were parsed from.
        if (c.category != Category::Other) {
            EXPECT_EQ(config::CategoryName(parsed), c.text);
        }
        // Codes 0 and 5 map to no category, so the round trip from code back to category is
        // checked only for the four coded rows.
        if (c.code != 0) {
            EXPECT_EQ(config::CategoryOfCode(c.code), parsed) << c.text;
        }
    }
    EXPECT_EQ(config::CategoryOfCode(0), std::nullopt);
    EXPECT_EQ(config::CategoryOfCode(5), std::nullopt);
}

// __FILE__ is relative to the build folder when the compiler cache rewrites paths, and the tests
// run in a folder below it.
std::filesystem::path ShippedTable() {
    const auto file = std::filesystem::path(__FILE__).parent_path() / "../../share/Portelle.ini";
    const auto here = std::filesystem::current_path();
    // Tries the working folder and then its parent; if __FILE__ is absolute, base / file is just
    // file, because std::filesystem's operator/ replaces the left side with an absolute right
    // side.
    for (const auto& base : {here, here.parent_path()}) {
        if (std::filesystem::exists(base / file)) {
            return base / file;
        }
    }
    // Nothing found: the path goes back as is, so Load fails and the ASSERT in the test reports
    // it.
    return file;
}

TEST(ModelTable, ShippedTableHoldsTheNamedModels) {
    ModelTable table;
    const auto file = ShippedTable();
    ASSERT_TRUE(table.Load(file));
    struct Case {
        const char* model;
        int ports;
        const char* category;
    };
    const Case cases[] = {
        {"SD1101", 1, "Normal"},
        {"SD1102", 2, "Normal"},
        {"SD1104", 4, "Normal"},
        {"SD1108", 8, "Normal"},
        {"SD1116", 16, "Normal"},
        {"HX31S-ZETA", 1, "ZETA_Normal"},
        {"HX3304S-ZETA", 4, "ZETA_Normal"},
        {"HX3308S-ZETAV2", 8, "ZETA_Normal"},
        {"QS7116", 1, "QS_Normal"},
        {"QS7616", 16, "QS_Normal"},
        {"QS7508B2", 8, "QS_Special"},
        {"QS7516B2", 16, "QS_Special"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(table.Ports(c.model), c.ports) << c.model;
        EXPECT_EQ(config::CategoryName(table.Category(c.model)), c.category) << c.model;
    }
    // With 0 as the second argument, a positive count has to come from the shipped file's QS7616
    // section.
    EXPECT_GT(table.UdpDestinations("QS7616", 0), 0);
}

TEST(CategoryProbe, FirstAcceptingPortDecides) {
    // Three ephemeral ports; only the ones with a listener accept.
    platform::TcpSocket a, b, c;
    for (auto* s : {&a, &b, &c}) {
        ASSERT_TRUE(s->Create());
        ASSERT_TRUE(s->Listen(testsupport::Loopback(), 0, 4));
    }
    // In list order a, b, c the first port that accepts gives 3, 1 or 4, as the closing steps
    // below show.
    const config::ProbePorts ports{a.LocalPort(), b.LocalPort(), c.LocalPort()};
    EXPECT_EQ(config::ProbeCategory(testsupport::Loopback(), 500, ports), 3);
    // A closed listener refuses loopback connects, so the next port in the list decides.
    a.Close();
    EXPECT_EQ(config::ProbeCategory(testsupport::Loopback(), 500, ports), 1);
    b.Close();
    EXPECT_EQ(config::ProbeCategory(testsupport::Loopback(), 500, ports), 4);

    inventory::DeviceRecord d{};
    d.ipAddress = testsupport::Loopback();
    d.modelCategory = 2;
    config::ProbeCategoryIfUnknown(d, 500, ports);
    EXPECT_EQ(d.modelCategory, 2) << "a known code is not probed";
    // 9 is not a category code, so it is probed and replaced by 4, the code of c, the only port
    // still listening.
    d.modelCategory = 9;
    config::ProbeCategoryIfUnknown(d, 500, ports);
    EXPECT_EQ(d.modelCategory, 4);
    c.Close();
    EXPECT_EQ(config::ProbeCategory(testsupport::Loopback(), 500, ports), std::nullopt);
    d.modelCategory = 0;
    config::ProbeCategoryIfUnknown(d, 500, ports);
    EXPECT_EQ(d.modelCategory, 0) << "unchanged when nothing accepts";
}

} // namespace
