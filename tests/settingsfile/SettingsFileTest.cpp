/*
 * Tests the reader and writer of .adm settings files, INI text with one [Information] section and
 * one [COMnSetting] section per port. Helpers build a fixed summary and port records. Each test
 * writes them with WriteSettingsFile into a private temporary folder, checks key order or the
 * exact bytes, and reads them back with ReadSettingsFile or ParseSettingsText. Category::Normal
 * selects the plain layout and Category::QsNormal the QS layout, whose UDP destination count comes
 * from the ModelTable. Refused input, refused files and delimiter character decoding are checked
 * against exact messages and values.
 */
#include "settingsfile/SettingsFile.h"
#include "config/PortWire.h"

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

// Gives each test its own folder, created on construction and removed with its contents on
// destruction, so files from one test never meet another's.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "adm_test.XXXXXX").string();
        // mkdtemp fills in the trailing XXXXXX of the buffer in place, which is why the pattern is
        // held in a writable string and its data() is passed.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    fs::path operator/(const char* name) const { return path_ / name; }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// Returns the file's full contents, so tests can compare the written bytes exactly or search them
// for a key=value line.
std::string Slurp(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// "key=value" lines of one section, in order.
std::vector<std::string> KeysOf(const std::string& text, const std::string& section) {
    // The tests compare the result with key names in the order the writer emits them, so Keys
    // gives the names of one section in file order.
    platform::IniFile ini;
    ini.Parse(text);
    return ini.Keys(section);
}

// QS7608 declares 2 UDP destinations; QS7616 has a section but no UDPDestinations key, so the
// reader falls back to 4 groups for it.
config::ModelTable Table() {
    config::ModelTable table;
    table.Parse("[QS7608]\nUDPDestinations=2\n[QS7616]\n");
    return table;
}

// Every field gets a fixed value, so a summary written with Summary(m, n) can be compared directly
// with what is read back.
SettingsSummary Summary(const char* model, int ports) {
    SettingsSummary s;
    platform::SetFieldText(s.modelName, model);
    s.ipAddress = platform::MakeIpv4(10, 77, 16, 5);
    s.netmask = platform::MakeIpv4(255, 255, 240, 0);
    s.gateway = platform::MakeIpv4(10, 77, 0, 254);
    platform::SetFieldText(s.snmpName, "press-1");
    platform::SetFieldText(s.snmpLocation, "hall 3");
    platform::SetFieldText(s.snmpContact, "ops");
    // portCount is one byte, so the int argument is narrowed here.
    s.portCount = static_cast<std::uint8_t>(ports);
    return s;
}

// One serial setup shared by all ports, with only the link mode varying through MakeLinkMode.
PortRecord Serial(std::uint8_t mode) {
    PortRecord r;
    r.SetAlias("line");
    r.interfaceType = 2;
    r.baudRate = 115200;
    r.dataBits = 8;
    r.parity = 3;
    r.stopBits = 1;
    r.flowControl = 2;
    r.linkMode = config::MakeLinkMode(mode);
    // 2 for UDP because the reader never reads VirtualCOM for UDP and an absent VirtualCOM reads
    // as 2; any other value would not survive a round trip.
    r.virtualCom = mode == config::kUdp ? 2 : 1;
    return r;
}

// Writes one port of each link mode 1 to 4 in the plain layout, checks the key order of several
// sections and three exact value forms, then reads all four back.
TEST(SettingsFile, PlainLayoutRoundTripsEveryMode) {
    TempDir dir;
    PortList ports;
    PortRecord server = Serial(1);
    // The second field turns the address filter on, which is why COM1 below carries
    // FilterIPAddress as well as FilterIP.
    server.linkMode = config::TcpServerMode{4001, 1, platform::MakeIpv4(10, 0, 0, 9), 0};
    server.snDelimiterType = 3;
    // Type 3 holds two characters; 0x0D0A is written as the lowercase hex text 0x0d0a.
    server.snDelimiterValue = 0x0D0A;
    server.keepSerialBuffer = 1;
    PortRecord client = Serial(2);
    client.linkMode = config::TcpClientMode{platform::MakeIpv4(10, 0, 0, 7), 5000, 0, 0, 0};
    client.snDelimiterType = 1;
    client.snDelimiterValue = 300;
    client.keepSerialBuffer = 2;
    PortRecord udp = Serial(3);
    // The plain layout's one destination: a first group from and to the same address.
    const platform::Ipv4 destination = platform::MakeIpv4(10, 0, 0, 8);
    // The plain layout has room for only one destination, so the file carries just DestinationIP
    // and DestinationPort for it.
    udp.linkMode = config::UdpMode{4003, {{1, 6000, destination, destination}}};
    udp.newDelimiter = 1;
    // The timer, characters and max-bytes masks are all set, so each of Timer(SN), Characters(SN)
    // and MaxByte(SN) is written; the timer 0x8000 | 20 is 32768 + 20 = 32788, written in decimal.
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
    // PortList holds optional records; all four are present here.
    ports = {server, client, udp, lans};

    const auto file = dir / "SD1104.adm";
    ASSERT_TRUE(settingsfile::WriteSettingsFile(file, Summary("SD1104", 4), ports,
                                                config::Category::Normal, Table()));
    const std::string text = Slurp(file);
    // The Information keys keep this fixed order, with SNMP_Contact ahead of SNMP_Location.
    EXPECT_EQ(KeysOf(text, "Information"),
              (std::vector<std::string>{"Model", "IP", "Netmask", "Gateway", "Ports", "SNMP_Name",
                                        "SNMP_Contact", "SNMP_Location"}));
    // Port 1 uses the old delimiter form, so only Delimitertype(SerialNetwork) and Characters(SN)
    // appear, with no Len key; the plain layout writes no network-to-serial delimiter keys.
    EXPECT_EQ(KeysOf(text, "COM1Setting"),
              (std::vector<std::string>{"AliasName", "Type", "Baudrate", "datasize", "Parity",
                                        "Stopbits", "FlowControl", "Delimitertype(SerialNetwork)",
                                        "Characters(SN)", "KeepSerialBuffer", "LinkMode",
                                        "LocalPort", "FilterIP", "FilterIPAddress", "VirtualCOM"}));
    // NewTypeDelimiter=1 switches to the new-form keys, written only for the parts named in the
    // mask.
    EXPECT_EQ(KeysOf(text, "COM3Setting"),
              (std::vector<std::string>{
                  "AliasName", "Type", "Baudrate", "datasize", "Parity", "Stopbits", "FlowControl",
                  "NewTypeDelimiter", "Delimitertype(SerialNetwork)", "Timer(SN)",
                  "Len(Characters(SN))", "Characters(SN)", "MaxByte(SN)", "KeepSerialBuffer",
                  "LinkMode", "LocalPort", "DestinationIP", "DestinationPort"}));
    // Link mode 4 ends the section at LinkMode.
    EXPECT_EQ(KeysOf(text, "COM4Setting").back(), "LinkMode");
    // Addresses are written dotted, character values as lowercase hex and the timer in decimal.
    EXPECT_NE(text.find("IP=10.77.16.5\n"), std::string::npos);
    EXPECT_NE(text.find("Characters(SN)=0x0d0a\n"), std::string::npos);
    EXPECT_NE(text.find("Timer(SN)=32788\n"), std::string::npos);

    const auto back = settingsfile::ReadSettingsFile(file, config::Category::Normal, Table());
    // failure().detail carries the reader's message, shown when the read fails.
    ASSERT_TRUE(back) << back.failure().detail;
    EXPECT_EQ(back->summary, Summary("SD1104", 4));
    ASSERT_EQ(back->ports.size(), 4u);
    EXPECT_EQ(back->ports[0], server);
    EXPECT_EQ(back->ports[1], client);
    EXPECT_EQ(back->ports[2], udp);
    // Serial(4) set virtualCom to 1, but COM4 ends at LinkMode, so the file never holds it.
    PortRecord lansBack = lans;
    lansBack.virtualCom = 0; // other link modes read nothing after LinkMode
    EXPECT_EQ(back->ports[3], lansBack);
}

// A QS-layout port with an empty alias and old-form delimiters in both directions; mode 1 and 2
// get fixed TCP settings and any other mode a UDP setup of the requested number of groups.
PortRecord QsPort(std::uint8_t mode, int groups) {
    PortRecord r = Serial(mode);
    r.SetAlias("");
    r.keepSerialBuffer = 2;
    r.snDelimiterType = 2;
    r.snDelimiterValue = 0x0D00;
    r.nsDelimiterType = 4;
    switch (mode) {
    case 1:
        // Filter off, so the QS section writes FilterIP without FilterIPAddress and then
        // MaxConnection.
        r.linkMode = config::TcpServerMode{4001, 0, 0, 3};
        break;
    case 2:
        r.linkMode = config::TcpClientMode{platform::MakeIpv4(10, 1, 2, 3), 4100, 1,
                                           platform::MakeIpv4(10, 1, 2, 4), 4101};
        break;
    default: {
        config::UdpMode udp{4003, {}};
        for (int g = 1; g <= groups; ++g) {
            const auto octet = static_cast<std::uint8_t>(g);
            udp.groups.push_back(
                {static_cast<std::uint8_t>(g == 1 ? 1 : 0), static_cast<std::uint16_t>(5000 + g),
                 platform::MakeIpv4(10, 0, octet, 1), platform::MakeIpv4(10, 0, octet, 9)});
        }
        r.linkMode = udp;
        break;
    }
    }
    return r;
}

// For each model the table's group count decides how many UDP destinations the QS file carries,
// and all three ports, including one in the new delimiter form, must read back unchanged.
TEST(SettingsFile, QsLayoutRoundTripsWithGroupsFromTheTable) {
    TempDir dir;
    struct Case {
        const char* model;
        int groups;
    };
    // QS7616 falls back to 4 groups and QS7608 has 2 from the table.
    for (const Case& c : {Case{"QS7616", 4}, Case{"QS7608", 2}}) {
        PortRecord newForm = QsPort(2, c.groups);
        newForm.newDelimiter = 1; // the file carries only the new form then
        // The old-form fields are cleared because the reader leaves them 0 when only the new form
        // is in the file, and the comparison below would fail otherwise.
        newForm.snDelimiterType = 0;
        newForm.snDelimiterValue = 0;
        newForm.nsDelimiterType = 0;
        // Serial-to-network ends on the two characters CR LF; network-to-serial ends on a timer of
        // 50.
        newForm.sn = {config::kMaskChars, 0, 2, {0x0D, 0x0A}, 0, 0};
        newForm.ns = {config::kMaskTimer, 50, 0, {0, 0}, 0, 0};
        const PortList ports{QsPort(1, c.groups), newForm, QsPort(3, c.groups)};
        const auto file = dir / "qs.adm";
        ASSERT_TRUE(settingsfile::WriteSettingsFile(file, Summary(c.model, 3), ports,
                                                    config::Category::QsNormal, Table()));
        const std::string text = Slurp(file);
        const auto udpKeys = KeysOf(text, "COM3Setting");
        // Each group writes four keys containing "Destination", so QS7608 with 2 groups gives 8
        // and QS7616 with 4 gives 16.
        EXPECT_EQ(std::count_if(udpKeys.begin(), udpKeys.end(),
                                [](const std::string& k) {
                                    return k.find("Destination") != std::string::npos;
                                }),
                  4 * c.groups)
            << c.model;
        // Unlike the plain layout, QS writes Delimitertype(NetworkSerial) and MaxConnection and
        // has no KeepSerialBuffer key.
        EXPECT_EQ(
            KeysOf(text, "COM1Setting"),
            (std::vector<std::string>{"AliasName", "Type", "Baudrate", "datasize", "Parity",
                                      "Stopbits", "FlowControl", "Delimitertype(SerialNetwork)",
                                      "Characters(SN)", "Delimitertype(NetworkSerial)", "LinkMode",
                                      "LocalPort", "FilterIP", "MaxConnection", "VirtualCOM"}));
        // Type 2 holds one character, kept in the high byte of 0x0D00, so only 0x0d is written.
        EXPECT_NE(text.find("Characters(SN)=0x0d\n"), std::string::npos);

        const auto back = settingsfile::ReadSettingsFile(file, config::Category::QsNormal, Table());
        ASSERT_TRUE(back) << back.failure().detail;
        ASSERT_EQ(back->ports.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            // ports holds optionals, hence the dereference.
            EXPECT_EQ(back->ports[i], *ports[i]) << c.model << " port " << i + 1;
        }
        // Filter off: the packed form still carries 11 bytes, a zero filter address among them.
        EXPECT_EQ(config::LinkModePayload(back->ports[0].linkMode, config::Layout::Qs).size(), 11u);
        // 2 bytes plus 11 per group: 2 + 44 = 46 for QS7616 and 2 + 22 = 24 for QS7608.
        EXPECT_EQ(config::LinkModePayload(back->ports[2].linkMode, config::Layout::Qs).size(),
                  2u + 11u * static_cast<unsigned>(c.groups));
    }
}

// Checks the bounds on Ports, then how absent, malformed and over-long values are read.
TEST(SettingsFile, ReaderRules) {
    const config::ModelTable table = Table();
    struct Case {
        const char* what;
        std::string text;
        bool loads;
    };
    // Ports must lie in 0..16; a file without a Ports key loads with no ports, and Ports=0 loads
    // while ignoring the COM1Setting section that follows.
    const Case cases[] = {
        {"17 ports", "[Information]\nModel=QS7616\nPorts=17\n", false},
        {"negative ports", "[Information]\nPorts=-1\n", false},
        {"no ports key", "[Information]\nModel=QS7616\n", true},
        {"0 ports", "[Information]\nPorts=0\n[COM1Setting]\nType=1\n", true},
    };
    for (const Case& c : cases) {
        const auto data =
            settingsfile::ParseSettingsText(c.text, config::Category::QsNormal, table);
        EXPECT_EQ(data.ok(), c.loads) << c.what;
        if (data) {
            // In every loading case here no port is read.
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
    const auto data = settingsfile::ParseSettingsText(text, config::Category::QsNormal, table);
    ASSERT_TRUE(data) << data.failure().detail;
    // The model is cut to 15 characters and the SNMP name to 16.
    EXPECT_EQ(platform::FieldText(data->summary.modelName), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(platform::FieldText(data->summary.snmpName), "0123456789abcdef");
    // An address with three parts and one with an octet of 300 both read as 0.
    EXPECT_EQ(data->summary.ipAddress, 0u);
    EXPECT_EQ(data->summary.netmask, 0u);
    const PortRecord& p1 = data->ports[0];
    // The alias is cut to 6 characters.
    EXPECT_EQ(p1.Alias(), "LongAl");
    EXPECT_EQ(p1.newDelimiter, 1);
    // The new-form characters take their count from the Len key, and the value's trailing blank
    // does not spoil the decoding.
    EXPECT_EQ(p1.sn.charCount, 2);
    EXPECT_EQ(p1.sn.chars[0], 0x0D);
    EXPECT_EQ(p1.sn.chars[1], 0x0A);
    EXPECT_EQ(p1.ns.charCount, 1);
    EXPECT_EQ(p1.ns.chars[0], 0x0D);
    EXPECT_EQ(p1.keepSerialBuffer, 2) << "QS layout keeps the serial buffer disabled";
    EXPECT_EQ(p1.virtualCom, 2) << "VirtualCOM absent: disabled";
    EXPECT_EQ(p1.linkMode, config::LinkMode(config::TcpServerMode{}));
    const PortRecord& p2 = data->ports[1];
    // Port 2 uses the old form: type 3 reads two characters into one value, and "0xzz" is not hex.
    EXPECT_EQ(p2.snDelimiterType, 3);
    EXPECT_EQ(p2.snDelimiterValue, 0x0D0A) << "first pair is the first (type-2) character";
    EXPECT_EQ(p2.nsDelimiterValue, 0) << "not hexadecimal: 0";
    EXPECT_EQ(p2.virtualCom, 2) << "UDP never reads VirtualCOM";
    ASSERT_TRUE(std::holds_alternative<config::UdpMode>(p2.linkMode));
    // QS7616 has no UDPDestinations key in the table, so 4 groups are read.
    EXPECT_EQ(std::get<config::UdpMode>(p2.linkMode).groups.size(), 4u)
        << "no UDPDestinations: 4 groups";
    // One character written with too many digits gives 0.
    EXPECT_EQ(data->ports[2].snDelimiterValue, 0);
}

// What is not a settings file, or holds a number its field cannot take, is refused with what is
// wrong; numbers are never wrapped into their field.
TEST(SettingsFile, RefusesWhatIsNoSettingsFile) {
    const config::ModelTable table = Table();
    // A one-port file up to its section header, to which each case appends one bad key.
    const std::string port = "[Information]\nPorts=1\n[COM1Setting]\n";
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    };
    // 4294967297 is 2^32 + 1, which a 32-bit wrap would turn into 1; it is refused like the value
    // beyond 64 bits, and each of the other cases goes one past its field's width.
    const Case cases[] = {
        {"empty", "", "not a settings file: no [Information] section"},
        {"random bytes", std::string("\x89PNG\r\n\x1a\n\0\xff[x", 13),
         "not a settings file: no [Information] section"},
        {"other sections", "[Options]\nShowTips=1\n",
         "not a settings file: no [Information] section"},
        {"missing port section", "[Information]\nPorts=2\n[COM1Setting]\nType=1\n",
         "not a settings file of 2 ports: no [COM2Setting] section"},
        {"ports wrapping to 1", "[Information]\nPorts=4294967297\n",
         "[Information] Ports=4294967297 is out of range 0..16"},
        {"ports beyond 64 bits", "[Information]\nPorts=99999999999999999999\n",
         "[Information] Ports=99999999999999999999 is out of range 0..16"},
        {"byte field", port + "Type=256\n", "[COM1Setting] Type=256 is out of range 0..255"},
        {"negative byte", port + "Parity=-1\n", "[COM1Setting] Parity=-1 is out of range 0..255"},
        {"port number", port + "LinkMode=1\nLocalPort=65536\n",
         "[COM1Setting] LocalPort=65536 is out of range 0..65535"},
        {"baud rate", port + "Baudrate=4294967296\n",
         "[COM1Setting] Baudrate=4294967296 is out of range 0..4294967295"},
        {"delimiter timer",
         port + "NewTypeDelimiter=1\nDelimitertype(SerialNetwork)=1\nTimer(SN)=70000\n",
         "[COM1Setting] Timer(SN)=70000 is out of range 0..65535"},
    };
    for (const Case& c : cases) {
        const auto data =
            settingsfile::ParseSettingsText(c.text, config::Category::QsNormal, table);
        ASSERT_FALSE(data) << c.what;
        EXPECT_EQ(data.failure().detail, c.message) << c.what;
        // Every refusal here is marked as bad input.
        EXPECT_TRUE(data.failure().badInput) << c.what;
    }
    // The largest values of each width still read.
    const auto data = settingsfile::ParseSettingsText(
        port + "Type=255\nBaudrate=4294967295\nLinkMode=1\nLocalPort=65535\n"
               "MaxConnection=4294967295\n",
        config::Category::QsNormal, table);
    // Type 255, Baudrate 4294967295, LocalPort 65535 and MaxConnection 4294967295 are each their
    // field's largest value and must load.
    ASSERT_TRUE(data) << data.failure().detail;
    EXPECT_EQ(data->ports[0].interfaceType, 255);
    EXPECT_EQ(data->ports[0].baudRate, 4294967295u);
    EXPECT_EQ(std::get<config::TcpServerMode>(data->ports[0].linkMode).localPort, 65535);
}

// Files the reader will not read: a folder, a device, one far larger than a settings file.
TEST(SettingsFile, ReadingIsBounded) {
    TempDir dir;
    const auto big = dir / "big.adm";
    {
        // A valid header followed by kMaxSettingsFileSize more bytes, so the file is over the
        // limit and only its size can cause the refusal.
        std::ofstream out(big, std::ios::binary);
        out << "[Information]\nPorts=0\n";
        out << std::string(settingsfile::kMaxSettingsFileSize, ';');
    }
    struct Case {
        fs::path file;
        const char* message;
    };
    // Each kind of unreadable path has its own message: missing, the temporary folder itself, a
    // character device and the oversized file.
    const Case cases[] = {
        {dir / "absent.adm", "no such file"},
        {dir.Path(), "is a folder, not a file"},
        {"/dev/zero", "not a regular file"},
        {big, "larger than 1 MiB, refused"},
    };
    for (const Case& c : cases) {
        const auto data = settingsfile::ReadSettingsFile(c.file, config::Category::Normal, Table());
        ASSERT_FALSE(data) << c.file;
        EXPECT_EQ(data.failure().detail, c.message) << c.file;
    }
}

// The writer refuses a missing port record, fewer records than portCount, and a path in a folder
// that does not exist.
TEST(SettingsFile, WriterRefusesMissingPortsAndUnwritablePaths) {
    TempDir dir;
    const auto file = dir / "x.adm";
    PortList two{Serial(1), std::nullopt};
    EXPECT_FALSE(settingsfile::WriteSettingsFile(file, Summary("SD1102", 2), two,
                                                 config::Category::Normal, Table()));
    // A refused write leaves no file behind.
    EXPECT_FALSE(fs::exists(file));
    // Summary says 2 ports but the list holds only one.
    PortList one{Serial(1)};
    EXPECT_FALSE(settingsfile::WriteSettingsFile(file, Summary("SD1102", 2), one,
                                                 config::Category::Normal, Table()));
    EXPECT_FALSE(settingsfile::WriteSettingsFile(dir / "no/such/folder.adm", Summary("SD1101", 1),
                                                 one, config::Category::Normal, Table()));
    // A port whose new-type flag is 0 writes no NewTypeDelimiter key.
    ASSERT_TRUE(settingsfile::WriteSettingsFile(file, Summary("SD1101", 1), one,
                                                config::Category::Normal, Table()));
    EXPECT_EQ(Slurp(file).find("NewTypeDelimiter"), std::string::npos);
    // An existing file is replaced as a whole.
    ASSERT_TRUE(settingsfile::WriteSettingsFile(file, Summary("SD1101", 0), {},
                                                config::Category::Normal, Table()));
    // Rewriting with no ports leaves no COM section from the earlier file.
    EXPECT_EQ(Slurp(file).find("COM1Setting"), std::string::npos);
    EXPECT_FALSE(
        settingsfile::ReadSettingsFile(dir / "absent.adm", config::Category::Normal, Table()));
}

// DecodeCharacters takes the value text and the expected number of characters and returns two
// bytes.
TEST(SettingsFile, CharacterDecoding) {
    struct Case {
        const char* value;
        int count;
        std::uint8_t first, second;
    };
    // Blanks at either edge are ignored; the two leading characters are skipped whatever they are,
    // as "XY41" shows; "0x" alone gives 0; with two characters the second takes what remains, so
    // "0xff7" gives 0xFF and 0x07; one character given with three digits, as in "0x123", gives 0.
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

namespace {

// Other tools read .adm files: values go out exactly as they are, edge blanks unquoted, and the
// new-form characters value keeps its trailing blank.
TEST(SettingsFile, WrittenByteForByte) {
    // One plain port in the new delimiter form, with texts that start or end with blanks or
    // contain quotes, compared with the file byte for byte.
    TempDir dir;
    SettingsSummary s;
    platform::SetFieldText(s.modelName, "SD1101");
    s.ipAddress = platform::MakeIpv4(10, 77, 16, 5);
    s.netmask = platform::MakeIpv4(255, 255, 0, 0);
    s.gateway = platform::MakeIpv4(10, 77, 0, 254);
    // Blanks at both ends; the quotes in the contact are written as they are.
    platform::SetFieldText(s.snmpName, " press 1 ");
    platform::SetFieldText(s.snmpLocation, "hall 3 ");
    platform::SetFieldText(s.snmpContact, "\"ops\"");
    s.portCount = 1;
    PortRecord r;
    r.SetAlias("ab ");
    r.interfaceType = 1;
    r.baudRate = 9600;
    r.dataBits = 8;
    r.parity = 1;
    r.stopBits = 1;
    r.flowControl = 1;
    r.newDelimiter = 1;
    // One character, CR, so the file carries Len(Characters(SN))=1 and the value 0x0d with a
    // trailing blank.
    r.sn = {config::kMaskChars, 0, 1, {0x0D, 0}, 0, 0};
    r.keepSerialBuffer = 2;
    r.linkMode = config::TcpClientMode{platform::MakeIpv4(10, 0, 0, 7), 5000, 0, 0, 0};
    r.virtualCom = 1;
    const auto file = dir / "SD1101.adm";
    ASSERT_TRUE(settingsfile::WriteSettingsFile(file, s, {r}, config::Category::Normal, Table()));
    // The plain layout writes no network-to-serial keys even in the new form, and the TCP client
    // carries only DestinationIP and DestinationPort.
    EXPECT_EQ(Slurp(file), "[Information]\n"
                           "Model=SD1101\n"
                           "IP=10.77.16.5\n"
                           "Netmask=255.255.0.0\n"
                           "Gateway=10.77.0.254\n"
                           "Ports=1\n"
                           "SNMP_Name= press 1 \n"
                           "SNMP_Contact=\"ops\"\n"
                           "SNMP_Location=hall 3 \n"
                           "[COM1Setting]\n"
                           "AliasName=ab \n"
                           "Type=1\n"
                           "Baudrate=9600\n"
                           "datasize=8\n"
                           "Parity=1\n"
                           "Stopbits=1\n"
                           "FlowControl=1\n"
                           "NewTypeDelimiter=1\n"
                           "Delimitertype(SerialNetwork)=2\n"
                           "Len(Characters(SN))=1\n"
                           "Characters(SN)=0x0d \n"
                           "KeepSerialBuffer=2\n"
                           "LinkMode=2\n"
                           "DestinationIP=10.0.0.7\n"
                           "DestinationPort=5000\n"
                           "VirtualCOM=1\n");
    // Read back as the private-profile reader does: blanks at the edges trimmed.
    const auto back = settingsfile::ReadSettingsFile(file, config::Category::Normal, Table());
    // The trailing blank of Characters(SN) does not stop it from decoding.
    ASSERT_TRUE(back) << back.failure().detail;
    EXPECT_EQ(back->ports[0].sn.chars[0], 0x0D);
    // Trimming on read means a blank at an edge of the alias or SNMP name does not come back.
    EXPECT_EQ(back->ports[0].Alias(), "ab");
    EXPECT_EQ(platform::FieldText(back->summary.snmpName), "press 1");
}

// The settings store keeps writing values so that they read back unchanged.
TEST(SettingsFile, VerbatimValuesLeaveTheStoreQuoting) {
    // By default IniFile quotes a value ending in a blank; Values::Verbatim writes it bare, which
    // is the form the settings writer produced above.
    platform::IniFile ini;
    ini.Set("S", "Alias", "ab ");
    EXPECT_EQ(ini.Serialize(), "[S]\nAlias=\"ab \"\n");
    EXPECT_EQ(ini.Serialize(platform::IniFile::Values::Verbatim), "[S]\nAlias=ab \n");
}

} // namespace
