#pragma once
// Private-profile ("INI") files: named sections of "key=value" lines.
//
// Sections and keys keep their file order; lookups of sections and keys ignore ASCII case; an
// absent value gives the caller's default. Comment lines (';' or '#'), blank lines and lines
// without '=' are kept as they are and written back unchanged. A value is the text after the
// first '=' with surrounding spaces and tabs trimmed and, as the private-profile reader does, one
// pair of matching quotes ("..." or '...') around it taken off. Values are written so that they
// read back unchanged (quoted when they start or end with a space or are quoted themselves);
// names and values are single lines: anything from a line break on is dropped. Lines before the
// first section header belong to an unnamed leading block that lookups never see.
//
// Integers are read the way the private-profile functions read them: optional spaces, an optional
// sign, then the leading decimal digits; a value that starts with no digit reads as 0, an absent
// value gives the default. A number outside the range of an int is never wrapped: GetInt gives the
// default for it, and readers that must refuse it ask for the number itself (ReadProfileNumber).
//
// Lookups are indexed: finding a section or a key costs the same however many the file holds, so
// loading a file of n entries is linear in n.
//
// Reading is bounded: a file larger than the caller's limit, or anything but a regular file (a
// folder, a device, a pipe), is refused with the reason.
//
// Saving writes a temporary file in the same folder and renames it over the target, so a crash
// never leaves a half-written file.

#include "platform/Result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

namespace platform {

// The leading decimal number of a value, exactly (see above).
struct ProfileNumber {
    enum class Kind { Number, NoDigits, OutOfRange };
    Kind kind = Kind::NoDigits;
    std::int64_t value = 0; // the number when kind is Number
};
ProfileNumber ReadProfileNumber(std::string_view text);

// Decimal integer as the private-profile reader takes it (see above). nullopt when `text` holds
// no digit at all after the optional sign, or a number outside the range of an int.
std::optional<int> ParseProfileInt(std::string_view text);

// The largest file Load() reads unless told otherwise.
inline constexpr std::uintmax_t kMaxIniFileSize = 64u << 20;

class IniFile {
public:
    IniFile() = default;

    // Replaces the contents with the parsed text. Accepts "\n" and "\r\n" line ends.
    void Parse(std::string_view text);
    // How values changed here are written: quoted where reading them back would change them (the
    // settings store), or exactly as given (files other programs read, whose writers never quote).
    enum class Values { ReadBack, Verbatim };

    // The whole file as text, "\n" line ends.
    std::string Serialize(Values values = Values::ReadBack) const;

    // Reads the file. false (and the contents left empty) when it cannot be read; a missing file
    // is reported through `missing` when given.
    bool Load(const std::filesystem::path& file, bool* missing = nullptr);
    // The same with the reason of a failure ("no such file", "is a folder, not a file", "larger
    // than N bytes", the system's reason): files larger than `maxBytes` and anything but a
    // regular file are refused without reading them.
    Result<> Read(const std::filesystem::path& file, std::uintmax_t maxBytes = kMaxIniFileSize);
    // Writes atomically: temporary file in the same folder, fsync, rename over `file`. The file
    // gets `mode` (e.g. 0600). Creates no folders. false on any failure; the old file stays.
    bool Save(const std::filesystem::path& file, mode_t mode = 0644,
              Values values = Values::ReadBack) const;

    bool HasSection(std::string_view section) const;
    bool HasKey(std::string_view section, std::string_view key) const;
    // The raw value, or nullopt when the section or key is absent.
    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    std::string GetString(std::string_view section, std::string_view key,
                          std::string_view defaultValue) const;
    // The default when the key is absent or its number does not fit an int; the leading number
    // (0 when none) otherwise.
    int GetInt(std::string_view section, std::string_view key, int defaultValue) const;
    // The number of a present key, as it stands (see ProfileNumber); nothing when absent.
    std::optional<ProfileNumber> GetNumber(std::string_view section, std::string_view key) const;

    // Replaces the value of an existing key in place (the key keeps its spelling), appends the
    // key at the end of an existing section's keys, or appends a new section at the end of file.
    void Set(std::string_view section, std::string_view key, std::string_view value);
    void SetInt(std::string_view section, std::string_view key, int value);
    // Both return whether something was removed.
    bool DeleteKey(std::string_view section, std::string_view key);
    bool DeleteSection(std::string_view section);

    // Names in file order (the spelling of the file).
    std::vector<std::string> Sections() const;
    std::vector<std::string> Keys(std::string_view section) const;
    // How many keys a section holds (0 when absent), without listing them.
    std::size_t KeyCount(std::string_view section) const;

    bool Empty() const { return sections_.empty() && leading_.empty(); }

private:
    // Names compared and hashed without regard to ASCII case, looked up by string_view.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const;
    };
    struct NameEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    // Name -> position of its first occurrence.
    using NameIndex = std::unordered_map<std::string, std::size_t, NameHash, NameEqual>;

    struct Line {
        std::string raw; // the line as read; empty once an entry was changed here
        std::string key; // empty for verbatim lines
        std::string value;
        bool isEntry = false;
        bool removed = false; // deleted: neither looked up nor written (keeps positions stable)
    };
    struct Section {
        std::string name;
        std::string header; // the header line as read (rewritten only when made here)
        std::vector<Line> lines;
        NameIndex keys; // entry name -> position in lines
        std::size_t entries = 0;
        bool repeated = false; // some entry name occurs more than once
    };

    Section* FindSection(std::string_view name);
    const Section* FindSection(std::string_view name) const;
    static const Line* FindKey(const Section& section, std::string_view key);
    static void AddLine(Section& section, Line line, std::size_t at);
    void AddSection(Section section);
    void Clear();

    std::vector<Line> leading_; // lines before the first section header
    std::vector<Section> sections_;
    NameIndex sectionIndex_; // section name -> position in sections_
};

} // namespace platform
