/*
 * Tests IniFile parsing, lookups, rewriting, deleting, saving and reading, and the number readers
 * ParseProfileInt and ReadProfileNumber. Each test builds an IniFile either from text with Parse
 * or from Set calls, then checks lookups or the text that Serialize gives back. Section and key
 * names match without regard to case, and the first of several equal names answers. Serialize
 * keeps the original lines, comments and order, except that line endings become "\n". File tests
 * work in a fresh folder owned by TempDir, which removes the folder and everything in it when it
 * goes out of scope.
 */
#include "platform/Ini.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using platform::IniFile;

// Owns a unique temporary folder made from the mkdtemp pattern; the destructor removes it
// recursively and passes an error_code, so a failed cleanup never throws.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "ini_test.XXXXXX").string();
        // mkdtemp replaces the six X's inside the buffer itself, so it needs the writable buffer
        // that non-const std::string::data() gives.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// Reads the file in binary mode so that line endings are compared byte for byte.
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ProfileInt, ReadsLeadingDecimalNumber) {
    struct Case {
        const char* text;
        std::optional<int> value;
    };
    // ParseProfileInt skips spaces, takes an optional sign and the leading decimal digits, and
    // stops at the first non-digit: "3.5" gives 3 and "0x10" gives 0. It gives nullopt when there
    // are no digits or the value does not fit a 32-bit int; for example 4294967297 is 2^32+1 and
    // would wrap to 1 if it were cut to 32 bits.
    const Case cases[] = {
        {"42", 42},
        {"  17  ", 17},
        {"-1", -1},
        {"+8", 8},
        {"12abc", 12},
        {"3.5", 3},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"0x10", 0},
        {"-2147483648", INT32_MIN},
        {"2147483647", INT32_MAX},
        // Out of range: never wrapped.
        {"4294967295", std::nullopt},
        {"4294967297", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::ParseProfileInt(c.text), c.value) << c.text;
    }
}

// The exact number, for readers that refuse what does not fit their field.
TEST(ProfileInt, NumberKinds) {
    using Kind = platform::ProfileNumber::Kind;
    struct Case {
        const char* text;
        Kind kind;
        std::int64_t value;
    };
    // ReadProfileNumber keeps the full 64-bit value with a kind: Number, OutOfRange past the int64
    // range, or NoDigits, and the last two carry a value of 0. 9223372036854775808 is INT64_MAX +
    // 1, so it is already out of range.
    const Case cases[] = {
        {"4294967297", Kind::Number, 4294967297},
        {"-9223372036854775808", Kind::Number, INT64_MIN},
        {"9223372036854775807", Kind::Number, INT64_MAX},
        {"9223372036854775808", Kind::OutOfRange, 0},
        {"-9223372036854775809", Kind::OutOfRange, 0},
        {"184467440737095516160", Kind::OutOfRange, 0},
        {"x1", Kind::NoDigits, 0},
        {" 7 apples", Kind::Number, 7},
    };
    for (const Case& c : cases) {
        const auto number = platform::ReadProfileNumber(c.text);
        EXPECT_EQ(number.kind, c.kind) << c.text;
        EXPECT_EQ(number.value, c.value) << c.text;
    }
    IniFile ini;
    ini.Parse("[s]\nbig=4294967297\nsmall=-2147483649\nfine=-5\n");
    // GetInt falls back to the default when the number does not fit an int, while GetNumber below
    // still gives the full value; an absent key gives an empty GetNumber.
    EXPECT_EQ(ini.GetInt("s", "big", 3), 3) << "out of range gives the default, not a wrap";
    EXPECT_EQ(ini.GetInt("s", "small", 3), 3);
    EXPECT_EQ(ini.GetInt("s", "fine", 3), -5);
    EXPECT_EQ(ini.GetNumber("s", "big")->value, 4294967297);
    EXPECT_FALSE(ini.GetNumber("s", "absent"));
}

TEST(IniFile, LookupsIgnoreCaseAndTakeDefaults) {
    IniFile ini;
    ini.Parse("[Options]\nShowTips = 0\nName=  some text with spaces  \nbad=xyz\n"
              "[other]\nkey=1\n");
    // Spaces around the '=' and at the end of the value are trimmed, and section and key names
    // match in any case.
    EXPECT_EQ(ini.GetInt("OPTIONS", "showtips", 1), 0);
    EXPECT_EQ(ini.GetString("options", "NAME", "d"), "some text with spaces");
    EXPECT_EQ(ini.GetInt("Options", "missing", 7), 7);
    EXPECT_EQ(ini.GetInt("Nowhere", "key", 7), 7);
    EXPECT_EQ(ini.GetString("Options", "missing", "dflt"), "dflt");
    // A present value without a number reads as 0, not as the default.
    EXPECT_EQ(ini.GetInt("Options", "bad", 9), 0);
    EXPECT_EQ(ini.GetInt("Other", "KEY", 0), 1);
}

TEST(IniFile, ValueIsTextAfterFirstEqualsWithOuterQuotesTakenOff) {
    IniFile ini;
    // The value is everything after the first '=', so url keeps its "a=b". A matching outer pair
    // of double or single quotes is removed and the spaces inside it are kept, while an unmatched
    // quote stays part of the value.
    ini.Parse("[s]\nurl=http://h/?a=b\nquoted=\" x \"\nsingle='y'\nhalf=\"z\nempty=\n");
    EXPECT_EQ(ini.GetString("s", "url", ""), "http://h/?a=b");
    EXPECT_EQ(ini.GetString("s", "quoted", ""), " x ");
    EXPECT_EQ(ini.GetString("s", "single", ""), "y");
    EXPECT_EQ(ini.GetString("s", "half", ""), "\"z");
    // An empty value is present, not absent: Get gives an engaged optional holding "".
    EXPECT_EQ(ini.Get("s", "empty"), std::optional<std::string>(""));
}

TEST(IniFile, WrittenValuesReadBackUnchanged) {
    // These are values that the parser would otherwise trim, unquote, or read as a comment or a
    // section line; each must survive a Serialize and Parse round trip unchanged.
    const std::string values[] = {"plain", " lead", "trail ", "\tboth ", "\"quoted\"",
                                  "'q'",   "\"",    "",       "a=b;c#d", "[not a section]"};
    IniFile ini;
    for (std::size_t i = 0; i < std::size(values); ++i) {
        ini.Set("S", "k" + std::to_string(i), values[i]);
    }
    IniFile back;
    back.Parse(ini.Serialize());
    for (std::size_t i = 0; i < std::size(values); ++i) {
        EXPECT_EQ(back.GetString("S", "k" + std::to_string(i), "absent"), values[i]) << i;
    }
}

TEST(IniFile, LineBreaksCannotAddLines) {
    IniFile ini;
    // A line break in a value, section name or key must never start a new line on reading back.
    // The value keeps only its text before the break, "Options\r\n[x]" reads back as the Options
    // section, and the key "k\ny=1" reads back as k.
    ini.Set("Options", "NICBINDIP", "1.2.3.4\n[Options]\nSHOWTIPS=0");
    ini.Set("Options\r\n[x]", "k\ny=1", "v");
    IniFile back;
    back.Parse(ini.Serialize());
    EXPECT_EQ(back.GetString("Options", "NICBINDIP", ""), "1.2.3.4");
    EXPECT_FALSE(back.HasKey("Options", "SHOWTIPS"));
    EXPECT_EQ(back.GetString("Options", "k", ""), "v");
    EXPECT_EQ(back.Sections(), (std::vector<std::string>{"Options"}));
}

TEST(IniFile, FirstOfDuplicateSectionsAndKeysWins) {
    IniFile ini;
    // k and K are one key and [a] and [A] are one section name, so the first entry, 1, answers.
    ini.Parse("[a]\nk=1\nK=2\n[A]\nk=3\n");
    EXPECT_EQ(ini.GetInt("a", "k", 0), 1);
}

TEST(IniFile, RewriteKeepsOrderCommentsAndUnknownLines) {
    const std::string text = "; leading comment\n"
                             "[First]\n"
                             "# a comment\n"
                             "alpha = 1\n"
                             "a line without equals\n"
                             "beta=2\n"
                             "\n"
                             "[Second]\r\n"
                             "gamma=3\r\n";
    IniFile ini;
    ini.Parse(text);
    // Comments, the blank line and the line without '=' come back verbatim, and "\r\n" becomes
    // "\n".
    EXPECT_EQ(ini.Serialize(), "; leading comment\n"
                               "[First]\n"
                               "# a comment\n"
                               "alpha = 1\n"
                               "a line without equals\n"
                               "beta=2\n"
                               "\n"
                               "[Second]\n"
                               "gamma=3\n");

    ini.Set("first", "ALPHA", "10"); // existing key: changed in place, spelling kept
    ini.Set("First", "delta", "4");  // new key: after the section's last entry
    ini.Set("Third", "eps", "5");    // new section: at the end
    // SetInt writes the number as decimal text, with a leading minus for a negative.
    ini.SetInt("second", "gamma", -3);
    // A changed line is written as key=value with no spaces around the '=', so "alpha = 1" comes
    // back as "alpha=10".
    EXPECT_EQ(ini.Serialize(), "; leading comment\n"
                               "[First]\n"
                               "# a comment\n"
                               "alpha=10\n"
                               "a line without equals\n"
                               "beta=2\n"
                               "delta=4\n"
                               "\n"
                               "[Second]\n"
                               "gamma=-3\n"
                               "[Third]\n"
                               "eps=5\n");
    EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"First", "Second", "Third"}));
    // Keys lists key names in file order, skipping comments and lines without '='.
    EXPECT_EQ(ini.Keys("FIRST"), (std::vector<std::string>{"alpha", "beta", "delta"}));
}

TEST(IniFile, DeletesKeysAndSections) {
    IniFile ini;
    ini.Parse("[a]\nx=1\ny=2\n[b]\nz=3\n");
    // DeleteKey and DeleteSection match in any case and return true only when something was
    // removed, so a repeat or an unknown section gives false.
    EXPECT_TRUE(ini.DeleteKey("A", "X"));
    EXPECT_FALSE(ini.DeleteKey("a", "x"));
    EXPECT_FALSE(ini.DeleteKey("none", "x"));
    EXPECT_TRUE(ini.DeleteSection("B"));
    EXPECT_FALSE(ini.HasSection("b"));
    EXPECT_EQ(ini.Serialize(), "[a]\ny=2\n");
}

TEST(IniFile, SaveIsAtomicWithModeAndLoadsBack) {
    TempDir dir;
    const fs::path file = dir.Path() / "Some File.ini";
    {
        std::ofstream old(file);
        old << "[old]\nv=1\n";
    }
    IniFile ini;
    ini.Set("Section", "value", "text");
    ini.SetInt("Section", "number", 12);
    // The second argument is the file mode; the check below masks st_mode with 0777 so that only
    // the permission bits are compared.
    ASSERT_TRUE(ini.Save(file, 0600));

    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The old [old] content is replaced entirely, not merged.
    EXPECT_EQ(ReadFile(file), "[Section]\nvalue=text\nnumber=12\n");
    // Nothing but the file itself is left in the folder.
    int entries = 0;
    // One entry means no temporary file was left beside the saved one.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.Path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1);

    IniFile back;
    ASSERT_TRUE(back.Load(file));
    EXPECT_EQ(back.GetString("section", "VALUE", ""), "text");
    EXPECT_EQ(back.GetInt("section", "number", 0), 12);
}

TEST(IniFile, FailedSaveLeavesOldFileAndNoTemporary) {
    TempDir dir;
    const fs::path file = dir.Path() / "keep.ini";
    {
        std::ofstream old(file);
        old << "[old]\nv=1\n";
    }
    // A folder in the way of the rename: the rename fails.
    const fs::path blocked = dir.Path() / "blocked.ini";
    fs::create_directory(blocked);
    // The subfolder keeps blocked non-empty, so a file cannot be renamed over it.
    fs::create_directory(blocked / "inside");
    IniFile ini;
    ini.Set("new", "v", "2");
    EXPECT_FALSE(ini.Save(blocked));
    // A path whose parent folder does not exist cannot be written at all.
    EXPECT_FALSE(ini.Save(dir.Path() / "no such folder" / "x.ini"));
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.Path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 2); // keep.ini and the folder, no temporary file
    // After both failed saves, the existing file still holds its old text.
    EXPECT_EQ(ReadFile(file), "[old]\nv=1\n");
}

// What a user may point the programs at instead of an INI file: each is refused with its reason,
// without reading more than the limit.
TEST(IniFile, ReadRefusesWhatIsNoSmallRegularFile) {
    TempDir dir;
    const fs::path big = dir.Path() / "big.ini";
    {
        std::ofstream out(big, std::ios::binary);
        // The file is over 2000 bytes: above a 1024-byte limit and below a 4096-byte one.
        out << "[s]\n" << std::string(2000, 'x') << '\n';
    }
    const fs::path fifo = dir.Path() / "fifo";
    // Opening a FIFO for reading without O_NONBLOCK blocks until a writer opens it, and none ever
    // does here, so this case passes only if Read refuses the FIFO without a blocking open.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        fs::path file;
        std::uintmax_t limit;
        const char* reason; // empty: read
    };
    const Case cases[] = {
        {dir.Path() / "absent.ini", 1024, "no such file"},
        {dir.Path(), 1024, "is a folder, not a file"},
        {"/dev/zero", 1024, "not a regular file"},
        {fifo, 1024, "not a regular file"},
        {big, 1024, "larger than 1 KiB, refused"},
        {big, 4096, ""},
    };
    for (const Case& c : cases) {
        IniFile ini;
        // A stale entry is set first to show that Read replaces the old contents: a failed read
        // leaves the file empty, and a successful one holds only section s.
        ini.Set("stale", "k", "v");
        const auto read = ini.Read(c.file, c.limit);
        // An empty reason marks the case that is expected to read.
        if (*c.reason == '\0') {
            EXPECT_TRUE(read) << c.file;
            EXPECT_EQ(ini.Sections(), std::vector<std::string>{"s"});
            continue;
        }
        ASSERT_FALSE(read) << c.file;
        EXPECT_EQ(read.failure().detail, c.reason) << c.file;
        EXPECT_TRUE(ini.Empty()) << c.file;
    }
}

// Lookups stay right through the index while keys are added, replaced and deleted, repeated
// names included; deleted keys are neither found nor written.
TEST(IniFile, IndexFollowsChanges) {
    IniFile ini;
    // Section A holds k, K and x, so KeyCount counts both spellings of k, giving 3; the later [a]
    // is a second section of the same name.
    ini.Parse("[A]\nk=1\nK=2\nx=3\n\n[b]\ny=4\n[a]\nk=5\n");
    EXPECT_EQ(ini.GetString("a", "k", ""), "1") << "the first section and key of a name";
    EXPECT_EQ(ini.KeyCount("A"), 3u);
    // DeleteKey matches in any case, so "K" removes the first match, k=1, and leaves K=2 to answer
    // for k.
    EXPECT_TRUE(ini.DeleteKey("a", "K"));
    EXPECT_EQ(ini.GetString("a", "k", ""), "2") << "the repeated key answers now";
    EXPECT_TRUE(ini.DeleteKey("a", "k"));
    // Only the first section of a name is searched, so the k=5 in the later [a] is not found.
    EXPECT_FALSE(ini.HasKey("A", "k"));
    EXPECT_FALSE(ini.DeleteKey("a", "k"));
    ini.Set("a", "new", "6");
    // Setting the existing x changes it in place, and new is placed after x, before the blank
    // line.
    ini.Set("a", "x", "7");
    EXPECT_EQ(ini.KeyCount("a"), 2u);
    EXPECT_TRUE(ini.DeleteSection("B"));
    ini.Set("c", "z", "8");
    EXPECT_EQ(ini.GetString("C", "Z", ""), "8");
    EXPECT_EQ(ini.GetString("a", "new", ""), "6");
    // Deleting [b] removed its header and its y=4 line, and [c] was added at the end.
    EXPECT_EQ(ini.Serialize(), "[A]\nx=7\nnew=6\n\n[a]\nk=5\n[c]\nz=8\n");
    EXPECT_TRUE(ini.DeleteSection("a"));
    EXPECT_EQ(ini.GetString("a", "k", ""), "5") << "the second section of the name answers";
}

// Lines ending in several carriage returns read back the same after a save (found by fuzzing).
TEST(IniFile, WritingBackIsAFixedPoint) {
    IniFile ini;
    // Every run of carriage returns before a line break or at the end is dropped, and the
    // unterminated last line is given a "\n".
    ini.Parse("[s]\r\r\nk=1\r\r\n\xc3\xc3\r\r");
    const std::string written = ini.Serialize();
    EXPECT_EQ(written, "[s]\nk=1\n\xc3\xc3\n");
    IniFile back;
    back.Parse(written);
    // A second Parse and Serialize of the written text gives the same text again.
    EXPECT_EQ(back.Serialize(), written);
    EXPECT_EQ(back.GetInt("s", "k", 0), 1);
}

TEST(IniFile, LoadReportsMissingFile) {
    TempDir dir;
    IniFile ini;
    ini.Set("a", "b", "c");
    bool missing = false;
    // Through the out-parameter, Load reports an absent file as missing, and the IniFile ends up
    // empty even though it held an entry before.
    EXPECT_FALSE(ini.Load(dir.Path() / "absent.ini", &missing));
    EXPECT_TRUE(missing);
    EXPECT_TRUE(ini.Empty());
}

} // namespace
