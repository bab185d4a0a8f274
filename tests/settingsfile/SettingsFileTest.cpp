#include "settingsfile/SettingsFile.h"

#include "platform/Ini.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using config::PortRecord;
using settingsfile::PortList;
using settingsfile::SettingsSummary;

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "adm_test.XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    fs::path operator/(const char* name) const { return path_ / name; }

private:
    fs::path path_;
};

std::string Slurp(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// "key=value" lines of one section, in order.
std::vector<std::string> KeysOf(const std::string& text, const std::string& section) {
    platform::IniFile ini;
    ini.Parse(text);
    return ini.Keys(section);
}

config::ModelTable Table() {
    config::ModelTable table;
    table.Parse("[QS7608]\nUDPDestinations=2\n[QS7616]\n");
    return table;
}

SettingsSummary Summary(const char* model, int ports) {
    SettingsSummary s;
    platform::SetFieldText(s.modelName, model);
    s.ipAddress = platform::MakeIpv4(10, 77, 16, 5);
    s.netmask = platform::MakeIpv4(255, 255, 240, 0);
    s.gateway = platform::MakeIpv4(10, 77, 0, 254);
    platform::SetFieldText(s.snmpName, "press-1");
    platform::SetFieldText(s.snmpLocation, "hall 3");
    platform::SetFieldText(s.snmpContact, "ops");
    s.portCount = static_cast<std::uint8_t>(ports);
    return s;
}

PortRecord Serial(std::uint8_t mode) {
    PortRecord r;
    r.SetAlias("line");
    r.interfaceType = 2;
    r.baudRate = 115200;
    r.dataBits = 8;
    r.parity = 3;
    r.stopBits = 1;
    r.flowControl = 2;
    r.linkMode = mode;
    r.virtualCom = mode == config::kUdp ? 2 : 1;
    return r;
}

TEST(SettingsFile, PlainLayoutRoundTripsEveryMode) {
    TempDir dir;
    PortList ports;
    PortRecord server = Serial(1);
    server.modePort = 4001;
    server.filterFlag = 1;
    server.modeAddress = platform::MakeIpv4(10, 0, 0, 9);
    server.snDelimiterType = 3;
    server.snDelimiterValue = 0x0D0A;
    server.keepSerialBuffer = 1;
    PortRecord client = Serial(2);
    client.modeAddress = platform::MakeIpv4(10, 0, 0, 7);
    client.modePort = 5000;
    client.snDelimiterType = 1;
    client.snDelimiterValue = 300;
    client.keepSerialBuffer = 2;
    PortRecord udp = Serial(3);
    udp.udpLocalPort = 4003;
    udp.modeAddress = platform::MakeIpv4(10, 0, 0, 8);
    udp.modePort = 6000;
    udp.newDelimiter = 1;
    udp.sn = {config::kMaskTimer | config::kMaskChars | config::kMaskMaxBytes,
              0x8000 | 20,
              1,
              {0x0D, 0},
              0,
              512};
    udp.keepSerialBuffer = 2;
    PortRecord lans = Serial(4);
    lans.snDelimiterType = 4;
    lans.keepSerialBuffer = 1;
    ports = {server, client, udp, lans};

    const auto file = dir / "SD1104.adm";
    ASSERT_TRUE(settingsfile::WriteSettingsFile(file, Summary("SD1104", 4), ports, config::kNormal,
                                                Table()));
    const std::string text = Slurp(file);
    EXPECT_EQ(KeysOf(text, "Information"),
              (std::vector<std::string>{"Model", "IP", "Netmask", "Gateway", "Ports", "SNMP_Name",
                                        "SNMP_Contact", "SNMP_Location"}));
    EXPECT_EQ(KeysOf(text, "COM1Setting"),
              (std::vector<std::string>{"AliasName", "Type", "Baudrate", "datasize", "Parity",
                                        "Stopbits", "FlowControl", "Delimitertype(SerialNetwork)",
                                        "Characters(SN)", "KeepSerialBuffer", "LinkMode",
                                        "LocalPort", "FilterIP", "FilterIPAddress", "VirtualCOM"}));
    EXPECT_EQ(KeysOf(text, "COM3Setting"),
              (std::vector<std::string>{
                  "AliasName", "Type", "Baudrate", "datasize", "Parity", "Stopbits", "FlowControl",
                  "NewTypeDelimiter", "Delimitertype(SerialNetwork)", "Timer(SN)",
                  "Len(Characters(SN))", "Characters(SN)", "MaxByte(SN)", "KeepSerialBuffer",
                  "LinkMode", "LocalPort", "DestinationIP", "DestinationPort"}));
    // Link mode 4 ends the section at LinkMode.
    EXPECT_EQ(KeysOf(text, "COM4Setting").back(), "LinkMode");
    EXPECT_NE(text.find("IP=10.77.16.5\n"), std::string::npos);
    EXPECT_NE(text.find("Characters(SN)=0x0d0a\n"), std::string::npos);
    EXPECT_NE(text.find("Timer(SN)=32788\n"), std::string::npos);

    const auto back = settingsfile::ReadSettingsFile(file, config::kNormal, Table());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->summary, Summary("SD1104", 4));
    ASSERT_EQ(back->ports.size(), 4u);
    EXPECT_EQ(back->ports[0], server);
    EXPECT_EQ(back->ports[1], client);
    EXPECT_EQ(back->ports[2], udp);
    PortRecord lansBack = lans;
    lansBack.virtualCom = 0; // other link modes read nothing after LinkMode
    EXPECT_EQ(back->ports[3], lansBack);
}

PortRecord QsPort(std::uint8_t mode, int groups) {
    PortRecord r = Serial(mode);
    r.SetAlias("");
    r.keepSerialBuffer = 2;
    r.snDelimiterType = 2;
    r.snDelimiterValue = 0x0D00;
    r.nsDelimiterType = 4;
    switch (mode) {
    case 1:
        config::BlockPut16(r, config::block::kServerLocalPort, 4001);
        config::BlockPut32(r, config::block::kServerMaxConnections, 3);
        r.modeBlockLength = 11;
        break;
    case 2:
        config::BlockPutAddress(r, config::block::kClientAddress, platform::MakeIpv4(10, 1, 2, 3));
        config::BlockPut16(r, config::block::kClientPort, 4100);
        r.modeBlock[config::block::kClientSecondFlag] = 1;
        config::BlockPutAddress(r, config::block::kClientSecondAddress,
                                platform::MakeIpv4(10, 1, 2, 4));
        config::BlockPut16(r, config::block::kClientSecondPort, 4101);
        r.modeBlockLength = 13;
        break;
    default:
        config::BlockPut16(r, config::block::kUdpLocalPort, 4003);
        for (int g = 1; g <= groups; ++g) {
            const std::size_t at = config::block::UdpGroup(g);
            r.modeBlock[at] = g == 1 ? 1 : 0;
            config::BlockPut16(r, at + config::block::kGroupPort,
                               static_cast<std::uint16_t>(5000 + g));
            config::BlockPutAddress(r, at + config::block::kGroupFrom,
                                    platform::MakeIpv4(10, 0, static_cast<std::uint8_t>(g), 1));
            config::BlockPutAddress(r, at + config::block::kGroupTo,
                                    platform::MakeIpv4(10, 0, static_cast<std::uint8_t>(g), 9));
        }
        r.modeBlockLength = static_cast<std::uint32_t>(config::block::UdpLength(groups));
        break;
    }
    return r;
}

TEST(SettingsFile, QsLayoutRoundTripsWithGroupsFromTheTable) {
    TempDir dir;
    struct Case {
        const char* model;
        int groups;
    };
    for (const Case& c : {Case{"QS7616", 4}, Case{"QS7608", 2}}) {
        PortRecord newForm = QsPort(2, c.groups);
        newForm.newDelimiter = 1; // the file carries only the new form then
        newForm.snDelimiterType = 0;
        newForm.snDelimiterValue = 0;
        newForm.nsDelimiterType = 0;
        newForm.sn = {config::kMaskChars, 0, 2, {0x0D, 0x0A}, 0, 0};
        newForm.ns = {config::kMaskTimer, 50, 0, {0, 0}, 0, 0};
        const PortList ports{QsPort(1, c.groups), newForm, QsPort(3, c.groups)};
        const auto file = dir / "qs.adm";
        ASSERT_TRUE(settingsfile::WriteSettingsFile(file, Summary(c.model, 3), ports,
                                                    config::kQsNormal, Table()));
        const std::string text = Slurp(file);
        const auto udpKeys = KeysOf(text, "COM3Setting");
        EXPECT_EQ(std::count_if(udpKeys.begin(), udpKeys.end(),
                                [](const std::string& k) {
                                    return k.find("Destination") != std::string::npos;
                                }),
                  4 * c.groups)
            << c.model;
        EXPECT_EQ(
            KeysOf(text, "COM1Setting"),
            (std::vector<std::string>{"AliasName", "Type", "Baudrate", "datasize", "Parity",
                                      "Stopbits", "FlowControl", "Delimitertype(SerialNetwork)",
                                      "Characters(SN)", "Delimitertype(NetworkSerial)", "LinkMode",
                                      "LocalPort", "FilterIP", "MaxConnection", "VirtualCOM"}));
        EXPECT_NE(text.find("Characters(SN)=0x0d\n"), std::string::npos);

        const auto back = settingsfile::ReadSettingsFile(file, config::kQsNormal, Table());
        ASSERT_TRUE(back.has_value());
        ASSERT_EQ(back->ports.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(back->ports[i], *ports[i]) << c.model << " port " << i + 1;
        }
        EXPECT_EQ(back->ports[0].modeBlockLength, 11u) << "filter off: still 11 bytes";
        EXPECT_EQ(back->ports[2].modeBlockLength, 2u + 11u * static_cast<unsigned>(c.groups));
    }
}

TEST(SettingsFile, ReaderRules) {
    const config::ModelTable table = Table();
    struct Case {
        const char* what;
        std::string text;
        bool loads;
    };
    const Case cases[] = {
        {"17 ports", "[Information]\nModel=QS7616\nPorts=17\n", false},
        {"negative ports", "[Information]\nPorts=-1\n", false},
        {"no ports key", "[Information]\nModel=QS7616\n", true},
        {"0 ports", "[Information]\nPorts=0\n[COM1Setting]\nType=1\n", true},
    };
    for (const Case& c : cases) {
        const auto data = settingsfile::ParseSettingsText(c.text, config::kQsNormal, table);
        EXPECT_EQ(data.has_value(), c.loads) << c.what;
        if (data) {
            EXPECT_TRUE(data->ports.empty()) << c.what;
        }
    }

    // Absent and malformed values, over-long texts, the delimiter text forms.
    const std::string text = "[Information]\n"
                             "Model=ABCDEFGHIJKLMNOPQRSTUVWXYZ\n"
                             "IP=10.1.2\nNetmask=300.0.0.0\n"
                             "SNMP_Name=0123456789abcdefXYZ\n"
                             "Ports=3\n"
                             "[COM1Setting]\nAliasName=LongAliasName\nNewTypeDelimiter=1\n"
                             "Delimitertype(SerialNetwork)=2\nLen(Characters(SN))=2\n"
                             "Characters(SN)=0x0d0a \nDelimitertype(NetworkSerial)=2\n"
                             "Len(Characters(NS))=1\nCharacters(NS)=0x0d \nLinkMode=1\n"
                             "[COM2Setting]\nDelimitertype(SerialNetwork)=3\n"
                             "Characters(SN)=0x0d0a\nDelimitertype(NetworkSerial)=2\n"
                             "Characters(NS)=0xzz\nLinkMode=3\nVirtualCOM=1\n"
                             "[COM3Setting]\nDelimitertype(SerialNetwork)=2\n"
                             "Characters(SN)=0x0d0a0\nLinkMode=2\n";
    const auto data = settingsfile::ParseSettingsText(text, config::kQsNormal, table);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(platform::FieldText(data->summary.modelName), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(platform::FieldText(data->summary.snmpName), "0123456789abcdef");
    EXPECT_EQ(data->summary.ipAddress, 0u);
    EXPECT_EQ(data->summary.netmask, 0u);
    const PortRecord& p1 = data->ports[0];
    EXPECT_EQ(p1.Alias(), "LongAl");
    EXPECT_EQ(p1.newDelimiter, 1);
    EXPECT_EQ(p1.sn.charCount, 2);
    EXPECT_EQ(p1.sn.chars[0], 0x0D);
    EXPECT_EQ(p1.sn.chars[1], 0x0A);
    EXPECT_EQ(p1.ns.charCount, 1);
    EXPECT_EQ(p1.ns.chars[0], 0x0D);
    EXPECT_EQ(p1.keepSerialBuffer, 2) << "QS layout keeps the serial buffer disabled";
    EXPECT_EQ(p1.virtualCom, 2) << "VirtualCOM absent: disabled";
    EXPECT_EQ(p1.modeBlockLength, 11u);
    const PortRecord& p2 = data->ports[1];
    EXPECT_EQ(p2.snDelimiterType, 3);
    EXPECT_EQ(p2.snDelimiterValue, 0x0D0A) << "first pair is the first (type-2) character";
    EXPECT_EQ(p2.nsDelimiterValue, 0) << "not hexadecimal: 0";
    EXPECT_EQ(p2.virtualCom, 2) << "UDP never reads VirtualCOM";
    EXPECT_EQ(p2.modeBlockLength, 2u + 11u * 4u) << "no UDPDestinations: 4 groups";
    // One character written with too many digits gives 0.
    EXPECT_EQ(data->ports[2].snDelimiterValue, 0);
}

TEST(SettingsFile, WriterRefusesMissingPortsAndUnwritablePaths) {
    TempDir dir;
    const auto file = dir / "x.adm";
    PortList two{Serial(1), std::nullopt};
    EXPECT_FALSE(
        settingsfile::WriteSettingsFile(file, Summary("SD1102", 2), two, config::kNormal, Table()));
    EXPECT_FALSE(fs::exists(file));
    PortList one{Serial(1)};
    EXPECT_FALSE(
        settingsfile::WriteSettingsFile(file, Summary("SD1102", 2), one, config::kNormal, Table()));
    EXPECT_FALSE(settingsfile::WriteSettingsFile(dir / "no/such/folder.adm", Summary("SD1101", 1),
                                                 one, config::kNormal, Table()));
    // A port whose new-type flag is 0 writes no NewTypeDelimiter key.
    ASSERT_TRUE(
        settingsfile::WriteSettingsFile(file, Summary("SD1101", 1), one, config::kNormal, Table()));
    EXPECT_EQ(Slurp(file).find("NewTypeDelimiter"), std::string::npos);
    // An existing file is replaced as a whole.
    ASSERT_TRUE(
        settingsfile::WriteSettingsFile(file, Summary("SD1101", 0), {}, config::kNormal, Table()));
    EXPECT_EQ(Slurp(file).find("COM1Setting"), std::string::npos);
    EXPECT_FALSE(settingsfile::ReadSettingsFile(dir / "absent.adm", config::kNormal, Table()));
}

TEST(SettingsFile, CharacterDecoding) {
    struct Case {
        const char* value;
        int count;
        std::uint8_t first, second;
    };
    const Case cases[] = {
        {"0x0d ", 1, 0x0D, 0},     {"0x0d0a ", 2, 0x0D, 0x0A},
        {"0x0d0a", 2, 0x0D, 0x0A}, {"  0xd ", 1, 0x0D, 0},
        {"0x", 1, 0, 0},           {"0x0d0", 2, 0x0D, 0x00},
        {"0xff7", 2, 0xFF, 0x07},  {"0x123", 1, 0, 0},
        {"XY41", 1, 0x41, 0},
    };
    for (const Case& c : cases) {
        const auto d = settingsfile::DecodeCharacters(c.value, c.count);
        EXPECT_EQ(d.first, c.first) << c.value;
        EXPECT_EQ(d.second, c.second) << c.value;
    }
}

} // namespace
