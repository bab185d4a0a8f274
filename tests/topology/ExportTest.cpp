/*
 * Tests the text export of a switch table, the whole-file write and the choice of default map
 * folder. FormatTextExport prints the switch count, then for each switch its table index, name,
 * MAC, address and canvas position, followed by one indented line per port naming the neighbour's
 * MAC, its table index and the entry description, every line ending in CR LF. WriteFileReplacing
 * must leave exactly the new content and no stray files, and DefaultMapFolder creates a MAP folder
 * beside the program or, with no program folder, under the data home.
 */
#include "topology/Export.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace topology {
namespace {

using testing::MacOf;
using testing::Reply;

TEST(TextExport, EmptyTableHasOnlyTheCount) {
    SwitchTable table;
    EXPECT_EQ(FormatTextExport(table), "Number of switches found = 0\r\n");
}

// Replies without entries put switches 1 to 3 at indices 0 to 2; core becomes index 3, so its
// entries resolve to NO[ 0] for MacOf(1) and to NO[ 3] for its own MAC, and the long-named switch
// becomes index 4.
TEST(TextExport, SwitchAndPortLines) {
    SwitchTable table;
    for (std::uint32_t i = 1; i <= 3; ++i) {
        table.Merge(Reply(i, {}));
    }
    SwitchReply core;
    core.name = MakeName("core");
    core.mac = Mac{0x02, 0x00, 0x00, 0x00, 0x00, 0x0a};
    core.ip = platform::MakeIpv4(10, 0, 0, 5);
    core.entries.push_back({7, MacOf(1), "uplink to a"});
    core.entries.push_back({12, Mac{0x02, 0x00, 0x00, 0x00, 0x00, 0x0a}, ""});
    table.Merge(core);
    table[3].x = 120;
    table[3].y = -300;
    SwitchReply longName = Reply(9, {});
    // The name field holds 16 bytes with no terminator, so the export must stop at 16 characters:
    // abcdefghijklmnop.
    longName.name = MakeName("abcdefghijklmnopqrstuvwxyz"); // 16 bytes, no terminator
    table.Merge(longName);
    table[4].x = 5;
    table[4].y = 0;

    const std::string text = FormatTextExport(table);
    EXPECT_NE(text.find("Number of switches found = 5\r\n"), std::string::npos);
    EXPECT_NE(text.find("NO[ 3] SWITCH - NAME=core, MAC=02:00:00:00:00:0A, IP=10.0.0.5, "
                        "pos=(120, -300)\r\n"
                        "       Port[ 7] - connect to 02:00:00:00:00:01 (NO[ 0]-uplink to a)\r\n"
                        "       Port[12] - connect to 02:00:00:00:00:0A (NO[ 3]-)\r\n"
                        "NO[ 4] SWITCH - NAME=abcdefghijklmnop, MAC="),
              std::string::npos)
        << text;
    // The first LF directly follows the first CR LF, and no blank lines appear.
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
}

// mkdtemp rewrites the XXXXXX in place, so it is given the string's writable buffer; the folder
// and its contents are removed on destruction.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "netloom.XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(ExportFiles, ReplacesTheFileWhole) {
    TempFolder folder;
    const auto file = folder.Path() / "switch.txt";
    std::string big(40000, 'x'); // several 16 KiB pieces
    // A distinct last byte catches a lost or reordered final piece.
    big[39999] = 'y';
    ASSERT_TRUE(WriteFileReplacing(file, big));
    EXPECT_EQ(ReadAll(file), big);
    // The shorter second write must not leave the tail of the first.
    ASSERT_TRUE(WriteFileReplacing(file, "short"));
    EXPECT_EQ(ReadAll(file), "short");
    // Nothing else is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()),
                            std::filesystem::directory_iterator()),
              1);
    // A missing parent folder makes the write fail.
    EXPECT_FALSE(WriteFileReplacing(folder.Path() / "missing" / "switch.txt", "x"));
}

TEST(ExportFiles, DefaultFolderBesideTheProgramOrInTheDataHome) {
    TempFolder folder;
    EXPECT_EQ(DefaultMapFolder(folder.Path()), folder.Path() / "MAP");
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "MAP"));

    // No program folder to write beside: the data home.
    const char* old = std::getenv("XDG_DATA_HOME");
    // The variable is saved and restored afterwards, because setenv changes it for the whole
    // process.
    const std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", (folder.Path() / "data").c_str(), 1);
    EXPECT_EQ(DefaultMapFolder({}), folder.Path() / "data" / "portelle" / "MAP");
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "data" / "portelle" / "MAP"));
    if (old) {
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
}

} // namespace
} // namespace topology
