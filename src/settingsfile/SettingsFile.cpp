#include "settingsfile/SettingsFile.h"

#include "platform/Ini.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace settingsfile {
namespace {

using config::PortRecord;
namespace block = config::block;

constexpr char kInformation[] = "Information";
constexpr std::size_t kMaxTextLength = 254;

std::string SectionOf(int port) {
    char name[32];
    std::snprintf(name, sizeof name, "COM%dSetting", port);
    return name;
}

std::string Hex1(unsigned a) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%.2hx", static_cast<unsigned short>(a));
    return text;
}

std::string Hex2(unsigned a, unsigned b) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%.2hx%.2hx", static_cast<unsigned short>(a),
                  static_cast<unsigned short>(b));
    return text;
}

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
constexpr SideKeys kSn{"Delimitertype(SerialNetwork)", "Timer(SN)", "Len(Characters(SN))",
                       "Characters(SN)", "MaxByte(SN)"};
constexpr SideKeys kNs{"Delimitertype(NetworkSerial)", "Timer(NS)", "Len(Characters(NS))",
                       "Characters(NS)", "MaxByte(NS)"};

// The mode values of links 1..3, whichever form the record holds them in.
struct ModeValues {
    std::uint16_t localPort = 0;
    std::uint8_t filterFlag = 0;
    platform::Ipv4 filterAddress = 0;
    std::uint32_t maxConnections = 0;
    platform::Ipv4 destination = 0;
    std::uint16_t destinationPort = 0;
    std::uint8_t second = 0;
    platform::Ipv4 secondAddress = 0;
    std::uint16_t secondPort = 0;
};

ModeValues ValuesOf(const PortRecord& r) {
    ModeValues v;
    if (r.modeBlockLength == 0) {
        switch (r.linkMode) {
        case config::kTcpServer:
            v.localPort = r.modePort;
            v.filterFlag = r.filterFlag;
            v.filterAddress = r.modeAddress;
            break;
        case config::kTcpClient:
            v.destination = r.modeAddress;
            v.destinationPort = r.modePort;
            break;
        case config::kUdp:
            v.localPort = r.udpLocalPort;
            v.destination = r.modeAddress;
            v.destinationPort = r.modePort;
            break;
        default:
            break;
        }
        return v;
    }
    switch (r.linkMode) {
    case config::kTcpServer:
        v.localPort = config::BlockGet16(r, block::kServerLocalPort);
        v.filterFlag = r.modeBlock[block::kServerFilterFlag];
        v.filterAddress = config::BlockGetAddress(r, block::kServerFilterAddress);
        v.maxConnections = config::BlockGet32(r, block::kServerMaxConnections);
        break;
    case config::kTcpClient:
        v.destination = config::BlockGetAddress(r, block::kClientAddress);
        v.destinationPort = config::BlockGet16(r, block::kClientPort);
        v.second = r.modeBlock[block::kClientSecondFlag];
        v.secondAddress = config::BlockGetAddress(r, block::kClientSecondAddress);
        v.secondPort = config::BlockGet16(r, block::kClientSecondPort);
        break;
    case config::kUdp:
        v.localPort = config::BlockGet16(r, block::kUdpLocalPort);
        // The plain layout's one destination is the first group's.
        v.destination = config::BlockGetAddress(r, block::UdpGroup(1) + block::kGroupFrom);
        v.destinationPort = config::BlockGet16(r, block::UdpGroup(1) + block::kGroupPort);
        break;
    default:
        break;
    }
    return v;
}

class Writer {
public:
    explicit Writer(platform::IniFile& ini) : ini_(ini) {}

    void Section(std::string name) { section_ = std::move(name); }
    void Text(const char* key, std::string_view value) { ini_.Set(section_, key, value); }
    void Int(const char* key, long long value) { ini_.Set(section_, key, std::to_string(value)); }
    void Address(const char* key, platform::Ipv4 a) { Text(key, platform::FormatIpv4(a)); }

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

void WritePort(Writer& w, const PortRecord& r, bool qs, int groups) {
    w.Text("AliasName", r.Alias());
    w.Int("Type", r.interfaceType);
    w.Int("Baudrate", r.baudRate);
    w.Int("datasize", r.dataBits);
    w.Int("Parity", r.parity);
    w.Int("Stopbits", r.stopBits);
    w.Int("FlowControl", r.flowControl);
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
    w.Int("LinkMode", r.linkMode);
    if (r.linkMode < config::kTcpServer || r.linkMode > config::kUdp) {
        return;
    }
    const ModeValues v = ValuesOf(r);
    switch (r.linkMode) {
    case config::kTcpServer:
        w.Int("LocalPort", v.localPort);
        w.Int("FilterIP", v.filterFlag);
        if (v.filterFlag != 0) {
            w.Address("FilterIPAddress", v.filterAddress);
        }
        if (qs) {
            w.Int("MaxConnection", v.maxConnections);
        }
        break;
    case config::kTcpClient:
        w.Address("DestinationIP", v.destination);
        w.Int("DestinationPort", v.destinationPort);
        if (qs) {
            w.Int("EnableDestination2", v.second);
            if (v.second != 0) {
                w.Address("DestinationIP2", v.secondAddress);
                w.Int("DestinationPort2", v.secondPort);
            }
        }
        break;
    default:
        w.Int("LocalPort", v.localPort);
        if (!qs) {
            w.Address("DestinationIP", v.destination);
            w.Int("DestinationPort", v.destinationPort);
            break;
        }
        for (int g = 1; g <= groups; ++g) {
            const std::size_t at = block::UdpGroup(g);
            w.Int(Numbered("EnableDestination%d", g).c_str(),
                  r.modeBlock[at + block::kGroupEnable]);
            w.Int(Numbered("DestinationPort%d", g).c_str(),
                  config::BlockGet16(r, at + block::kGroupPort));
            w.Address(Numbered("DestinationIPFrom%d", g).c_str(),
                      config::BlockGetAddress(r, at + block::kGroupFrom));
            w.Address(Numbered("DestinationIPTo%d", g).c_str(),
                      config::BlockGetAddress(r, at + block::kGroupTo));
        }
        break;
    }
    if (r.linkMode == config::kTcpServer || r.linkMode == config::kTcpClient) {
        w.Int("VirtualCOM", r.virtualCom);
    }
}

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
    int Int(const char* key, int defaultValue = 0) const {
        return ini_.GetInt(section_, key, defaultValue);
    }
    platform::Ipv4 Address(const char* key) const {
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

    void NewSide(const SideKeys& k, config::NewDelimiter& d) const {
        d.mask = static_cast<std::uint16_t>(Int(k.type));
        if ((d.mask & config::kMaskTimer) != 0) {
            d.timer = static_cast<std::uint16_t>(Int(k.timer));
        }
        if ((d.mask & config::kMaskChars) != 0) {
            d.charCount = static_cast<std::uint8_t>(Int(k.count));
            if (d.charCount == 1 || d.charCount == 2) {
                const DecodedChars c = DecodeCharacters(Text(k.chars), d.charCount);
                d.chars = {c.first, c.second};
            }
        }
        if ((d.mask & config::kMaskMaxBytes) != 0) {
            d.maxBytes = static_cast<std::uint16_t>(Int(k.max));
        }
    }

    void OldSide(const SideKeys& k, std::uint8_t& type, std::uint16_t& value) const {
        type = static_cast<std::uint8_t>(Int(k.type));
        if (type == config::kDelimiterTimer) {
            value = static_cast<std::uint16_t>(Int(k.timer));
        } else if (type == config::kDelimiterOneChar || type == config::kDelimiterTwoChars) {
            const DecodedChars c =
                DecodeCharacters(Text(k.chars), type == config::kDelimiterOneChar ? 1 : 2);
            value = static_cast<std::uint16_t>(c.first << 8 | c.second);
        }
    }

private:
    const platform::IniFile& ini_;
    std::string section_;
};

void ReadPort(const Reader& in, PortRecord& r, bool qs, int groups) {
    r.SetAlias(in.Text("AliasName"));
    r.interfaceType = static_cast<std::uint8_t>(in.Int("Type"));
    r.baudRate = static_cast<std::uint32_t>(in.Int("Baudrate"));
    r.dataBits = static_cast<std::uint8_t>(in.Int("datasize"));
    r.parity = static_cast<std::uint8_t>(in.Int("Parity"));
    r.stopBits = static_cast<std::uint8_t>(in.Int("Stopbits"));
    r.flowControl = static_cast<std::uint8_t>(in.Int("FlowControl"));
    r.newDelimiter = static_cast<std::uint8_t>(in.Int("NewTypeDelimiter"));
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
    r.keepSerialBuffer =
        qs ? config::kDisabled : static_cast<std::uint8_t>(in.Int("KeepSerialBuffer"));
    r.linkMode = static_cast<std::uint8_t>(in.Int("LinkMode"));
    const auto port16 = [&](const char* key) { return static_cast<std::uint16_t>(in.Int(key)); };
    switch (r.linkMode) {
    case config::kTcpServer: {
        const std::uint16_t local = port16("LocalPort");
        const std::uint8_t filter = static_cast<std::uint8_t>(in.Int("FilterIP"));
        const platform::Ipv4 address = filter != 0 ? in.Address("FilterIPAddress") : 0;
        if (qs) {
            config::BlockPut16(r, block::kServerLocalPort, local);
            r.modeBlock[block::kServerFilterFlag] = filter;
            config::BlockPutAddress(r, block::kServerFilterAddress, address);
            config::BlockPut32(r, block::kServerMaxConnections,
                               static_cast<std::uint32_t>(in.Int("MaxConnection")));
            r.modeBlockLength = block::kServerLength;
        } else {
            r.modePort = local;
            r.filterFlag = filter;
            r.modeAddress = address;
        }
        break;
    }
    case config::kTcpClient:
        if (qs) {
            config::BlockPutAddress(r, block::kClientAddress, in.Address("DestinationIP"));
            config::BlockPut16(r, block::kClientPort, port16("DestinationPort"));
            const std::uint8_t second = static_cast<std::uint8_t>(in.Int("EnableDestination2"));
            r.modeBlock[block::kClientSecondFlag] = second;
            if (second != 0) {
                config::BlockPutAddress(r, block::kClientSecondAddress,
                                        in.Address("DestinationIP2"));
                config::BlockPut16(r, block::kClientSecondPort, port16("DestinationPort2"));
            }
            r.modeBlockLength = block::kClientLength;
        } else {
            r.modeAddress = in.Address("DestinationIP");
            r.modePort = port16("DestinationPort");
        }
        break;
    case config::kUdp:
        if (qs) {
            config::BlockPut16(r, block::kUdpLocalPort, port16("LocalPort"));
            for (int g = 1; g <= groups; ++g) {
                const std::size_t at = block::UdpGroup(g);
                r.modeBlock[at + block::kGroupEnable] =
                    static_cast<std::uint8_t>(in.Int(Numbered("EnableDestination%d", g).c_str()));
                config::BlockPut16(r, at + block::kGroupPort,
                                   port16(Numbered("DestinationPort%d", g).c_str()));
                config::BlockPutAddress(r, at + block::kGroupFrom,
                                        in.Address(Numbered("DestinationIPFrom%d", g).c_str()));
                config::BlockPutAddress(r, at + block::kGroupTo,
                                        in.Address(Numbered("DestinationIPTo%d", g).c_str()));
            }
            r.modeBlockLength = static_cast<std::uint32_t>(block::UdpLength(groups));
        } else {
            r.udpLocalPort = port16("LocalPort");
            r.modeAddress = in.Address("DestinationIP");
            r.modePort = port16("DestinationPort");
        }
        break;
    default:
        return;
    }
    r.virtualCom = r.linkMode == config::kUdp ? config::kDisabled
                                              : static_cast<std::uint8_t>(in.Int("VirtualCOM", 2));
}

// One or two hexadecimal digits; anything else gives 0.
std::uint8_t HexPiece(std::string_view piece) {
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

DecodedChars DecodeCharacters(std::string_view value, int count) {
    value = Reader::Trim(value);
    DecodedChars out;
    const std::string_view rest = value.size() > 2 ? value.substr(2) : std::string_view();
    if (count == 1) {
        out.first = HexPiece(rest);
    } else if (count == 2) {
        out.first = HexPiece(rest.substr(0, std::min<std::size_t>(2, rest.size())));
        out.second = HexPiece(rest.size() > 2 ? rest.substr(2) : std::string_view());
    }
    return out;
}

int FileUdpGroups(const config::ModelTable& table, std::string_view model) {
    const int n = table.UdpDestinations(model, config::kFileUdpGroups);
    return std::clamp(n, 0, config::kMaxUdpGroups);
}

bool WriteSettingsFile(const std::filesystem::path& path, const SettingsSummary& summary,
                       const PortList& ports, std::string_view category,
                       const config::ModelTable& table) {
    if (summary.portCount > config::kMaxPorts) {
        return false;
    }
    for (int i = 0; i < summary.portCount; ++i) {
        if (static_cast<std::size_t>(i) >= ports.size() || !ports[static_cast<std::size_t>(i)]) {
            return false;
        }
    }
    const bool qs = config::IsQs(category);
    const int groups = FileUdpGroups(table, platform::FieldText(summary.modelName));

    platform::IniFile ini;
    Writer w(ini);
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
    return ini.Save(path);
}

std::optional<SettingsFileData> ParseSettingsText(std::string_view text, std::string_view category,
                                                  const config::ModelTable& table) {
    platform::IniFile ini;
    ini.Parse(text);
    Reader in(ini);
    in.Section(kInformation);
    SettingsFileData data;
    SettingsSummary& s = data.summary;
    platform::SetFieldText(s.modelName, in.Text("Model"));
    s.ipAddress = in.Address("IP");
    s.netmask = in.Address("Netmask");
    s.gateway = in.Address("Gateway");
    const int ports = in.Int("Ports");
    if (ports < 0 || ports > config::kMaxPorts) {
        return std::nullopt;
    }
    s.portCount = static_cast<std::uint8_t>(ports);
    platform::SetFieldText(s.snmpName, in.Text("SNMP_Name"));
    platform::SetFieldText(s.snmpContact, in.Text("SNMP_Contact"));
    platform::SetFieldText(s.snmpLocation, in.Text("SNMP_Location"));

    const bool qs = config::IsQs(category);
    const int groups = FileUdpGroups(table, platform::FieldText(s.modelName));
    data.ports.resize(static_cast<std::size_t>(ports));
    for (int i = 1; i <= ports; ++i) {
        in.Section(SectionOf(i));
        ReadPort(in, data.ports[static_cast<std::size_t>(i - 1)], qs, groups);
    }
    return data;
}

std::optional<SettingsFileData> ReadSettingsFile(const std::filesystem::path& path,
                                                 std::string_view category,
                                                 const config::ModelTable& table) {
    platform::IniFile ini;
    if (!ini.Load(path)) {
        return std::nullopt;
    }
    return ParseSettingsText(ini.Serialize(), category, table);
}

} // namespace settingsfile
