#include "platform/Ini.h"

#include "platform/Files.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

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
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
    }
    return v;
}

// A value as written: quoted when reading it back would otherwise change it (spaces at either
// end, or a pair of matching quotes around it).
std::string Quote(std::string_view v) {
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

std::optional<int> ParseProfileInt(std::string_view text) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    while (!text.empty() && text.front() >= '0' && text.front() <= '9') {
        value = value * 10u + static_cast<std::uint32_t>(text.front() - '0');
        text.remove_prefix(1);
    }
    if (negative) {
        value = 0u - value;
    }
    return static_cast<int>(value);
}

void IniFile::Parse(std::string_view text) {
    leading_.clear();
    sections_.clear();
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!raw.empty() && raw.back() == '\r') {
            raw.remove_suffix(1);
        }
        const std::string_view trimmed = Trim(raw);
        if (!trimmed.empty() && trimmed.front() == '[') {
            const std::size_t close = trimmed.find(']');
            if (close != std::string_view::npos) {
                Section section;
                section.name = std::string(Trim(trimmed.substr(1, close - 1)));
                section.header = std::string(raw);
                sections_.push_back(std::move(section));
                continue;
            }
        }
        Line line;
        line.raw = std::string(raw);
        const bool comment = !trimmed.empty() && (trimmed.front() == ';' || trimmed.front() == '#');
        const std::size_t eq = trimmed.find('=');
        if (!comment && eq != std::string_view::npos && eq > 0) {
            line.isEntry = true;
            line.key = std::string(Trim(trimmed.substr(0, eq)));
            line.value = std::string(Unquote(Trim(trimmed.substr(eq + 1))));
        }
        if (sections_.empty()) {
            leading_.push_back(std::move(line));
        } else {
            sections_.back().lines.push_back(std::move(line));
        }
    }
}

std::string IniFile::Serialize(Values values) const {
    std::string out;
    auto put = [&out, values](const Line& line) {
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
    leading_.clear();
    sections_.clear();
    if (missing != nullptr) {
        *missing = false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (missing != nullptr) {
            std::error_code ec;
            *missing = !std::filesystem::exists(file, ec);
        }
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        return false;
    }
    Parse(text.str());
    return true;
}

bool IniFile::Save(const std::filesystem::path& file, mode_t mode, Values values) const {
    return WriteFileAtomically(file, Serialize(values), mode);
}

IniFile::Section* IniFile::FindSection(std::string_view name) {
    for (Section& section : sections_) {
        if (SameName(section.name, name)) {
            return &section;
        }
    }
    return nullptr;
}

const IniFile::Section* IniFile::FindSection(std::string_view name) const {
    for (const Section& section : sections_) {
        if (SameName(section.name, name)) {
            return &section;
        }
    }
    return nullptr;
}

const IniFile::Line* IniFile::FindKey(const Section& section, std::string_view key) {
    for (const Line& line : section.lines) {
        if (line.isEntry && SameName(line.key, key)) {
            return &line;
        }
    }
    return nullptr;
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
    const std::optional<std::string> value = Get(section, key);
    if (!value) {
        return defaultValue;
    }
    return ParseProfileInt(*value).value_or(0);
}

void IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
    const std::string_view k = Trim(FirstLine(key));
    const std::string_view v = FirstLine(value);
    section = Trim(FirstLine(section));
    Section* s = FindSection(section);
    if (s == nullptr) {
        Section made;
        made.name = std::string(section);
        made.header = "[" + made.name + "]";
        sections_.push_back(std::move(made));
        s = &sections_.back();
    }
    for (Line& line : s->lines) {
        if (line.isEntry && SameName(line.key, k)) {
            if (line.value != v) {
                line.value = std::string(v);
                line.raw.clear(); // rewritten as key=value
            }
            return;
        }
    }
    Line line;
    line.isEntry = true;
    line.key = std::string(k);
    line.value = std::string(v);
    // After the section's last entry, so trailing blank lines and comments stay between sections.
    std::size_t at = 0;
    for (std::size_t i = 0; i < s->lines.size(); ++i) {
        if (s->lines[i].isEntry || !Trim(s->lines[i].raw).empty()) {
            at = i + 1;
        }
    }
    s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

void IniFile::SetInt(std::string_view section, std::string_view key, int value) {
    Set(section, key, std::to_string(value));
}

bool IniFile::DeleteKey(std::string_view section, std::string_view key) {
    Section* s = FindSection(section);
    if (s == nullptr) {
        return false;
    }
    for (auto it = s->lines.begin(); it != s->lines.end(); ++it) {
        if (it->isEntry && SameName(it->key, key)) {
            s->lines.erase(it);
            return true;
        }
    }
    return false;
}

bool IniFile::DeleteSection(std::string_view section) {
    for (auto it = sections_.begin(); it != sections_.end(); ++it) {
        if (SameName(it->name, section)) {
            sections_.erase(it);
            return true;
        }
    }
    return false;
}

std::vector<std::string> IniFile::Sections() const {
    std::vector<std::string> names;
    for (const Section& section : sections_) {
        names.push_back(section.name);
    }
    return names;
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
