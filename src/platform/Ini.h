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
// value gives the default. Overflow wraps to 32 bits, as that reader does.
//
// Saving writes a temporary file in the same folder and renames it over the target, so a crash
// never leaves a half-written file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform {

// Decimal integer as the private-profile reader takes it (see above). nullopt when `text` holds
// no digit at all after the optional sign.
std::optional<int> ParseProfileInt(std::string_view text);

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
    // The default when the key is absent; the leading number (0 when none) otherwise.
    int GetInt(std::string_view section, std::string_view key, int defaultValue) const;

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

    bool Empty() const { return sections_.empty() && leading_.empty(); }

private:
    struct Line {
        std::string raw; // the line as read; empty once an entry was changed here
        std::string key; // empty for verbatim lines
        std::string value;
        bool isEntry = false;
    };
    struct Section {
        std::string name;
        std::string header; // the header line as read (rewritten only when made here)
        std::vector<Line> lines;
    };

    Section* FindSection(std::string_view name);
    const Section* FindSection(std::string_view name) const;
    static const Line* FindKey(const Section& section, std::string_view key);

    std::vector<Line> leading_; // lines before the first section header
    std::vector<Section> sections_;
};

} // namespace platform
