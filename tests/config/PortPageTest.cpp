// The port pages without widgets: the editing rules, the mode-form checks with their messages,
// collecting a page, the sheet's local-port conflict check and the "Apply to all serial ports"
// arithmetic.

#include "config/PortPage.h"
#include "resources/StringTable.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace config;
using platform::MakeIpv4;

// Each case gives the typed text, what the field shows after the fix and whether the fix changed
// it. Hex digits that are not valid become 0 ("0x0g" gives "0x00"). Text past two bytes is cut
// ("0x0d0a0d0a" gives "0x0d0a"). A prefix typed in capitals stays as typed. An empty field stays
// empty and unchanged.
TEST(PortPageRules, CharactersFieldKeepsTheHexForm) {
    const struct {
        const char* typed;
        const char* shown;
        bool changed;
    } cases[] = {
        {"12", "0x", true},      {"0x0g", "0x00", true},     {"0x0d0a0d0a", "0x0d0a", true},
        {"0X0D", "0X0D", false}, {"0x0d", "0x0d", false},    {"", "", false},
        {"a", "0", true},        {"0xzz0a", "0x000a", true},
    };
    for (const auto& c : cases) {
        const FixedText fixed = FixCharactersText(c.typed);
        // The typed text is streamed so that a failure names its case.
        EXPECT_EQ(fixed.text, c.shown) << c.typed;
        EXPECT_EQ(fixed.changed, c.changed) << c.typed;
    }
}

// QS keeps timers in 10..30000, so 5 becomes 10 and 40000 becomes 30000. The plain layout lets 0
// through and lifts -3 to 0. ZETA also caps 30001 at 30000.
TEST(PortPageRules, TimerLimitsByLayout) {
    const struct {
        long long value;
        Layout layout;
        int kept;
    } cases[] = {
        {5, Layout::Qs, 10},       {40000, Layout::Qs, 30000}, {10, Layout::Qs, 10},
        {0, Layout::Plain, 0},     {-3, Layout::Plain, 0},     {30001, Layout::Zeta, 30000},
        {250, Layout::Plain, 250},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClampTimer(c.value, c.layout), c.kept) << c.value;
    }
}

// Hardware flow control is offered only for RS-232. FlowControlFor turns 3 into 1 for RS-485 and
// RS-422, leaves 2 alone there, and keeps 3 for RS-232. CutAlias keeps at most six characters.
TEST(PortPageRules, InterfaceTypeAndFlowControl) {
    EXPECT_TRUE(HardwareFlowAllowed(kRs232));
    EXPECT_FALSE(HardwareFlowAllowed(kRs485));
    EXPECT_FALSE(HardwareFlowAllowed(kRs422));
    EXPECT_EQ(FlowControlFor(kRs485, 3), 1);
    EXPECT_EQ(FlowControlFor(kRs422, 3), 1);
    EXPECT_EQ(FlowControlFor(kRs485, 2), 2);
    EXPECT_EQ(FlowControlFor(kRs232, 3), 3);
    EXPECT_EQ(CutAlias("conveyor"), "convey");
    EXPECT_EQ(CutAlias("belt"), "belt");
}

// The two models named QS7616 offer two LANs whatever the AP text. The ZETA models need the
// lowercase "ver" text with a high enough version in the cases that pass. The V2 model, the "-2"
// model and the last model never do in this table.
TEST(PortPageRules, TwoLanFormByModelAndVersion) {
    const struct {
        const char* model;
        const char* ap;
        bool offered;
    } cases[] = {
        {"QS7616", "", true},
        {"QS7616-X", "anything", true},
        {"HX31S-ZETA", "AP ver1.42 build", true},
        {"HX31S-ZETA", "AP VER1.50", false}, // "ver" is looked for as written
        {"HX3304S-ZETA", "ver1.5b", true},
        {"HX3308S-ZETAV2", "ver1.41", false},
        {"HX3304S-ZETA", "ver1.4", false},
        {"HX3304S-ZETA-2", "ver2.00", false},
        {"SD1104", "ver9.99", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OffersTwoLans(c.model, c.ap), c.offered) << c.model << " " << c.ap;
    }
}

// --- Mode forms -------------------------------------------------------------------------------

struct Check {
    const char* name;
    FormVerdict verdict;
    int textId;
    // Expected field index; ExpectChecks compares it only when textId is not 0.
    int field;
};

// A textId of 0 means the form was accepted, so passing cases can carry -1 as the field without it
// being compared.
void ExpectChecks(const std::vector<Check>& checks) {
    for (const auto& c : checks) {
        EXPECT_EQ(c.verdict.textId, c.textId) << c.name;
        if (c.textId != 0) {
            EXPECT_EQ(c.verdict.field, c.field) << c.name;
        }
    }
}

TEST(ModeForms, ChecksWithTheirMessages) {
    const auto ok = MakeIpv4(10, 77, 0, 250);
    const auto bad = MakeIpv4(224, 0, 0, 1);
    // Each server form below is copied from this valid one and changed in one or two places, so
    // each failure comes from the change alone.
    TcpServerForm server{4001, false, 0, false, 1};
    // Two faults at once: local port 0 and a filter address in 224.x. The plain layout reports the
    // filter address first, while QS reports the local port first.
    TcpServerForm serverBoth = server;
    serverBoth.localPort = 0;
    serverBoth.filter = true;
    serverBoth.filterAddress = bad;
    TcpServerForm serverFilter = server;
    serverFilter.filter = true;
    // A first octet of 0 is refused with the same first-octet message as 224.
    serverFilter.filterAddress = MakeIpv4(0, 1, 2, 3);

    TcpClientForm client{ok, 5000, false, 0, 0, false};
    TcpClientForm clientBadAddress = client;
    clientBadAddress.destination = bad;
    TcpClientForm clientBadPort = client;
    // 65536 is one past the largest 16-bit port.
    clientBadPort.destinationPort = 65536;
    TcpClientForm clientSecond = client;
    clientSecond.second = true;
    clientSecond.secondAddress = ok;
    // Port 0 on the second destination is checked only under QS rules; the plain check accepts
    // this form.
    clientSecond.secondPort = 0;

    UdpForm udp{4100, ok, 5000};
    UdpForm udpZero = udp;
    udpZero.destination = 0;
    UdpForm udpLocal = udp;
    udpLocal.localPort = 70000;
    UdpForm udpPort = udp;
    udpPort.destinationPort = 0;
    UdpForm udpLocalZero = udp;
    // UDP allows local port 0 (range from zero) but not destination port 0 (range from one).
    udpLocalZero.localPort = 0;

    // The bool passed to CheckTcpServer and CheckTcpClient selects the QS rules, as the case names
    // show.
    ExpectChecks({
        {"server ok", CheckTcpServer(server, false), 0, -1},
        {"plain server: filter address first", CheckTcpServer(serverBoth, false),
         res::kFirstOctetRange, TcpServerForm::kFilterAddressField},
        {"QS server: local port first", CheckTcpServer(serverBoth, true), res::kPortRangeFromOne,
         TcpServerForm::kLocalPortField},
        {"filter address 0.x", CheckTcpServer(serverFilter, true), res::kFirstOctetRange,
         TcpServerForm::kFilterAddressField},
        {"client ok", CheckTcpClient(client, true), 0, -1},
        {"client address", CheckTcpClient(clientBadAddress, false), res::kFirstOctetRange,
         TcpClientForm::kDestinationField},
        {"client port", CheckTcpClient(clientBadPort, false), res::kPortRangeFromOne,
         TcpClientForm::kPortField},
        {"plain client ignores destination 2", CheckTcpClient(clientSecond, false), 0, -1},
        {"QS client destination 2 port", CheckTcpClient(clientSecond, true), res::kPortRangeFromOne,
         TcpClientForm::kSecondPortField},
        {"udp ok", CheckUdp(udp), 0, -1},
        {"udp local port 0 is allowed", CheckUdp(udpLocalZero), 0, -1},
        {"udp destination 0.0.0.0", CheckUdp(udpZero), res::kAddressNotZero,
         UdpForm::kDestinationField},
        {"udp local port", CheckUdp(udpLocal), res::kPortRangeFromZero, UdpForm::kLocalPortField},
        {"udp destination port", CheckUdp(udpPort), res::kPortRangeFromOne, UdpForm::kPortField},
    });
    EXPECT_EQ(res::Text(res::kPortRangeFromOne), "The port number must be between 1 to 65535.");
    EXPECT_EQ(res::Text(res::kPortRangeFromZero), "The port number must be between 0 to 65535.");
}

TEST(ModeForms, QsUdpGroupsAndTwoLans) {
    const auto from = MakeIpv4(10, 77, 0, 10);
    const auto to = MakeIpv4(10, 77, 0, 20);
    const UdpGroupForm good{true, 5000, from, to};
    UdpGroupForm otherNet = good;
    otherNet.to = MakeIpv4(10, 77, 1, 20);
    UdpGroupForm reversed{true, 5000, to, from};
    UdpGroupForm zeroTo = good;
    zeroTo.to = 0;
    // A disabled group passes even with all-zero addresses.
    UdpGroupForm off{false, 0, 0, 0};

    UdpQsForm form;
    form.localPort = 4100;
    // The enabled first group is valid, the second is disabled and the third is reversed.
    // CheckUdpQs therefore stops at the third, and its group index is 2.
    form.groups = {good, off, reversed};

    TwoLansForm lans;
    lans.lans[0] = {from, to, 5000, 4000};
    // The second LAN has port 0. Its field comes back as 10 + kPortField, so fields of the second
    // LAN are offset by 10.
    lans.lans[1] = {from, to, 0, 4001};

    ExpectChecks({
        {"group ok", CheckUdpGroup(good), 0, -1},
        {"disabled group passes", CheckUdpGroup(off), 0, -1},
        {"other network", CheckUdpGroup(otherNet), res::kRangeNotOneNetwork,
         UdpQsForm::kGroupToField},
        {"to below from", CheckUdpGroup(reversed), res::kRangeOutOfOrder, UdpQsForm::kGroupToField},
        {"to 0.0.0.0", CheckUdpGroup(zeroTo), res::kAddressNotZero, UdpQsForm::kGroupToField},
        {"the form names the third group", CheckUdpQs(form), res::kRangeOutOfOrder,
         UdpQsForm::kGroupToField},
        {"second LAN port 0", CheckTwoLans(lans), res::kPortRangeFromOne,
         10 + TwoLansForm::kPortField},
        {"group 1 cannot be unticked", CheckGroupDisable(0), res::kFirstGroupRequired, -1},
        {"group 2 can", CheckGroupDisable(1), 0, -1},
    });
    EXPECT_EQ(CheckUdpQs(form).group, 2);
}

// --- Collecting a page ------------------------------------------------------------------------

PortRecord PlainRecord() {
    // The baseline record every collect case starts from: an RS-232 TCP server on port 4001 with a
    // 250 timer delimiter and alias "belt".
    PortRecord r;
    r.interfaceType = kRs232;
    r.baudRate = 9600;
    r.dataBits = 8;
    r.stopBits = 1;
    r.parity = 1;
    r.flowControl = 3;
    r.keepSerialBuffer = 1;
    r.virtualCom = kEnabled;
    r.snDelimiterType = kDelimiterTimer;
    r.snDelimiterValue = 250;
    r.SetAlias("belt");
    r.linkMode = TcpServerMode{4001, 0, 0, 0};
    return r;
}

// One record per mode radio goes to ValuesOf. The first keeps r's TCP server mode, and the others
// hold a default client and UDP mode. This fills every mode form the page shows.
PortPageValues Shown(const PortRecord& r, const PageSetup& setup) {
    std::array<PortRecord, 3> copies{r, r, r};
    copies[1].linkMode = TcpClientMode{};
    copies[2].linkMode = UdpMode{};
    return ValuesOf(r, copies, setup);
}

// Collecting an unedited page must give back exactly the record it was shown from. Ethernet port 2
// is inside the range ZETA keeps (1..2), so the clamp leaves it alone.
TEST(CollectPage, AnUneditedPageGivesItsRecordBack) {
    for (const Layout layout : {Layout::Plain, Layout::Zeta}) {
        PageSetup setup;
        setup.layout = layout;
        PortRecord r = PlainRecord();
        r.ethernetPort = 2;
        PortRecord collected = r;
        ASSERT_TRUE(CollectPage(Shown(r, setup), setup, collected).Accepted());
        EXPECT_EQ(collected, r);
    }
}

TEST(CollectPage, DelimiterAliasEthernetAndModeForms) {
    PageSetup plain;
    PageSetup zeta;
    zeta.layout = Layout::Zeta;
    PageSetup qs;
    qs.layout = Layout::Qs;
    qs.udpGroups = 2;

    const struct {
        const char* name;
        PageSetup setup;
        std::function<void(PortPageValues&)> edit;
        std::function<void(const PortRecord&)> expect;
    } cases[] = {
        {"one character", plain,
         [](PortPageValues& v) {
             // One character is stored in the high byte of the value, so "0x0d" gives 0x0D00. Two
             // characters fill both bytes, so "0x0d0a" gives 0x0D0A.
             v.delimiters[0].choice = DelimiterControls::Choice::Characters;
             v.delimiters[0].charactersText = "0x0d";
         },
         [](const PortRecord& r) {
             EXPECT_EQ(r.snDelimiterType, kDelimiterOneChar);
             EXPECT_EQ(r.snDelimiterValue, 0x0D00);
         }},
        {"two characters", plain,
         [](PortPageValues& v) {
             v.delimiters[0].choice = DelimiterControls::Choice::Characters;
             v.delimiters[0].charactersText = "0x0d0a";
         },
         [](const PortRecord& r) {
             EXPECT_EQ(r.snDelimiterType, kDelimiterTwoChars);
             EXPECT_EQ(r.snDelimiterValue, 0x0D0A);
         }},
        {"QS timer below the minimum and the second group off", qs,
         [](PortPageValues& v) {
             v.linkMode = kTcpServer;
             v.delimiters[0].choice = DelimiterControls::Choice::Timer;
             // Under QS, the timer minimum of 10 lifts 5 to 10.
             v.delimiters[0].timerText = "5";
             v.delimiters[1].enabled = false;
             v.alias = "ignored";
             // A QS page drops the alias and stores keepSerialBuffer as kDisabled, whatever the
             // page held.
             v.keepSerialBuffer = 1;
         },
         [](const PortRecord& r) {
             EXPECT_EQ(r.snDelimiterType, kDelimiterTimer);
             EXPECT_EQ(r.snDelimiterValue, 10);
             EXPECT_EQ(r.nsDelimiterType, kDelimiterDisabled);
             EXPECT_EQ(r.Alias(), ""); // QS pages have no alias
             EXPECT_EQ(r.keepSerialBuffer, kDisabled);
         }},
        {"alias cut and ZETA Ethernet above 2", zeta,
         [](PortPageValues& v) {
             v.alias = "conveyor";
             // ZETA keeps the Ethernet port in 1..2: 7 becomes 2, and 0 becomes 1 in the next
             // case.
             v.ethernetPort = 7;
         },
         [](const PortRecord& r) {
             EXPECT_EQ(r.Alias(), "convey");
             EXPECT_EQ(r.ethernetPort, 2);
         }},
        {"ZETA Ethernet 0 becomes 1", zeta, [](PortPageValues& v) { v.ethernetPort = 0; },
         [](const PortRecord& r) { EXPECT_EQ(r.ethernetPort, 1); }},
        {"plain UDP form", plain,
         [](PortPageValues& v) {
             v.linkMode = kUdp;
             // The plain UDP form has one destination. It is stored as the first group's "from"
             // address and port.
             v.udp = {4100, MakeIpv4(10, 77, 0, 250), 5000};
         },
         [](const PortRecord& r) {
             const auto& udp = std::get<UdpMode>(r.linkMode);
             EXPECT_EQ(udp.localPort, 4100);
             EXPECT_EQ(udp.groups.at(0).from, MakeIpv4(10, 77, 0, 250));
             EXPECT_EQ(udp.groups.at(0).port, 5000);
             // Collecting UDP sets virtualCom to kDisabled even though the baseline had it
             // enabled. The TCP server case below sets kEnabled.
             EXPECT_EQ(r.virtualCom, kDisabled);
         }},
        {"QS TCP server with a connection limit", qs,
         [](PortPageValues& v) {
             v.linkMode = kTcpServer;
             v.server = {4010, true, MakeIpv4(10, 77, 0, 250), true, 3};
         },
         [](const PortRecord& r) {
             // The form's true filter becomes 1 in the mode. The connection limit of 3 becomes the
             // mode's last field.
             EXPECT_EQ(r.linkMode, (LinkMode{TcpServerMode{4010, 1, MakeIpv4(10, 77, 0, 250), 3}}));
             EXPECT_EQ(r.virtualCom, kEnabled);
         }},
        {"QS UDP keeps the model's group count", qs,
         [](PortPageValues& v) {
             v.linkMode = kUdp;
             v.udpQs.localPort = 4200;
             v.udpQs.groups[0] = {true, 6000, MakeIpv4(10, 77, 0, 1), MakeIpv4(10, 77, 0, 9)};
         },
         [](const PortRecord& r) {
             const auto& udp = std::get<UdpMode>(r.linkMode);
             // The group count stays at qs.udpGroups (2) even though only the first group was
             // edited.
             EXPECT_EQ(udp.groups.size(), 2u);
             EXPECT_EQ(udp.localPort, 4200);
             EXPECT_EQ(udp.groups[0].enabled, 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh baseline shown with its own setup, so edits from one case
        // never reach the next.
        PortRecord r = PlainRecord();
        PortPageValues v = Shown(r, c.setup);
        c.edit(v);
        ASSERT_TRUE(CollectPage(v, c.setup, r).Accepted());
        c.expect(r);
    }
}

TEST(CollectPage, NewDelimiterFormKeepsTheOldFieldsAndARefusedFormChangesNothing) {
    PageSetup plain;
    PortRecord r = PlainRecord();
    // With newDelimiter set, the old delimiter fields are not taken from the page. snDelimiterType
    // stays a timer although Characters was chosen.
    r.newDelimiter = 1;
    PortPageValues v = Shown(r, plain);
    v.delimiters[0].choice = DelimiterControls::Choice::Characters;
    v.delimiters[0].charactersText = "0x0d";
    PortRecord collected = r;
    ASSERT_TRUE(CollectPage(v, plain, collected).Accepted());
    EXPECT_EQ(collected.snDelimiterType, kDelimiterTimer);

    // A server port of 0 refuses the whole page. The baud-rate edit made with it must not reach
    // the record either, so a collect is all or nothing.
    v.server.localPort = 0;
    v.baudRate = 115200;
    collected = r;
    const FormVerdict verdict = CollectPage(v, plain, collected);
    EXPECT_EQ(verdict.textId, res::kPortRangeFromOne);
    EXPECT_EQ(collected, r);
}

TEST(AdvancedDelimiter, ShownAndCollected) {
    PortRecord r;
    r.newDelimiter = 1;
    // The first two fields here are the mask and the timer. kTimerAuto is combined with 40 by
    // bitwise OR, which is why the form shows an auto timer with value 40. The characters are
    // shown as lowercase hex.
    r.sn = {kMaskTimer | kMaskChars,
            static_cast<std::uint16_t>(kTimerAuto | 40),
            2,
            {0x0D, 0x0A},
            0,
            0};
    r.ns = {kMaskMaxBytes, 0, 0, {}, 0, 512};
    AdvancedDelimiterForm form = AdvancedDelimiterFormOf(r);
    EXPECT_TRUE(form.serialToNetwork.autoTimer);
    EXPECT_EQ(form.serialToNetwork.timerValue, 40);
    EXPECT_EQ(form.serialToNetwork.charactersText, "0x0d0a");
    EXPECT_TRUE(form.networkToSerial.maxBytes);

    form.serialToNetwork.autoTimer = false;
    form.serialToNetwork.timerValue = 40000;
    // A max-bytes value of 0 leaves that part out of the mask even though it is ticked.
    form.networkToSerial.maxBytesValue = 0; // ticked with 0: not set
    form.networkToSerial.characters = true;
    form.networkToSerial.charactersText = "0x7e";
    ApplyAdvancedDelimiter(form, r);
    // 0x80 is added to each direction's mask on apply. The unticked auto flag is gone from the
    // timer. 40000 is capped at 30000.
    EXPECT_EQ(r.sn, (NewDelimiter{0x80 | kMaskTimer | kMaskChars, 30000, 2, {0x0D, 0x0A}, 0, 0}));
    EXPECT_EQ(r.ns, (NewDelimiter{0x80 | kMaskChars, 0, 1, {0x7E, 0}, 0, 0}));

    // A prefix alone holds no characters, so only 0x80 remains in the mask.
    form.networkToSerial.charactersText = "0x"; // too short: no characters
    ApplyAdvancedDelimiter(form, r);
    EXPECT_EQ(r.ns.mask, 0x80);
}

// --- The sheet --------------------------------------------------------------------------------

// Ports of a device held in a map; reads count.
struct FakePorts {
    std::map<int, PortRecord> ports;
    int reads = 0;
    // The first callback reads a port by number, counting each call, and returns nullopt for a
    // port the map lacks. The second turns a query byte into a default link mode of code query - 4
    // and always reports success.
    PortReader Reader() {
        return {[this](int port) -> std::optional<PortRecord> {
                    ++reads;
                    const auto it = ports.find(port);
                    if (it == ports.end()) {
                        return std::nullopt;
                    }
                    return it->second;
                },
                [](std::uint8_t query, PortRecord& target) {
                    target.linkMode = MakeLinkMode(static_cast<std::uint8_t>(query - 4));
                    return true;
                }};
    }
};

// A baseline record switched to TCP server on the given local port.
PortRecord ServerOn(std::uint16_t localPort) {
    PortRecord r = PlainRecord();
    r.linkMode = TcpServerMode{localPort, 0, 0, 1};
    return r;
}

TEST(PortSheet, LocalPortConflictNamesTheOtherPage) {
    FakePorts device;
    for (int p = 1; p <= 4; ++p) {
        device.ports[p] = ServerOn(static_cast<std::uint16_t>(4000 + p));
    }
    // Port 3 is moved to UDP on 4001, the same number port 1 uses as a TCP server.
    device.ports[3].linkMode = UdpMode{4001, {}};
    PageSetup setup;
    PortSheet sheet(setup, 4, device.Reader());
    for (int k = 0; k < 4; ++k) {
        sheet.Show(k);
    }
    // Show reads a port only once, so four pages give four reads.
    sheet.Show(0); // a second show reads nothing
    EXPECT_EQ(device.reads, 4);

    // The result is the 1-based port that already uses the number, so page 1 is told port 1 (page
    // 0). The page's own port never counts, and only pages in the same mode are compared.
    EXPECT_EQ(sheet.LocalPortConflict(1, kTcpServer, 4001), 1);
    EXPECT_EQ(sheet.LocalPortConflict(0, kTcpServer, 4001), std::nullopt); // its own port
    EXPECT_EQ(sheet.LocalPortConflict(1, kUdp, 4001), 3); // only pages in the same mode
    EXPECT_EQ(sheet.LocalPortConflict(1, kTcpServer, 40011), std::nullopt);
    EXPECT_EQ(res::Format(res::kLocalPortTaken, 1), "The local port has been set to COM1!");
}

// Shifts wrap within 1..65535 and skip 0. 65535 + 1 gives 1, 65534 + 2 passes 65535 to reach 1, 1
// - 1 gives 65535, and 65535 + 15 gives 15.
TEST(PortSheet, ApplyToAllArithmetic) {
    const struct {
        std::uint16_t port;
        int delta;
        std::uint16_t moved;
    } shifts[] = {{4001, 1, 4002}, {4001, 2, 4003}, {65535, 1, 1},    {65534, 2, 1},
                  {1, -1, 65535},  {2, -2, 65535},  {4003, -2, 4001}, {65535, 15, 15}};
    for (const auto& s : shifts) {
        EXPECT_EQ(ShiftLocalPort(s.port, s.delta), s.moved) << s.port << " " << s.delta;
    }

    FakePorts device;
    for (int p = 1; p <= 3; ++p) {
        device.ports[p] = PlainRecord();
        device.ports[p].linkMode = TcpClientMode{MakeIpv4(10, 0, 0, 1), 7000, 0, 0, 0};
        device.ports[p].virtualCom = kDisabled;
    }
    PageSetup qs;
    qs.layout = Layout::Qs;
    PortSheet sheet(qs, 3, device.Reader());
    sheet.Show(0);
    sheet.page(0).values.linkMode = kTcpServer;
    sheet.page(0).values.server = {4001, false, 0, true, 2};
    sheet.page(0).values.baudRate = 115200;
    // Page 0's server mode goes to the other pages with the local port shifted by page distance,
    // so page k gets 4001 + k. Each page's shown values follow the record.
    ASSERT_TRUE(sheet.ApplyLinkModeToAll(0).Accepted());
    for (int k = 1; k < 3; ++k) {
        const PortRecord& r = *sheet.page(k).record;
        EXPECT_EQ(LocalPortOf(r.linkMode), 4001 + k);
        EXPECT_EQ(r.virtualCom, kEnabled);
        EXPECT_EQ(r.baudRate, 9600); // the port properties are not copied by this button
        EXPECT_EQ(sheet.page(k).values.linkMode, kTcpServer);
        EXPECT_EQ(sheet.page(k).values.server.localPort, 4001 + k);
    }

    // Copying the port properties brings page 0's baud rate but leaves each page's shifted local
    // port as it was.
    ASSERT_TRUE(sheet.ApplyPropertiesToAll(0).Accepted());
    for (int k = 1; k < 3; ++k) {
        EXPECT_EQ(sheet.page(k).record->baudRate, 115200u);
        EXPECT_EQ(LocalPortOf(sheet.page(k).record->linkMode), 4001 + k); // kept
    }
}

TEST(PortSheet, ApplyToAllNeedsARecordAndAnUnlockedQsPage) {
    FakePorts device;
    device.ports[1] = ServerOn(4001);
    PageSetup qs;
    qs.layout = Layout::Qs;
    PortSheet sheet(qs, 2, device.Reader());
    // Before Show there is no record, so the button is off.
    EXPECT_FALSE(sheet.ApplyToAllEnabled(0));
    sheet.Show(0);
    sheet.Show(1); // port 2 does not answer
    EXPECT_TRUE(sheet.ApplyToAllEnabled(0));
    // Port 2 is missing from the map, so page 1 has no record and stays off.
    EXPECT_FALSE(sheet.ApplyToAllEnabled(1));

    qs.applyToAllLocked = true;
    PortSheet locked(qs, 2, device.Reader());
    locked.Show(0);
    // A locked QS setup and a plain layout both keep the button off even with a record.
    EXPECT_FALSE(locked.ApplyToAllEnabled(0));

    PageSetup plain;
    PortSheet plainSheet(plain, 2, device.Reader());
    plainSheet.Show(0);
    EXPECT_FALSE(plainSheet.ApplyToAllEnabled(0));
}

TEST(PortSheet, ModeCopiesSurviveSwitchingTheRadio) {
    FakePorts device;
    device.ports[1] = ServerOn(4001);
    PageSetup qs;
    qs.layout = Layout::Qs;
    PortSheet sheet(qs, 1, device.Reader());
    sheet.Show(0);
    PortPageValues& v = sheet.page(0).values;
    EXPECT_EQ(v.linkMode, kTcpServer);
    v.linkMode = kTcpClient;
    v.client.destination = MakeIpv4(10, 77, 0, 250);
    v.client.destinationPort = 5000;
    // Switching the mode radio keeps each mode's form, so the server port and the client's edits
    // both survive.
    v.linkMode = kTcpServer; // and back: the server's values are still there
    EXPECT_EQ(v.server.localPort, 4001);
    EXPECT_EQ(v.client.destinationPort, 5000);
}

} // namespace
