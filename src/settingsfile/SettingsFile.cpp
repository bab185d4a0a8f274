/*
 * Writes and reads the .adm settings file as INI text. BuildSettingsIni fills an IniFile through
 * Writer: first [Information], then one COMnSetting section per port through WritePort, where the
 * qs flag and the UDP group count choose which keys appear. ParseSettingsText walks the same
 * sections through Reader and ReadPort. Reader keeps the first out-of-range number as its error,
 * and the parser checks that error after the port count and after each port, so it stops at the
 * first bad section. ReadSettingsFile reads the file under the size limit, then parses its
 * serialized text the same way.
 */
#include "settingsfile/SettingsFile.h"

#include "platform/Ini.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

namespace settingsfile {
namespace {

using config::PortRecord;

constexpr char kInformation[] = "Information";
// Texts are cut to this length before they reach the fixed fields; the field setters cut them
// further.
constexpr std::size_t kMaxTextLength = 254;

std::string SectionOf(int port) {
    char name[32];
    // Port 3 gives "COM3Setting"; 32 bytes hold the name for any int.
    std::snprintf(name, sizeof name, "COM%dSetting", port);
    return name;
}

std::string Hex1(unsigned a) {
    char text[16];
    // At least two lowercase hex digits, e.g. 13 gives "0x0d".
    std::snprintf(text, sizeof text, "0x%.2hx", static_cast<unsigned short>(a));
    return text;
}

std::string Hex2(unsigned a, unsigned b) {
    char text[16];
    // Each byte has at least two digits, so 13 and 10 give "0x0d0a", which DecodeCharacters splits
    // back at the second digit.
    std::snprintf(text, sizeof text, "0x%.2hx%.2hx", static_cast<unsigned short>(a),
                  static_cast<unsigned short>(b));
    return text;
}

// `format` must hold exactly one %d, which is filled with n.
std::string Numbered(const char* format, int n) {
    char text[48];
    std::snprintf(text, sizeof text, format, n);
    return text;
}

// The names of one delimiter side's keys.
struct SideKeys {
    const char* type;
    const char* timer;
    const char* count;
    const char* chars;
    const char* max;
};
// The kSn keys are written in both layouts; the kNs keys only in the QS layout.
constexpr SideKeys kSn{"Delimitertype(SerialNetwork)", "Timer(SN)", "Len(Characters(SN))",
                       "Characters(SN)", "MaxByte(SN)"};
constexpr SideKeys kNs{"Delimitertype(NetworkSerial)", "Timer(NS)", "Len(Characters(NS))",
                       "Characters(NS)", "MaxByte(NS)"};

// Section sets the section that every later key goes into, so it must be called before each
// section's keys.
class Writer {
public:
    explicit Writer(platform::IniFile& ini) : ini_(ini) {}

    void Section(std::string name) { section_ = std::move(name); }
    void Text(const char* key, std::string_view value) { ini_.Set(section_, key, value); }
    void Int(const char* key, long long value) { ini_.Set(section_, key, std::to_string(value)); }
    void Address(const char* key, platform::Ipv4 a) { Text(key, platform::FormatIpv4(a)); }

    // The type key always holds the mask, and each set bit adds its own keys. Characters carry a
    // trailing blank, which DecodeCharacters trims away; a count other than 1 or 2 writes an empty
    // text.
    void NewSide(const SideKeys& k, const config::NewDelimiter& d) {
        Int(k.type, d.mask);
        if ((d.mask & config::kMaskTimer) != 0) {
            Int(k.timer, d.timer);
        }
        if ((d.mask & config::kMaskChars) != 0) {
            Int(k.count, d.charCount);
            if (d.charCount == 1) {
                Text(k.chars, Hex1(d.chars[0]) + " ");
            } else if (d.charCount == 2) {
                Text(k.chars, Hex2(d.chars[0], d.chars[1]) + " ");
            } else {
                Text(k.chars, "");
            }
        }
        if ((d.mask & config::kMaskMaxBytes) != 0) {
            Int(k.max, d.maxBytes);
        }
    }

    // The value packs the first character in its high byte and the second in its low byte: 0x0d0a
    // gives first 0x0d and second 0x0a, which Hex2 writes as "0x0d0a". A timer writes the whole
    // value; any other type writes only the type key.
    void OldSide(const SideKeys& k, std::uint8_t type, std::uint16_t value) {
        Int(k.type, type);
        const unsigned first = value >> 8;
        const unsigned second = value & 0xFF;
        if (type == config::kDelimiterTimer) {
            Int(k.timer, value);
        } else if (type == config::kDelimiterOneChar) {
            Text(k.chars, Hex1(first));
        } else if (type == config::kDelimiterTwoChars || type == config::kDelimiterNone) {
            Text(k.chars, Hex2(first, second));
        }
    }

private:
    platform::IniFile& ini_;
    std::string section_;
};

// The qs flag adds the kNs side, MaxConnection, the second client destination and the UDP groups,
// and it drops KeepSerialBuffer. Only TCP server and client ports reach VirtualCOM.
void WritePort(Writer& w, const PortRecord& r, bool qs, int groups) {
    w.Text("AliasName", r.Alias());
    w.Int("Type", r.interfaceType);
    w.Int("Baudrate", r.baudRate);
    w.Int("datasize", r.dataBits);
    w.Int("Parity", r.parity);
    w.Int("Stopbits", r.stopBits);
    w.Int("FlowControl", r.flowControl);
    // A nonzero NewTypeDelimiter selects the new delimiter form; the old type and value fields are
    // then not written, and in the old form the new fields are not written.
    if (r.newDelimiter != 0) {
        w.Int("NewTypeDelimiter", r.newDelimiter);
        w.NewSide(kSn, r.sn);
        if (qs) {
            w.NewSide(kNs, r.ns);
        }
    } else {
        w.OldSide(kSn, r.snDelimiterType, r.snDelimiterValue);
        if (qs) {
            w.OldSide(kNs, r.nsDelimiterType, r.nsDelimiterValue);
        }
    }
    if (!qs) {
        w.Int("KeepSerialBuffer", r.keepSerialBuffer);
    }
    w.Int("LinkMode", config::ModeCode(r.linkMode));
    if (const auto* m = std::get_if<config::TcpServerMode>(&r.linkMode)) {
        w.Int("LocalPort", m->localPort);
        w.Int("FilterIP", m->filterFlag);
        // The filter address is written only when the filter flag is set; ReadPort reads it under
        // the same condition.
        if (m->filterFlag != 0) {
            w.Address("FilterIPAddress", m->filterAddress);
        }
        if (qs) {
            w.Int("MaxConnection", m->maxConnections);
        }
    } else if (const auto* c = std::get_if<config::TcpClientMode>(&r.linkMode)) {
        w.Address("DestinationIP", c->destination);
        w.Int("DestinationPort", c->destinationPort);
        if (qs) {
            w.Int("EnableDestination2", c->secondEnabled);
            if (c->secondEnabled != 0) {
                w.Address("DestinationIP2", c->secondAddress);
                w.Int("DestinationPort2", c->secondPort);
            }
        }
    } else if (const auto* u = std::get_if<config::UdpMode>(&r.linkMode)) {
        w.Int("LocalPort", u->localPort);
        if (!qs) {
            // The plain layout's one destination is the first group's.
            const config::UdpGroup first = u->groups.empty() ? config::UdpGroup{} : u->groups[0];
            w.Address("DestinationIP", first.from);
            w.Int("DestinationPort", first.port);
            return;
        }
        // Exactly `groups` groups are written: missing ones are filled with defaults and extra
        // ones are dropped. With groups = 4 and two stored, groups 3 and 4 are written as
        // defaults.
        for (int g = 1; g <= groups; ++g) {
            const auto at = static_cast<std::size_t>(g - 1);
            const config::UdpGroup group =
                at < u->groups.size() ? u->groups[at] : config::UdpGroup{};
            w.Int(Numbered("EnableDestination%d", g).c_str(), group.enabled);
            w.Int(Numbered("DestinationPort%d", g).c_str(), group.port);
            w.Address(Numbered("DestinationIPFrom%d", g).c_str(), group.from);
            w.Address(Numbered("DestinationIPTo%d", g).c_str(), group.to);
        }
        return;
    } else {
        return; // other modes end the section
    }
    w.Int("VirtualCOM", r.virtualCom);
}

// Follows Writer key by key. The methods are const because ReadPort takes a const Reader, so
// error_ is mutable to let Bounded record a refusal.
class Reader {
public:
    explicit Reader(const platform::IniFile& ini) : ini_(ini) {}

    void Section(std::string name) { section_ = std::move(name); }
    std::string Text(const char* key) const {
        std::string value = ini_.GetString(section_, key, "");
        if (value.size() > kMaxTextLength) {
            value.resize(kMaxTextLength);
        }
        return value;
    }
    // A number of the file: the default when absent, 0 when it holds no digit; a number outside
    // lo..hi is refused (the first such is kept as the reader's error) and gives the default.
    std::int64_t Bounded(const char* key, std::int64_t lo, std::int64_t hi,
                         std::int64_t defaultValue = 0) const {
        const std::optional<platform::ProfileNumber> number = ini_.GetNumber(section_, key);
        if (!number) {
            return defaultValue;
        }
        // A value without digits reads as 0, not as the default; any other kind that is not a
        // number, or a number outside lo..hi, is refused.
        if (number->kind == platform::ProfileNumber::Kind::NoDigits) {
            return 0;
        }
        if (number->kind == platform::ProfileNumber::Kind::Number && number->value >= lo &&
            number->value <= hi) {
            return number->value;
        }
        // Only the first refusal is kept, e.g. "[Information] Ports=17 is out of range 0..16";
        // later ones still return the default.
        if (!error_) {
            error_ = "[" + section_ + "] " + key + "=" + ini_.GetString(section_, key, "") +
                     " is out of range " + std::to_string(lo) + ".." + std::to_string(hi);
        }
        return defaultValue;
    }
    // A number that must fit T.
    template <typename T = int> T Int(const char* key, T defaultValue = 0) const {
        // The bounds check runs before the cast, so for uint8_t a value of 256 is refused instead
        // of wrapping to 0.
        return static_cast<T>(Bounded(key, std::numeric_limits<T>::min(),
                                      std::numeric_limits<T>::max(), defaultValue));
    }
    const std::optional<std::string>& error() const { return error_; }
    bool HasSection() const { return ini_.HasSection(section_); }
    const std::string& section() const { return section_; }
    platform::Ipv4 Address(const char* key) const {
        // Blanks at the edges are trimmed first; an absent or unparsable address gives 0.
        return platform::ParseIpv4(Trim(Text(key))).value_or(0);
    }

    static std::string_view Trim(std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
            s.remove_prefix(1);
        }
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
            s.remove_suffix(1);
        }
        return s;
    }

    // A field whose mask bit is clear keeps whatever d held before. Characters are decoded only
    // for a count of 1 or 2.
    void NewSide(const SideKeys& k, config::NewDelimiter& d) const {
        d.mask = Int<std::uint16_t>(k.type);
        if ((d.mask & config::kMaskTimer) != 0) {
            d.timer = Int<std::uint16_t>(k.timer);
        }
        if ((d.mask & config::kMaskChars) != 0) {
            d.charCount = Int<std::uint8_t>(k.count);
            if (d.charCount == 1 || d.charCount == 2) {
                const DecodedChars c = DecodeCharacters(Text(k.chars), d.charCount);
                d.chars = {c.first, c.second};
            }
        }
        if ((d.mask & config::kMaskMaxBytes) != 0) {
            d.maxBytes = Int<std::uint16_t>(k.max);
        }
    }

    // For a type other than timer, one character or two characters, `value` keeps what it held
    // before.
    void OldSide(const SideKeys& k, std::uint8_t& type, std::uint16_t& value) const {
        type = Int<std::uint8_t>(k.type);
        if (type == config::kDelimiterTimer) {
            value = Int<std::uint16_t>(k.timer);
        } else if (type == config::kDelimiterOneChar || type == config::kDelimiterTwoChars) {
            const DecodedChars c =
                DecodeCharacters(Text(k.chars), type == config::kDelimiterOneChar ? 1 : 2);
            // The first character goes to the high byte: "0x0d0a" gives 0x0d0a, and one character
            // gives "0x0d" as 0x0d00, since second stays 0.
            value = static_cast<std::uint16_t>(c.first << 8 | c.second);
        }
    }

private:
    const platform::IniFile& ini_;
    std::string section_;
    mutable std::optional<std::string> error_;
};

// MakeLinkMode picks the mode from the LinkMode number, and only that mode's keys are then read.
void ReadPort(const Reader& in, PortRecord& r, bool qs, int groups) {
    r.SetAlias(in.Text("AliasName"));
    r.interfaceType = in.Int<std::uint8_t>("Type");
    r.baudRate = in.Int<std::uint32_t>("Baudrate");
    r.dataBits = in.Int<std::uint8_t>("datasize");
    r.parity = in.Int<std::uint8_t>("Parity");
    r.stopBits = in.Int<std::uint8_t>("Stopbits");
    r.flowControl = in.Int<std::uint8_t>("FlowControl");
    r.newDelimiter = in.Int<std::uint8_t>("NewTypeDelimiter");
    if (r.newDelimiter != 0) {
        in.NewSide(kSn, r.sn);
        if (qs) {
            in.NewSide(kNs, r.ns);
        }
    } else {
        in.OldSide(kSn, r.snDelimiterType, r.snDelimiterValue);
        if (qs) {
            in.OldSide(kNs, r.nsDelimiterType, r.nsDelimiterValue);
        }
    }
    // The QS layout has no KeepSerialBuffer key, so the field is set to disabled instead of being
    // read.
    r.keepSerialBuffer = qs ? config::kDisabled : in.Int<std::uint8_t>("KeepSerialBuffer");
    const auto port16 = [&](const char* key) { return in.Int<std::uint16_t>(key); };
    const auto byte = [&](const char* key) { return in.Int<std::uint8_t>(key); };
    r.linkMode = config::MakeLinkMode(byte("LinkMode"));
    if (auto* m = std::get_if<config::TcpServerMode>(&r.linkMode)) {
        m->localPort = port16("LocalPort");
        m->filterFlag = byte("FilterIP");
        // As in the writer, the address key counts only when the filter flag is set; otherwise the
        // address is 0.
        m->filterAddress = m->filterFlag != 0 ? in.Address("FilterIPAddress") : 0;
        m->maxConnections = qs ? in.Int<std::uint32_t>("MaxConnection") : 0;
    } else if (auto* c = std::get_if<config::TcpClientMode>(&r.linkMode)) {
        c->destination = in.Address("DestinationIP");
        c->destinationPort = port16("DestinationPort");
        // The plain layout has no second destination, so it reads as 0 and its address and port
        // are not read.
        c->secondEnabled = qs ? byte("EnableDestination2") : 0;
        if (c->secondEnabled != 0) {
            c->secondAddress = in.Address("DestinationIP2");
            c->secondPort = port16("DestinationPort2");
        }
    } else if (auto* u = std::get_if<config::UdpMode>(&r.linkMode)) {
        u->localPort = port16("LocalPort");
        if (qs) {
            // One group is appended for each index 1..groups; absent keys read as 0.
            for (int g = 1; g <= groups; ++g) {
                config::UdpGroup group;
                group.enabled = byte(Numbered("EnableDestination%d", g).c_str());
                group.port = port16(Numbered("DestinationPort%d", g).c_str());
                group.from = in.Address(Numbered("DestinationIPFrom%d", g).c_str());
                group.to = in.Address(Numbered("DestinationIPTo%d", g).c_str());
                u->groups.push_back(group);
            }
        } else {
            // The plain layout's single destination becomes one enabled group whose from and to
            // both hold the address; the writer writes back group 0's from and port.
            config::UdpGroup destination;
            destination.enabled = config::kEnabled;
            destination.from = destination.to = in.Address("DestinationIP");
            destination.port = port16("DestinationPort");
            u->groups.push_back(destination);
        }
        // UDP ports have no VirtualCOM key, so the field is set to disabled.
        r.virtualCom = config::kDisabled;
        return;
    } else {
        return; // other modes: nothing more is read
    }
    // An absent VirtualCOM key reads as 2, not 0.
    r.virtualCom = in.Int<std::uint8_t>("VirtualCOM", 2);
}

// One or two hexadecimal digits; anything else gives 0.
std::uint8_t HexPiece(std::string_view piece) {
    // "0d" and "d" both give 13; "0x" gives 0, since 'x' is not a hex digit.
    if (piece.empty() || piece.size() > 2) {
        return 0;
    }
    unsigned value = 0;
    for (char c : piece) {
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return 0;
        }
        value = value * 16 + digit;
    }
    return static_cast<std::uint8_t>(value);
}

} // namespace

// The value is trimmed, which removes the new form's trailing blank. Its first two characters are
// then skipped without being checked. Count 2 splits the rest into two digits and the remainder:
// "0x0d0a " gives 0x0d and 0x0a. Count 1 takes the whole rest, so "0x0d0a" gives 0, and a value of
// two characters or fewer gives 0.
DecodedChars DecodeCharacters(std::string_view value, int count) {
    value = Reader::Trim(value);
    DecodedChars out;
    const std::string_view rest = value.size() > 2 ? value.substr(2) : std::string_view();
    if (count == 1) {
        out.first = HexPiece(rest);
    } else if (count == 2) {
        // With a rest of "0d0", first is 0x0d and second comes from "0", which gives 0.
        out.first = HexPiece(rest.substr(0, std::min<std::size_t>(2, rest.size())));
        out.second = HexPiece(rest.size() > 2 ? rest.substr(2) : std::string_view());
    }
    return out;
}

int FileUdpGroups(const config::ModelTable& table, std::string_view model) {
    const int n = table.UdpDestinations(model, config::kFileUdpGroups);
    // The clamp keeps the group loops of WritePort and ReadPort within 0..kMaxUdpGroups; a
    // negative table value gives no groups.
    return std::clamp(n, 0, config::kMaxUdpGroups);
}

std::optional<platform::IniFile> BuildSettingsIni(const SettingsSummary& summary,
                                                  const PortList& ports, config::Category category,
                                                  const config::ModelTable& table) {
    // The count is checked before any record is indexed.
    if (summary.portCount > config::kMaxPorts) {
        return std::nullopt;
    }
    // Every port 1..portCount needs a record; entries past the count are ignored.
    for (int i = 0; i < summary.portCount; ++i) {
        if (static_cast<std::size_t>(i) >= ports.size() || !ports[static_cast<std::size_t>(i)]) {
            return std::nullopt;
        }
    }
    // The layout comes from the device's category, not from anything in the settings.
    const bool qs = config::IsQs(category);
    const int groups = FileUdpGroups(table, platform::FieldText(summary.modelName));

    platform::IniFile ini;
    Writer w(ini);
    // [Information] is written first, so the port sections follow it.
    w.Section(kInformation);
    w.Text("Model", platform::FieldText(summary.modelName));
    w.Address("IP", summary.ipAddress);
    w.Address("Netmask", summary.netmask);
    w.Address("Gateway", summary.gateway);
    w.Int("Ports", summary.portCount);
    w.Text("SNMP_Name", platform::FieldText(summary.snmpName));
    w.Text("SNMP_Contact", platform::FieldText(summary.snmpContact));
    w.Text("SNMP_Location", platform::FieldText(summary.snmpLocation));
    for (int i = 1; i <= summary.portCount; ++i) {
        w.Section(SectionOf(i));
        WritePort(w, *ports[static_cast<std::size_t>(i - 1)], qs, groups);
    }
    return ini;
}

bool WriteSettingsFile(const std::filesystem::path& path, const SettingsSummary& summary,
                       const PortList& ports, config::Category category,
                       const config::ModelTable& table) {
    // Nothing is saved when the INI cannot be built.
    const auto ini = BuildSettingsIni(summary, ports, category, table);
    if (!ini) {
        return false;
    }
    // Other tools read these files: values go out as they are, edge blanks unquoted.
    return ini->Save(path, 0644, platform::IniFile::Values::Verbatim);
}

platform::Result<SettingsFileData> ParseSettingsText(std::string_view text,
                                                     config::Category category,
                                                     const config::ModelTable& table) {
    platform::IniFile ini;
    ini.Parse(text);
    Reader in(ini);
    in.Section(kInformation);
    // Without [Information], the text is refused before any field is read.
    if (!in.HasSection()) {
        return platform::BadInput("not a settings file: no [Information] section");
    }
    SettingsFileData data;
    SettingsSummary& s = data.summary;
    platform::SetFieldText(s.modelName, in.Text("Model"));
    s.ipAddress = in.Address("IP");
    s.netmask = in.Address("Netmask");
    s.gateway = in.Address("Gateway");
    // Ports has its own 0..kMaxPorts range, and the error is checked at once, so a refused count
    // never sizes data.ports.
    const auto ports = static_cast<int>(in.Bounded("Ports", 0, config::kMaxPorts));
    if (in.error()) {
        return platform::BadInput(*in.error());
    }
    s.portCount = static_cast<std::uint8_t>(ports);
    platform::SetFieldText(s.snmpName, in.Text("SNMP_Name"));
    platform::SetFieldText(s.snmpContact, in.Text("SNMP_Contact"));
    platform::SetFieldText(s.snmpLocation, in.Text("SNMP_Location"));

    const bool qs = config::IsQs(category);
    const int groups = FileUdpGroups(table, platform::FieldText(s.modelName));
    // The records are created up front, and ReadPort fills each one in place.
    data.ports.resize(static_cast<std::size_t>(ports));
    for (int i = 1; i <= ports; ++i) {
        in.Section(SectionOf(i));
        // A missing port section is refused with its name, e.g. "not a settings file of 2 ports:
        // no [COM2Setting] section".
        if (!in.HasSection()) {
            return platform::BadInput("not a settings file of " + std::to_string(ports) +
                                      " ports: no [" + in.section() + "] section");
        }
        ReadPort(in, data.ports[static_cast<std::size_t>(i - 1)], qs, groups);
        // Checked after each port, so reading stops at the first port that holds a refused number.
        if (in.error()) {
            return platform::BadInput(*in.error());
        }
    }
    return data;
}

platform::Result<SettingsFileData> ReadSettingsFile(const std::filesystem::path& path,
                                                    config::Category category,
                                                    const config::ModelTable& table) {
    platform::IniFile ini;
    // The size limit applies when the file is read; on failure its detail is returned as bad
    // input.
    if (const platform::Result<> read = ini.Read(path, kMaxSettingsFileSize); !read) {
        return platform::BadInput(read.failure().detail);
    }
    // Parsing the serialized text runs file input through the same path as ParseSettingsText.
    return ParseSettingsText(ini.Serialize(), category, table);
}

} // namespace settingsfile
