/*
 * Reads, edits and writes INI text while keeping every untouched line exactly as it was. Parse
 * splits the text into leading lines and sections of Line records, each keeping its raw text, and
 * names compare without regard to ASCII case through NameHash and NameEqual. Lookups go through
 * indexes of positions, sectionIndex_ into sections_ and Section::keys into lines, where the first
 * of a name wins, so edits must keep those positions valid. Set inserts only before trailing blank
 * lines, and DeleteKey leaves a removed placeholder. Serialize writes raw text for untouched lines
 * and key=value for the entries Set made or changed.
 */
#include "platform/Ini.h"

#include "platform/Files.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

namespace platform {

namespace {

// ASCII-only and independent of the locale. Other bytes, UTF-8 included, must match exactly.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Spaces and tabs go at both ends, carriage returns only at the end.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// A value read from a line: one pair of matching quotes around it is taken off, as the
// private-profile reader does.
std::string_view Unquote(std::string_view v) {
    // Only a matching pair counts: "'a" keeps its quote, and a single quote character alone stays
    // as it is.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
    }
    return v;
}

// A value as written: quoted when reading it back would otherwise change it (spaces at either
// end, or a pair of matching quotes around it).
std::string Quote(std::string_view v) {
    // A change by Unquote shows a matching pair. " x" is written as "\" x\"", and 'a' as
    // "\"'a'\"", so reading it back strips only the outer pair.
    const bool spaces = !v.empty() && (v.front() == ' ' || v.front() == '\t' || v.back() == ' ' ||
                                       v.back() == '\t');
    if (spaces || Unquote(v).size() != v.size()) {
        return "\"" + std::string(v) + "\"";
    }
    return std::string(v);
}

// Names and values are single lines: anything from a line break on is dropped, so a value can
// never add lines (sections or keys) to the file.
std::string_view FirstLine(std::string_view v) {
    return v.substr(0, v.find_first_of("\r\n"));
}

} // namespace

// Takes optional spaces, one sign, then the leading run of digits, and ignores whatever follows.
// "12abc" reads 12, while "abc" or a lone "-" gives an empty ProfileNumber{}.
ProfileNumber ReadProfileNumber(std::string_view text) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const auto digits =
        std::find_if(text.begin(), text.end(), [](char c) { return c < '0' || c > '9'; });
    text = text.substr(0, static_cast<std::size_t>(digits - text.begin()));
    if (text.empty()) {
        return {};
    }
    // Magnitude first, so that the most negative number reads too.
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // The limit is INT64_MAX, one more for a negative number. "-9223372036854775808" reads,
    // "9223372036854775808" is OutOfRange, and so is a run too long for uint64, which from_chars
    // reports as an error.
    constexpr std::uint64_t kLargest = std::numeric_limits<std::int64_t>::max();
    if (error != std::errc() || end != text.data() + text.size() ||
        magnitude > kLargest + (negative ? 1u : 0u)) {
        return {ProfileNumber::Kind::OutOfRange, 0};
    }
    // 0u - magnitude negates in unsigned arithmetic, which wraps rather than overflows. Converting
    // the result gives the negative value, down to the minimum.
    const std::int64_t value =
        negative ? static_cast<std::int64_t>(0u - magnitude) : static_cast<std::int64_t>(magnitude);
    return {ProfileNumber::Kind::Number, value};
}

// Stricter than GetInt: no digits, OutOfRange, or a value outside int all give nothing.
std::optional<int> ParseProfileInt(std::string_view text) {
    const ProfileNumber number = ReadProfileNumber(text);
    if (number.kind != ProfileNumber::Kind::Number ||
        number.value < std::numeric_limits<int>::min() ||
        number.value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(number.value);
}

std::size_t IniFile::NameHash::operator()(std::string_view name) const {
    // Hashing the lower-cased bytes agrees with NameEqual, so names that differ only in case hash
    // alike.
    std::size_t hash = 14695981039346656037ull; // FNV-1a over the lower-cased name
    for (char c : name) {
        hash = (hash ^ static_cast<unsigned char>(Lower(c))) * 1099511628211ull;
    }
    return hash;
}

bool IniFile::NameEqual::operator()(std::string_view a, std::string_view b) const {
    return SameName(a, b);
}

void IniFile::Clear() {
    leading_.clear();
    sections_.clear();
    sectionIndex_.clear();
}

void IniFile::AddSection(Section section) {
    // A repeated section name still finds its first section. The later one is written back but
    // cannot be looked up.
    sectionIndex_.emplace(section.name, sections_.size()); // the first of a name wins
    sections_.push_back(std::move(section));
}

void IniFile::AddLine(Section& section, Line line, std::size_t at) {
    if (line.isEntry) {
        // The first of a name wins.
        section.repeated = !section.keys.emplace(line.key, at).second || section.repeated;
        ++section.entries;
    }
    if (at == section.lines.size()) {
        section.lines.push_back(std::move(line));
        return;
    }
    // Only blank lines follow `at` (see Set): no indexed position moves.
    section.lines.insert(section.lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

void IniFile::Parse(std::string_view text) {
    Clear();
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        // A last line without a newline is still read, and a final newline adds no empty line.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Every carriage return before the line end goes (a file saved twice through a CR-LF
        // translation ends its lines in "\r\r\n"), so writing a line back never changes it.
        while (!raw.empty() && raw.back() == '\r') {
            raw.remove_suffix(1);
        }
        const std::string_view trimmed = Trim(raw);
        // A line is a header only if it starts with "[" and holds a "]". The trimmed text between
        // them is the name, and anything after "]" survives only in the raw header. "[abc" falls
        // through as an ordinary line.
        if (!trimmed.empty() && trimmed.front() == '[') {
            const std::size_t close = trimmed.find(']');
            if (close != std::string_view::npos) {
                Section section;
                section.name = std::string(Trim(trimmed.substr(1, close - 1)));
                section.header = std::string(raw);
                AddSection(std::move(section));
                continue;
            }
        }
        Line line;
        line.raw = std::string(raw);
        // A line is an entry only if it is not a comment and has an "=" that is not its first
        // character, so "=x" is kept as plain text.
        const bool comment = !trimmed.empty() && (trimmed.front() == ';' || trimmed.front() == '#');
        const std::size_t eq = trimmed.find('=');
        if (!comment && eq != std::string_view::npos && eq > 0) {
            line.isEntry = true;
            line.key = std::string(Trim(trimmed.substr(0, eq)));
            // The stored value is trimmed and unquoted, while raw keeps the line as written.
            line.value = std::string(Unquote(Trim(trimmed.substr(eq + 1))));
        }
        // Lines before the first header go to leading_, which has no key index, so Get never finds
        // an entry there.
        if (sections_.empty()) {
            leading_.push_back(std::move(line));
        } else {
            Section& last = sections_.back();
            AddLine(last, std::move(line), last.lines.size());
        }
    }
}

std::string IniFile::Serialize(Values values) const {
    std::string out;
    auto put = [&out, values](const Line& line) {
        if (line.removed) {
            return;
        }
        // Only entries with empty raw text, which are those Set made or changed, are rebuilt.
        // Verbatim writes the value as stored, and otherwise Quote protects edge spaces and
        // quotes. Headers are always written raw.
        if (line.isEntry && line.raw.empty()) {
            out += line.key;
            out += '=';
            out += values == Values::Verbatim ? line.value : Quote(line.value);
        } else {
            out += line.raw;
        }
        out += '\n';
    };
    for (const Line& line : leading_) {
        put(line);
    }
    for (const Section& section : sections_) {
        out += section.header;
        out += '\n';
        for (const Line& line : section.lines) {
            put(line);
        }
    }
    return out;
}

bool IniFile::Load(const std::filesystem::path& file, bool* missing) {
    const Result<> read = Read(file);
    // True only when reading failed and the file does not exist, so a file that exists but cannot
    // be read leaves it false.
    if (missing != nullptr) {
        std::error_code ec;
        *missing = !read && !std::filesystem::exists(file, ec);
    }
    return read.ok();
}

Result<> IniFile::Read(const std::filesystem::path& file, std::uintmax_t maxBytes) {
    // Clear comes first, so a failed read leaves the object empty rather than holding the previous
    // contents.
    Clear();
    Result<std::string> text = ReadSmallFile(file, maxBytes);
    if (!text) {
        return text.failure();
    }
    Parse(*text);
    return {};
}

bool IniFile::Save(const std::filesystem::path& file, mode_t mode, Values values) const {
    // The whole text goes through WriteFileAtomically, so a failed save leaves the old file in
    // place.
    return WriteFileAtomically(file, Serialize(values), mode);
}

IniFile::Section* IniFile::FindSection(std::string_view name) {
    const auto it = sectionIndex_.find(name);
    // The pointer is good only until sections_ next changes, which is why Set takes
    // sections_.back() again after adding a section.
    return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

const IniFile::Section* IniFile::FindSection(std::string_view name) const {
    const auto it = sectionIndex_.find(name);
    return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

const IniFile::Line* IniFile::FindKey(const Section& section, std::string_view key) {
    const auto it = section.keys.find(key);
    return it == section.keys.end() ? nullptr : &section.lines[it->second];
}

bool IniFile::HasSection(std::string_view section) const {
    return FindSection(section) != nullptr;
}

bool IniFile::HasKey(std::string_view section, std::string_view key) const {
    return Get(section, key).has_value();
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
    const Section* s = FindSection(section);
    if (s == nullptr) {
        return std::nullopt;
    }
    const Line* line = FindKey(*s, key);
    if (line == nullptr) {
        return std::nullopt;
    }
    return line->value;
}

std::string IniFile::GetString(std::string_view section, std::string_view key,
                               std::string_view defaultValue) const {
    std::optional<std::string> value = Get(section, key);
    return value ? std::move(*value) : std::string(defaultValue);
}

int IniFile::GetInt(std::string_view section, std::string_view key, int defaultValue) const {
    const std::optional<ProfileNumber> number = GetNumber(section, key);
    if (!number) {
        return defaultValue;
    }
    // A key present with no digits gives 0. A missing key, or a number outside int, gives
    // defaultValue.
    switch (number->kind) {
    case ProfileNumber::Kind::NoDigits:
        return 0;
    case ProfileNumber::Kind::Number:
        if (number->value >= std::numeric_limits<int>::min() &&
            number->value <= std::numeric_limits<int>::max()) {
            return static_cast<int>(number->value);
        }
        break;
    case ProfileNumber::Kind::OutOfRange:
        break;
    }
    return defaultValue; // never wrapped
}

std::optional<ProfileNumber> IniFile::GetNumber(std::string_view section,
                                                std::string_view key) const {
    const Section* s = FindSection(section);
    const Line* line = s == nullptr ? nullptr : FindKey(*s, key);
    if (line == nullptr) {
        return std::nullopt;
    }
    return ReadProfileNumber(line->value);
}

void IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
    // Key and section are cut at their first line break and trimmed, while the value is only cut.
    // None of them can add lines to the file, and Quote preserves the value's edge spaces on save.
    const std::string_view k = Trim(FirstLine(key));
    const std::string_view v = FirstLine(value);
    section = Trim(FirstLine(section));
    Section* s = FindSection(section);
    // A missing section goes at the end, with a header built from the cleaned name.
    if (s == nullptr) {
        Section made;
        made.name = std::string(section);
        made.header = "[" + made.name + "]";
        AddSection(std::move(made));
        s = &sections_.back();
    }
    if (const auto it = s->keys.find(k); it != s->keys.end()) {
        Line& line = s->lines[it->second];
        // An unchanged value leaves raw alone, so the line keeps its exact formatting.
        if (line.value != v) {
            line.value = std::string(v);
            line.raw.clear(); // rewritten as key=value
        }
        return;
    }
    Line line;
    line.isEntry = true;
    line.key = std::string(k);
    line.value = std::string(v);
    // After the section's last entry or comment, so trailing blank lines stay between sections.
    std::size_t at = s->lines.size();
    // With lines a=1, "", "" the loop stops at 1, so the new key follows a=1 and both blank lines
    // still end the section. A comment stops the loop too.
    while (at > 0 && !s->lines[at - 1].isEntry && Trim(s->lines[at - 1].raw).empty()) {
        --at;
    }
    AddLine(*s, std::move(line), at);
}

void IniFile::SetInt(std::string_view section, std::string_view key, int value) {
    Set(section, key, std::to_string(value));
}

bool IniFile::DeleteKey(std::string_view section, std::string_view key) {
    Section* s = FindSection(section);
    if (s == nullptr) {
        return false;
    }
    const auto it = s->keys.find(key);
    if (it == s->keys.end()) {
        return false;
    }
    // The line stays as a removed one, so the positions of the others stay valid.
    Line& line = s->lines[it->second];
    // A cleared Line is no longer an entry and has empty raw text, so Keys skips it and Serialize
    // writes nothing for it.
    line = Line{};
    line.removed = true;
    s->keys.erase(it);
    --s->entries;
    // A later entry of the same name (a file may repeat one) now answers for it.
    for (std::size_t i = 0; s->repeated && i < s->lines.size(); ++i) {
        const Line& other = s->lines[i];
        if (other.isEntry && SameName(other.key, key)) {
            s->keys.emplace(other.key, i);
            break;
        }
    }
    return true;
}

bool IniFile::DeleteSection(std::string_view section) {
    const auto found = sectionIndex_.find(section);
    if (found == sectionIndex_.end()) {
        return false;
    }
    // Only the first section of the name is erased. Erasing shifts the later ones, so the whole
    // index is rebuilt, and a repeated name then points at its next copy.
    sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(found->second));
    sectionIndex_.clear();
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        sectionIndex_.emplace(sections_[i].name, i);
    }
    return true;
}

std::vector<std::string> IniFile::Sections() const {
    std::vector<std::string> names;
    for (const Section& section : sections_) {
        names.push_back(section.name);
    }
    return names;
}

std::size_t IniFile::KeyCount(std::string_view section) const {
    const Section* s = FindSection(section);
    // Counts entry lines, repeats included, which is the same number of names Keys lists.
    return s == nullptr ? 0 : s->entries;
}

std::vector<std::string> IniFile::Keys(std::string_view section) const {
    std::vector<std::string> keys;
    if (const Section* s = FindSection(section)) {
        for (const Line& line : s->lines) {
            if (line.isEntry) {
                keys.push_back(line.key);
            }
        }
    }
    return keys;
}

} // namespace platform
