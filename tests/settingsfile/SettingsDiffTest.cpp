/*
 * Checks settings comparison, export file naming and port display text. Each comparison case
 * builds the file side from the same fixed summary and port record, changes the device side with a
 * lambda, and compares the "section/key" names of the differences in their order. The naming tests
 * work in a fresh temporary folder and create files so the next free name moves on. The display
 * tests give one port record with custom delimiters and link modes in both the plain and the QS
 * form.
 */
#include "settingsfile/SettingsDiff.h"
#include "settingsfile/PortLines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;
using config::PortRecord;
using settingsfile::PortList;
using settingsfile::SettingsSummary;

// Base summary with one port; both sides start from it, so only what a case changes can differ.
SettingsSummary Summary() {
    SettingsSummary s;
    platform::SetFieldText(s.modelName, "QS7116");
    s.ipAddress = platform::MakeIpv4(10, 0, 0, 7);
    s.netmask = platform::MakeIpv4(255, 255, 0, 0);
    s.gateway = platform::MakeIpv4(10, 0, 0, 1);
    platform::SetFieldText(s.snmpName, "unit");
    platform::SetFieldText(s.snmpLocation, "hall");
    platform::SetFieldText(s.snmpContact, "ops");
    s.portCount = 1;
    return s;
}

// Base port in TCP server mode on local port 4001 with the alias "line".
PortRecord Port() {
    PortRecord p;
    p.interfaceType = 1;
    p.baudRate = 9600;
    p.dataBits = 8;
    p.parity = 1;
    p.stopBits = 1;
    p.flowControl = 1;
    p.snDelimiterType = 4;
    p.keepSerialBuffer = 2;
    p.virtualCom = 2;
    p.SetAlias("line");
    p.linkMode = config::TcpServerMode{4001, 0, 0, 0};
    return p;
}

struct Case {
    const char* what;
    std::function<void(SettingsSummary&, PortRecord&)> device; // how the device differs
    // Expected keys in the order in which the comparison reports them, not the order in which the
    // lambda changes things.
    std::vector<std::string> keys;                             // "section/key", in order
};

TEST(DiffSettings, ShowsExactlyTheKeysThatDiffer) {
    const Case cases[] = {
        {"the same settings", [](SettingsSummary&, PortRecord&) {}, {}},
        {"the name",
         [](SettingsSummary& s, PortRecord&) { platform::SetFieldText(s.snmpName, "x"); },
         {"Information/SNMP_Name"}},
        {"the contact's letter case",
         [](SettingsSummary& s, PortRecord&) { platform::SetFieldText(s.snmpContact, "OPS"); },
         {"Information/SNMP_Contact"}},
        {"address and location, in the file's order",
         [](SettingsSummary& s, PortRecord&) {
             // The location is set before the address, yet the expected order is IP first, because
             // differences follow the file's order.
             platform::SetFieldText(s.snmpLocation, "roof");
             s.ipAddress = platform::MakeIpv4(10, 0, 0, 8);
         },
         {"Information/IP", "Information/SNMP_Location"}},
        {"the baud rate",
         [](SettingsSummary&, PortRecord& p) { p.baudRate = 115200; },
         {"COM1Setting/Baudrate"}},
        {"another link mode: the file's keys, then the device's own",
         [](SettingsSummary&, PortRecord& p) {
             // A client mode has no local port or filter address, so those keys still differ, and
             // the destination keys follow as the device's own.
             p.linkMode = config::TcpClientMode{platform::MakeIpv4(10, 0, 0, 9), 5000};
         },
         {"COM1Setting/LinkMode", "COM1Setting/LocalPort", "COM1Setting/FilterIP",
          "COM1Setting/DestinationIP", "COM1Setting/DestinationPort"}},
    };
    for (const Case& c : cases) {
        // The file side is built fresh from Summary() and Port() on every pass; only the device
        // side goes through the case.
        SettingsSummary deviceSummary = Summary();
        PortRecord devicePort = Port();
        c.device(deviceSummary, devicePort);
        const auto diff =
            settingsfile::DiffSettings(Summary(), PortList{Port()}, deviceSummary,
                                       PortList{devicePort}, config::Category::Normal, {});
        ASSERT_TRUE(diff.has_value()) << c.what;
        std::vector<std::string> keys;
        for (const auto& d : *diff) {
            keys.push_back(d.section + "/" + d.key);
        }
        EXPECT_EQ(keys, c.keys) << c.what;
    }
}

TEST(DiffSettings, ValuesOfBothSidesAndAbsentKeys) {
    PortRecord devicePort = Port();
    devicePort.linkMode = config::TcpClientMode{platform::MakeIpv4(10, 0, 0, 9), 5000};
    SettingsSummary deviceSummary = Summary();
    platform::SetFieldText(deviceSummary.snmpName, "other");
    const auto diff =
        settingsfile::DiffSettings(Summary(), PortList{Port()}, deviceSummary, PortList{devicePort},
                                   config::Category::Normal, {});
    // Six differences: SNMP_Name plus the five link-mode keys in the order of the previous test,
    // so index 2 is LocalPort and index 4 is DestinationIP.
    ASSERT_TRUE(diff && diff->size() == 6u);
    EXPECT_EQ((*diff)[0],
              (settingsfile::SettingDifference{"Information", "SNMP_Name", "unit", "other"}));
    EXPECT_EQ((*diff)[2].device, std::nullopt); // LocalPort: the client has none
    EXPECT_EQ((*diff)[4].file, std::nullopt);   // DestinationIP: the file has none
    EXPECT_EQ((*diff)[4].device, "10.0.0.9");
}

// A file side without a record for the port gives no comparison at all, rather than an empty list.
TEST(DiffSettings, MissingPortRecordGivesNothing) {
    EXPECT_FALSE(settingsfile::DiffSettings(Summary(), PortList{std::nullopt}, Summary(),
                                            PortList{Port()}, config::Category::Normal, {})
                     .has_value());
}

TEST(ExportNames, FormAndAutomaticNames) {
    // The model text, then the six address bytes as two lower-case hex digits each, then ".adm";
    // for example, 0x0A becomes "0a".
    EXPECT_EQ(settingsfile::ExportFileName("QS7116", {0x02, 0x00, 0x00, 0x0A, 0x0B, 0x0C}),
              "QS7116_0200000a0b0c.adm");
    // A device's model text cannot lead the file elsewhere.
    EXPECT_EQ(settingsfile::ExportFileName("../x/y", {0, 0, 0, 0, 0, 1}),
              ".._x_y_000000000001.adm");

    // mkdtemp edits its template in place, so it is handed the string's own writable buffer.
    std::string pattern = (fs::temp_directory_path() / "adm_names.XXXXXX").string();
    const fs::path dir = ::mkdtemp(pattern.data());
    const auto touch = [&](const fs::path& p) { std::ofstream(p) << "x"; };
    EXPECT_EQ(settingsfile::AutomaticFileName(dir, "QS7116"), dir / "QS7116.adm");
    touch(dir / "QS7116.adm");
    std::vector<std::string> made;
    for (int i = 0; i < 3; ++i) {
        // Once the plain name is taken, numbered names follow from _1 upward, one for each file
        // that is touched.
        const fs::path next = settingsfile::AutomaticFileName(dir, "QS7116");
        made.push_back(next.filename().string());
        touch(next);
    }
    EXPECT_EQ(made, (std::vector<std::string>{"QS7116_1.adm", "QS7116_2.adm", "QS7116_3.adm"}));
    // A gap is filled first.
    fs::remove(dir / "QS7116_2.adm");
    // With _2 removed, the lowest free number is chosen again, even though _3 exists.
    EXPECT_EQ(settingsfile::AutomaticFileName(dir, "QS7116"), dir / "QS7116_2.adm");
    EXPECT_EQ(settingsfile::AutomaticFileName(dir, ".."), dir / "_...adm");
    fs::remove_all(dir);
}

TEST(PortDisplayLines, PlainAndQsForms) {
    PortRecord p = Port();
    p.stopBits = 2;
    p.parity = 3;
    p.newDelimiter = 1;
    // The network-to-serial delimiter set in this record is shown as "AUTO 0x0d 1024 Bytes" in
    // both forms.
    p.sn = {config::kMaskTimer | config::kMaskChars | config::kMaskMaxBytes,
            0x8064,
            1,
            {0x0D, 0},
            0,
            1024};
    p.ns = {config::kMaskTimer, 20, 0, {0, 0}, 0, 0};
    p.linkMode = config::TcpServerMode{4001, 1, platform::MakeIpv4(10, 0, 0, 2), 3};
    const auto plain = settingsfile::PortDisplayLines(p, config::Category::Normal);
    const std::vector<settingsfile::DisplayLine> expectedPlain{
        {"Type:", "RS232"},
        {"Baud rate:", "9600"},
        {"Data bits:", "8 bits"},
        {"Stop bits:", "2 bits"},
        {"Parity:", "Even"},
        {"Flow control:", "None"},
        {"Alias name:", "line"},
        {"Packet delimiter:", "AUTO 0x0d 1024 Bytes"},
        {"Keep serial buffer:", "Disabled"},
        {"", "TCP server mode / Virtual COM: Disabled"},
        {"", "Local port: 4001"},
        {"", "Special IP address: 10.0.0.2"},
    };
    EXPECT_EQ(plain, expectedPlain);
    const auto qs = settingsfile::PortDisplayLines(p, config::Category::QsNormal);
    // The QS form has one more line than the plain form, which has twelve: the delimiter is split
    // into network-to-serial and serial-to-network lines, and the second label keeps its trailing
    // spaces.
    ASSERT_EQ(qs.size(), 13u);
    EXPECT_EQ(qs[7], (settingsfile::DisplayLine{"Packet delimiter(Network to Serial):",
                                                "AUTO 0x0d 1024 Bytes"}));
    EXPECT_EQ(qs[8],
              (settingsfile::DisplayLine{"Packet delimiter(Serial to Network):  ", "20 ms"}));
    EXPECT_EQ(qs[12].value, "Max connections: 3");

    PortRecord old = Port();
    old.snDelimiterType = 3;
    // With the delimiter set by type and value, the value is shown as four hex digits; the UDP
    // mode then ends with the group line and its port and address range.
    old.snDelimiterValue = 0x0D0A;
    old.linkMode = config::UdpMode{
        4002, {{1, 5000, platform::MakeIpv4(10, 0, 0, 3), platform::MakeIpv4(10, 0, 0, 9)}}};
    const auto udp = settingsfile::PortDisplayLines(old, config::Category::QsNormal);
    EXPECT_EQ(udp[7].value, "0x0d0a");
    EXPECT_EQ(udp.back().value, "Port: 5000, IP: 10.0.0.3 ~ 10.0.0.9");
    EXPECT_EQ(udp[udp.size() - 2].value, "Group 1: Enabled");
}

} // namespace
