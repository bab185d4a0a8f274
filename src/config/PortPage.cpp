/*
 * Turns port records into the values a port page's controls show, and collects edited controls
 * back into a record. It also holds the checks each link-mode form runs and the editing rules, and
 * converts between the two delimiter forms. ValuesOf fills a page from its record and from three
 * per-mode copies, so each unselected mode's form still shows something. CollectPage checks and
 * gathers the selected mode's form first and stops on a refusal. PortSheet keeps one page per port
 * and reads each port lazily through its PortReader. Its two apply-to-all actions collect one
 * page, copy part of that record into every other page and rebuild their values.
 */
#include "config/PortPage.h"

#include "resources/StringTable.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace config {

namespace {

// Choices the page offers, by layout; BaudRatesOf and DataBitsOf return these spans.
constexpr std::uint32_t kPlainBaudRates[] = {600,   1200,  2400,  4800,  9600,
                                             19200, 38400, 57600, 115200};
// 576000 is a value the record may hold but the QS pages do not offer.
constexpr std::uint32_t kQsBaudRates[] = {300,   600,   1200,   2400,   4800,   9600,  19200,
                                          38400, 57600, 115200, 230400, 460800, 921600};
constexpr std::uint8_t kPlainDataBits[] = {7, 8};
constexpr std::uint8_t kQsDataBits[] = {5, 6, 7, 8};

// The cast to unsigned char keeps a negative char from being undefined behaviour in isxdigit.
bool IsHexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Reads leading hexadecimal digits, stops at the first other character and keeps only the low
// byte: "0d" gives 13, "1234" gives 0x34, "" gives 0.
unsigned HexValue(std::string_view digits) {
    unsigned value = 0;
    for (const char c : digits) {
        if (!IsHexDigit(c)) {
            break;
        }
        value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                                       ? c - '0'
                                                       : std::tolower(c) - 'a' + 10);
    }
    return value & 0xFF;
}

// Each byte is written as two lowercase digits after one "0x", so {0x0d, 0x0a} gives "0x0d0a" and
// {5} gives "0x05".
std::string HexText(std::initializer_list<unsigned> bytes) {
    std::string text = "0x";
    char two[3];
    for (const unsigned b : bytes) {
        std::snprintf(two, sizeof two, "%.2x", b & 0xFF);
        text += two;
    }
    return text;
}

// Reads leading decimal digits only and saturates at 1000000000 so long input cannot overflow;
// "12ab" gives 12 and text without a leading digit gives 0.
long long ParseNumber(std::string_view text) {
    long long value = 0;
    bool any = false;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            break;
        }
        any = true;
        value = std::min<long long>(value * 10 + (c - '0'), 1'000'000'000);
    }
    return any ? value : 0;
}

bool PortInRange(long long port, long long low) {
    return port >= low && port <= 65535;
}

int FirstOctet(platform::Ipv4 address) {
    return platform::Octets(address)[0];
}

// The form checks accept a first octet of 1 to 223 only; 0.x.x.x or 224.x.x.x is refused.
bool FirstOctetValid(platform::Ipv4 address) {
    const int first = FirstOctet(address);
    return first >= 1 && first <= 223;
}

// A range is one network when the first three octets match; only the last octet may differ.
bool SameNetwork(platform::Ipv4 from, platform::Ipv4 to) {
    const auto a = platform::Octets(from);
    const auto b = platform::Octets(to);
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// Only the last octet is compared, so SameNetwork must hold first for this to mean anything.
bool InOrder(platform::Ipv4 from, platform::Ipv4 to) {
    return platform::Octets(to)[3] >= platform::Octets(from)[3];
}

// Form ports are held as typed, and out-of-range text is pinned to 0..65535 before it goes into a
// record.
std::uint16_t Port16(long long value) {
    return static_cast<std::uint16_t>(std::clamp<long long>(value, 0, 65535));
}

// The delimiter controls that show an old-form type and value.
DelimiterControls ControlsOf(std::uint8_t type, std::uint16_t value, Layout layout) {
    // When the type is not the timer, the timer box still shows the layout's minimum: 10 on QS
    // pages, 0 otherwise.
    DelimiterControls c;
    c.timerText = std::to_string(TimerMinimum(layout));
    c.charactersText = "0x";
    switch (type) {
    case kDelimiterTimer:
        c.choice = DelimiterControls::Choice::Timer;
        c.timerText = std::to_string(value);
        break;
    case kDelimiterOneChar:
        c.choice = DelimiterControls::Choice::Characters;
        // A one-character delimiter keeps its byte in the high half of the value, so 0x0d00 shows
        // as "0x0d".
        c.charactersText = HexText({static_cast<unsigned>(value >> 8)});
        break;
    case kDelimiterTwoChars:
        c.choice = DelimiterControls::Choice::Characters;
        c.charactersText = HexText({static_cast<unsigned>(value >> 8), value & 0xFFu});
        break;
    case kDelimiterDisabled:
        c.enabled = false;
        break;
    // An unknown type leaves no radio selected and the group enabled.
    default:
        break;
    }
    return c;
}

// Collects one delimiter group into an old-form type and value.
void CollectDelimiter(const DelimiterControls& c, Layout layout, std::uint8_t& type,
                      std::uint16_t& value) {
    // Only QS pages have the Enable box; on other layouts an unticked box is ignored. A disabled
    // group keeps its old value.
    if (layout == Layout::Qs && !c.enabled) {
        type = kDelimiterDisabled;
        return;
    }
    switch (c.choice) {
    case DelimiterControls::Choice::Timer:
        type = kDelimiterTimer;
        value = static_cast<std::uint16_t>(ClampTimer(ParseNumber(c.timerText), layout));
        break;
    case DelimiterControls::Choice::Characters: {
        // The text is fixed first, so it begins "0x" and has at most six characters. Up to four
        // characters means one byte: "0x0d" gives type one-char, value 0x0d00. "0x0d0a" gives
        // first 0x0d and second 0x0a, value 0x0d0a. A bare "0x" yields one-char with value 0.
        const std::string text = FixCharactersText(c.charactersText).text;
        if (text.size() <= 4) {
            type = kDelimiterOneChar;
            value = static_cast<std::uint16_t>(HexValue(std::string_view(text).substr(2)) << 8);
        } else {
            type = kDelimiterTwoChars;
            const unsigned first = HexValue(std::string_view(text).substr(2, 2));
            const unsigned second = HexValue(std::string_view(text).substr(4));
            value = static_cast<std::uint16_t>(first << 8 | second);
        }
        break;
    }
    // No selection leaves both type and value unchanged.
    case DelimiterControls::Choice::None:
        break;
    }
}

// The characters of a new-form direction as the advanced form shows them.
std::string CharactersText(const NewDelimiter& d) {
    // With fewer than two characters only the first byte is shown, even when the count is 0.
    if (d.charCount >= 2) {
        return HexText({d.chars[0], d.chars[1]});
    }
    return HexText({d.chars[0]});
}

DelimiterDirectionForm DirectionOf(const NewDelimiter& d, bool withAuto) {
    DelimiterDirectionForm f;
    f.timer = (d.mask & kMaskTimer) != 0;
    f.autoTimer = withAuto && (d.timer & kTimerAuto) != 0;
    // The low 15 bits hold the timer; the auto flag sits outside them and is reported only for the
    // serial-to-network direction.
    f.timerValue = d.timer & 0x7FFF;
    f.characters = (d.mask & kMaskChars) != 0;
    f.charactersText = f.characters ? CharactersText(d) : std::string();
    f.maxBytes = (d.mask & kMaskMaxBytes) != 0;
    f.maxBytesValue = d.maxBytes;
    return f;
}

NewDelimiter DirectionFrom(const DelimiterDirectionForm& f, bool withAuto) {
    NewDelimiter d;
    // Every rebuilt direction starts with this bit set, whatever else is ticked; unticked parts
    // keep the default values of NewDelimiter.
    d.mask = 0x80;
    if (f.timer) {
        d.mask |= kMaskTimer;
        d.timer = static_cast<std::uint16_t>(std::clamp<long long>(f.timerValue, 0, kTimerMax));
        if (withAuto && f.autoTimer) {
            d.timer |= kTimerAuto;
        }
    }
    const std::string_view text = f.charactersText;
    // Characters count only with at least "0x" and two digits. "0x0d" gives one character 0x0d,
    // and "0x0d0a" gives two. Shorter or malformed text drops the characters flag silently.
    if (f.characters && text.size() >= 4 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        d.mask |= kMaskChars;
        d.chars[0] = static_cast<std::uint8_t>(HexValue(text.substr(2, 2)));
        if (text.size() > 4) {
            d.charCount = 2;
            d.chars[1] = static_cast<std::uint8_t>(HexValue(text.substr(4, 2)));
        } else {
            d.charCount = 1;
        }
    }
    // A ticked maximum of 0 is treated as unticked; other values are held to 0..1452.
    if (f.maxBytes && f.maxBytesValue != 0) {
        d.mask |= kMaskMaxBytes;
        d.maxBytes =
            static_cast<std::uint16_t>(std::clamp<long long>(f.maxBytesValue, 0, kMaxBytesLimit));
    }
    return d;
}

// The link mode of the page's radio, built from its form, with the record's virtual COM choice.
FormVerdict CollectLinkMode(const PortPageValues& v, const PageSetup& setup, PortRecord& record) {
    // Each branch checks its form before touching the record, so a refused form leaves the
    // record's link mode as it was.
    const bool qs = setup.layout == Layout::Qs;
    switch (v.linkMode) {
    case kTcpServer: {
        if (const FormVerdict verdict = CheckTcpServer(v.server, qs); !verdict.Accepted()) {
            return verdict;
        }
        TcpServerMode mode;
        // Starting from the record's own server settings keeps fields the form does not show when
        // the mode is unchanged. After a mode switch the defaults are used.
        if (const auto* old = std::get_if<TcpServerMode>(&record.linkMode)) {
            mode = *old;
        }
        mode.localPort = Port16(v.server.localPort);
        mode.filterFlag = v.server.filter ? 1 : 0;
        mode.filterAddress = v.server.filterAddress;
        // The connection limit exists only on the QS form and is held to 1..4; other layouts keep
        // the old value.
        if (qs) {
            mode.maxConnections =
                static_cast<std::uint32_t>(std::clamp(v.server.connectionLimit, 1, 4));
        }
        record.linkMode = mode;
        record.virtualCom = v.server.virtualCom ? kEnabled : kDisabled;
        return {};
    }
    case kTcpClient: {
        if (const FormVerdict verdict = CheckTcpClient(v.client, qs); !verdict.Accepted()) {
            return verdict;
        }
        TcpClientMode mode;
        if (const auto* old = std::get_if<TcpClientMode>(&record.linkMode)) {
            mode = *old;
        }
        mode.destination = v.client.destination;
        mode.destinationPort = Port16(v.client.destinationPort);
        // The second destination is only on the QS form; other layouts keep what the record held.
        if (qs) {
            mode.secondEnabled = v.client.second ? 1 : 0;
            mode.secondAddress = v.client.secondAddress;
            mode.secondPort = Port16(v.client.secondPort);
        }
        record.linkMode = mode;
        record.virtualCom = v.client.virtualCom ? kEnabled : kDisabled;
        return {};
    }
    case kUdp: {
        if (setup.twoLans) {
            if (const FormVerdict verdict = CheckTwoLans(v.lans); !verdict.Accepted()) {
                return verdict;
            }
            // The two-LAN mode is rebuilt wholly from the form, so no earlier field survives.
            UdpTwoLansMode mode;
            for (std::size_t k = 0; k < 2; ++k) {
                mode.lans[k] = {v.lans.lans[k].from, v.lans.lans[k].to,
                                Port16(v.lans.lans[k].destinationPort),
                                Port16(v.lans.lans[k].localPort)};
            }
            record.linkMode = mode;
        } else if (qs) {
            if (const FormVerdict verdict = CheckUdpQs(v.udpQs); !verdict.Accepted()) {
                return verdict;
            }
            UdpMode mode;
            mode.localPort = Port16(v.udpQs.localPort);
            // The QS group list replaces the record's groups, one group per form row.
            for (const UdpGroupForm& g : v.udpQs.groups) {
                mode.groups.push_back(
                    {static_cast<std::uint8_t>(g.enabled ? 1 : 0), Port16(g.port), g.from, g.to});
            }
            record.linkMode = mode;
        } else {
            if (const FormVerdict verdict = CheckUdp(v.udp); !verdict.Accepted()) {
                return verdict;
            }
            UdpMode mode;
            if (const auto* old = std::get_if<UdpMode>(&record.linkMode)) {
                mode = *old;
            }
            mode.localPort = Port16(v.udp.localPort);
            // The plain UDP form edits only the first group and keeps any further groups. An empty
            // list gets one group so index 0 exists.
            if (mode.groups.empty()) {
                mode.groups.resize(1);
            }
            mode.groups[0].from = v.udp.destination;
            mode.groups[0].port = Port16(v.udp.destinationPort);
            record.linkMode = mode;
        }
        // UDP modes never carry virtual COM, so it is cleared whichever UDP form was used.
        record.virtualCom = kDisabled;
        return {};
    }
    // With no radio selected the link mode and virtual COM stay as they were.
    default:
        return {};
    }
}

} // namespace

std::span<const std::uint32_t> BaudRatesOf(Layout layout) {
    if (layout == Layout::Qs) {
        return kQsBaudRates;
    }
    return kPlainBaudRates;
}

std::span<const std::uint8_t> DataBitsOf(Layout layout) {
    if (layout == Layout::Qs) {
        return kQsDataBits;
    }
    return kPlainDataBits;
}

int TimerMinimum(Layout layout) {
    return layout == Layout::Qs ? 10 : 0;
}

// For example, 5 on a QS page becomes 10, and 40000 on any page becomes 30000.
int ClampTimer(long long value, Layout layout) {
    return static_cast<int>(std::clamp<long long>(value, TimerMinimum(layout), kTimerMax));
}

// Truncates to six characters first, then repairs each position. "abc" becomes "0xc", and "0X1g"
// becomes "0X10" (uppercase X kept); `changed` tells the caller to replace the field.
FixedText FixCharactersText(std::string_view text) {
    FixedText fixed;
    fixed.text = std::string(text.substr(0, kCharactersMaxLength));
    fixed.changed = fixed.text.size() != text.size();
    for (std::size_t i = 0; i < fixed.text.size(); ++i) {
        char& c = fixed.text[i];
        const char wanted = i == 0 && c != '0'               ? '0'
                            : i == 1 && c != 'x' && c != 'X' ? 'x'
                            : i >= 2 && !IsHexDigit(c)       ? '0'
                                                             : c;
        if (wanted != c) {
            c = wanted;
            fixed.changed = true;
        }
    }
    return fixed;
}

std::string CutAlias(std::string_view text) {
    return std::string(text.substr(0, kAliasMaxLength));
}

bool HardwareFlowAllowed(std::uint8_t interfaceType) {
    return interfaceType == kRs232;
}

// Only a switch to RS485 or RS422 drops Hardware (3) to None (1); every other pair is returned
// unchanged.
std::uint8_t FlowControlFor(std::uint8_t interfaceType, std::uint8_t flowControl) {
    constexpr std::uint8_t kHardware = 3;
    constexpr std::uint8_t kNone = 1;
    if ((interfaceType == kRs485 || interfaceType == kRs422) && flowControl == kHardware) {
        return kNone;
    }
    return flowControl;
}

bool OffersTwoLans(std::string_view model, std::string_view apInfo) {
    if (model.find("QS7616") != std::string_view::npos) {
        return true;
    }
    if (model != "HX31S-ZETA" && model != "HX3308S-ZETAV2" && model != "HX3304S-ZETA") {
        return false;
    }
    // Needs four characters after "ver", for example "ver1.43" giving "1.43". They are lowercased
    // and compared to "1.42" character by character, as strings rather than as numbers.
    const std::size_t at = apInfo.find("ver");
    if (at == std::string_view::npos || apInfo.size() < at + 7) {
        return false;
    }
    std::string version(apInfo.substr(at + 3, 4));
    for (char& c : version) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return version >= "1.42";
}

FormVerdict CheckTcpServer(const TcpServerForm& form, bool qs) {
    const FormVerdict address{res::kFirstOctetRange, TcpServerForm::kFilterAddressField};
    const FormVerdict port{res::kPortRangeFromOne, TcpServerForm::kLocalPortField};
    // The order of failures differs by layout. Other layouts report a bad filter address before
    // the port; QS pages report the port first. The address counts only when the filter is ticked.
    const bool addressBad = form.filter && !FirstOctetValid(form.filterAddress);
    if (!qs && addressBad) {
        return address;
    }
    if (!PortInRange(form.localPort, 1)) {
        return port;
    }
    if (addressBad) {
        return address;
    }
    return {};
}

FormVerdict CheckTcpClient(const TcpClientForm& form, bool qs) {
    if (!FirstOctetValid(form.destination)) {
        return {res::kFirstOctetRange, TcpClientForm::kDestinationField};
    }
    if (!PortInRange(form.destinationPort, 1)) {
        return {res::kPortRangeFromOne, TcpClientForm::kPortField};
    }
    // The second destination is checked only on QS pages and only when it is ticked.
    if (qs && form.second) {
        if (!FirstOctetValid(form.secondAddress)) {
            return {res::kFirstOctetRange, TcpClientForm::kSecondAddressField};
        }
        if (!PortInRange(form.secondPort, 1)) {
            return {res::kPortRangeFromOne, TcpClientForm::kSecondPortField};
        }
    }
    return {};
}

FormVerdict CheckUdp(const UdpForm& form) {
    if (form.destination == 0) {
        return {res::kAddressNotZero, UdpForm::kDestinationField};
    }
    // The UDP local port may be 0; the destination port must be 1..65535.
    if (!PortInRange(form.localPort, 0)) {
        return {res::kPortRangeFromZero, UdpForm::kLocalPortField};
    }
    if (!PortInRange(form.destinationPort, 1)) {
        return {res::kPortRangeFromOne, UdpForm::kPortField};
    }
    return {};
}

FormVerdict CheckUdpGroup(const UdpGroupForm& group) {
    if (!group.enabled) {
        return {};
    }
    if (!PortInRange(group.port, 1)) {
        return {res::kPortRangeFromOne, UdpQsForm::kGroupPortField};
    }
    if (group.from == 0) {
        return {res::kAddressNotZero, UdpQsForm::kGroupFromField};
    }
    if (group.to == 0) {
        return {res::kAddressNotZero, UdpQsForm::kGroupToField};
    }
    if (!SameNetwork(group.from, group.to)) {
        return {res::kRangeNotOneNetwork, UdpQsForm::kGroupToField};
    }
    if (!InOrder(group.from, group.to)) {
        return {res::kRangeOutOfOrder, UdpQsForm::kGroupToField};
    }
    return {};
}

FormVerdict CheckUdpQs(const UdpQsForm& form) {
    if (!PortInRange(form.localPort, 0)) {
        return {res::kPortRangeFromZero, UdpQsForm::kLocalPortField};
    }
    for (std::size_t k = 0; k < form.groups.size(); ++k) {
        FormVerdict verdict = CheckUdpGroup(form.groups[k]);
        if (!verdict.Accepted()) {
            // The index of the first failing group is returned so the page can select it in the
            // list.
            verdict.group = static_cast<int>(k);
            return verdict;
        }
    }
    return {};
}

FormVerdict CheckTwoLans(const TwoLansForm& form) {
    for (int k = 0; k < 2; ++k) {
        const LanForm& lan = form.lans[static_cast<std::size_t>(k)];
        if (!SameNetwork(lan.from, lan.to)) {
            // LAN k's field is k * 10 plus the field constant, so the second LAN's port failure
            // names field 12.
            return {res::kRangeNotOneNetwork, k * 10 + TwoLansForm::kToField};
        }
        if (!InOrder(lan.from, lan.to)) {
            return {res::kRangeOutOfOrder, k * 10 + TwoLansForm::kToField};
        }
        if (lan.destinationPort == 0 || !PortInRange(lan.destinationPort, 1)) {
            return {res::kPortRangeFromOne, k * 10 + TwoLansForm::kPortField};
        }
    }
    return {};
}

FormVerdict CheckGroupDisable(int index) {
    if (index == 0) {
        // The first group is never unticked; the verdict keeps group 0 selected and names no
        // field.
        return {res::kFirstGroupRequired, -1, 0};
    }
    return {};
}

AdvancedDelimiterForm AdvancedDelimiterFormOf(const PortRecord& record) {
    return {DirectionOf(record.sn, true), DirectionOf(record.ns, false)};
}

void ApplyAdvancedDelimiter(const AdvancedDelimiterForm& form, PortRecord& record) {
    record.sn = DirectionFrom(form.serialToNetwork, true);
    record.ns = DirectionFrom(form.networkToSerial, false);
}

PortPageValues ValuesOf(const PortRecord& record, const std::array<PortRecord, 3>& copies,
                        const PageSetup& setup) {
    PortPageValues v;
    const std::uint8_t mode = ModeCode(record.linkMode);
    // The two-LAN code shows as the UDP radio; any other code outside 1..3 leaves no radio
    // selected.
    v.linkMode = mode == kUdpTwoLans ? kUdp : (mode >= kTcpServer && mode <= kUdp ? mode : 0);

    // Each mode form reads its copy, not the record, so unselected modes show the settings kept or
    // read for them.
    const auto server = std::get_if<TcpServerMode>(&copies[0].linkMode);
    if (server != nullptr) {
        v.server.localPort = server->localPort;
        v.server.filter = server->filterFlag == 1;
        v.server.filterAddress = server->filterAddress;
        // Held to 1..4 for display, so a device value of 0 shows as 1.
        v.server.connectionLimit =
            static_cast<int>(std::clamp<std::uint32_t>(server->maxConnections, 1, 4));
    }
    v.server.virtualCom = copies[0].virtualCom == kEnabled;
    if (const auto* client = std::get_if<TcpClientMode>(&copies[1].linkMode)) {
        v.client.destination = client->destination;
        v.client.destinationPort = client->destinationPort;
        v.client.second = client->secondEnabled == 1;
        v.client.secondAddress = client->secondAddress;
        v.client.secondPort = client->secondPort;
    }
    v.client.virtualCom = copies[1].virtualCom == kEnabled;
    // The QS group list always has between 1 and kMaxUdpGroups rows. Only as many device groups as
    // fit are copied; the rest stay at their defaults.
    v.udpQs.groups.resize(static_cast<std::size_t>(std::clamp(setup.udpGroups, 1, kMaxUdpGroups)));
    if (const auto* udp = std::get_if<UdpMode>(&copies[2].linkMode)) {
        v.udp.localPort = udp->localPort;
        if (!udp->groups.empty()) {
            v.udp.destination = udp->groups[0].from;
            v.udp.destinationPort = udp->groups[0].port;
        }
        v.udpQs.localPort = udp->localPort;
        for (std::size_t k = 0; k < v.udpQs.groups.size() && k < udp->groups.size(); ++k) {
            const UdpGroup& g = udp->groups[k];
            v.udpQs.groups[k] = {g.enabled == 1, g.port, g.from, g.to};
        }
    }
    if (const auto* lans = std::get_if<UdpTwoLansMode>(&copies[2].linkMode)) {
        for (std::size_t k = 0; k < 2; ++k) {
            const LanRange& l = lans->lans[k];
            v.lans.lans[k] = {l.from, l.to, l.destinationPort, l.localPort};
        }
    }

    v.interfaceType = record.interfaceType;
    v.baudRate = record.baudRate;
    v.dataBits = record.dataBits;
    v.stopBits = record.stopBits;
    v.parity = record.parity;
    // Both delimiter groups come from the old-form fields even when the record uses the new form,
    // whose fields are shown by the advanced form instead.
    v.delimiters[0] = ControlsOf(record.snDelimiterType, record.snDelimiterValue, setup.layout);
    v.delimiters[1] = ControlsOf(record.nsDelimiterType, record.nsDelimiterValue, setup.layout);
    v.flowControl = record.flowControl;
    v.keepSerialBuffer = record.keepSerialBuffer;
    v.alias = std::string(record.Alias());
    v.ethernetPort = record.ethernetPort;
    return v;
}

FormVerdict CollectPage(const PortPageValues& values, const PageSetup& setup, PortRecord& record) {
    // Works on a copy and assigns it back only at the end, so a refused link-mode form leaves
    // `record` untouched.
    PortRecord collected = record;
    if (const FormVerdict verdict = CollectLinkMode(values, setup, collected);
        !verdict.Accepted()) {
        return verdict;
    }
    // A control left at 0 (nothing selected) keeps the record's field rather than writing 0.
    const auto keep = [](std::uint8_t shown, std::uint8_t& field) {
        if (shown != 0) {
            field = shown;
        }
    };
    keep(values.interfaceType, collected.interfaceType);
    if (values.baudRate != 0) {
        collected.baudRate = values.baudRate;
    }
    keep(values.dataBits, collected.dataBits);
    keep(values.stopBits, collected.stopBits);
    keep(values.parity, collected.parity);
    // With the new delimiter form the old-form fields are left alone. Plain and ZETA pages collect
    // only the serial-to-network group.
    if (collected.newDelimiter == 0) {
        CollectDelimiter(values.delimiters[0], setup.layout, collected.snDelimiterType,
                         collected.snDelimiterValue);
        if (setup.layout == Layout::Qs) {
            CollectDelimiter(values.delimiters[1], setup.layout, collected.nsDelimiterType,
                             collected.nsDelimiterValue);
        }
    }
    keep(values.flowControl, collected.flowControl);
    // QS pages always write disabled here, and a 0 on other pages also becomes disabled.
    collected.keepSerialBuffer = setup.layout == Layout::Qs || values.keepSerialBuffer == 0
                                     ? kDisabled
                                     : values.keepSerialBuffer;
    // The alias is cleared first so QS pages write an empty one; other layouts write the form's
    // text cut to six characters.
    collected.SetAlias("");
    if (setup.layout != Layout::Qs) {
        collected.SetAlias(CutAlias(values.alias));
    }
    // Only ZETA pages set the Ethernet port, held to 1..2: 0 gives 1 and 5 gives 2.
    if (setup.layout == Layout::Zeta) {
        collected.ethernetPort =
            static_cast<std::uint8_t>(values.ethernetPort > 2    ? 2
                                      : values.ethernetPort <= 0 ? 1
                                                                 : values.ethernetPort);
    }
    record = collected;
    return {};
}

std::optional<long long> FormLocalPort(const PortPageValues& values, const PageSetup& setup,
                                       std::uint8_t mode) {
    if (mode == kTcpServer) {
        return values.server.localPort;
    }
    // The two-LAN UDP form and the TCP client form have no single local port, so conflicts are not
    // checked for them.
    if (mode == kUdp && !setup.twoLans) {
        return setup.layout == Layout::Qs ? values.udpQs.localPort : values.udp.localPort;
    }
    return std::nullopt;
}

std::uint16_t ShiftLocalPort(std::uint16_t port, int delta) {
    long long value = static_cast<long long>(port) + delta;
    // Wraps through 1..65535 with no 0. For example, 65535 + 1 gives 1, 1 - 1 gives 65535, and
    // 8000 + 2 gives 8002.
    value = ((value - 1) % 65535 + 65535) % 65535 + 1;
    return static_cast<std::uint16_t>(value);
}

void CopyPortProperties(const PortRecord& from, PortRecord& to) {
    // The whole record is copied, virtual COM included, and only the target's own link mode is put
    // back.
    LinkMode mode = to.linkMode;
    to = from;
    to.linkMode = std::move(mode);
}

void CopyLinkMode(const PortRecord& from, int fromPort, PortRecord& to, int toPort) {
    to.linkMode = from.linkMode;
    // For example, a server on local port 4001 copied from port 1 to port 3 gets 4003. The two-LAN
    // UDP mode is copied without any shift.
    const int delta = toPort - fromPort;
    if (auto* server = std::get_if<TcpServerMode>(&to.linkMode)) {
        server->localPort = ShiftLocalPort(server->localPort, delta);
        to.virtualCom = from.virtualCom;
    } else if (std::holds_alternative<TcpClientMode>(to.linkMode)) {
        to.virtualCom = from.virtualCom;
    } else if (auto* udp = std::get_if<UdpMode>(&to.linkMode)) {
        // UDP takes no virtual COM from the source; the target keeps its own.
        udp->localPort = ShiftLocalPort(udp->localPort, delta);
    }
}

PortSheet::PortSheet(const PageSetup& setup, int portCount, PortReader reader)
    : setup_(setup), reader_(std::move(reader)) {
    // Pages are numbered from 1 in order, and a negative or excessive count is held to
    // 0..kMaxPorts.
    const int count = std::clamp(portCount, 0, kMaxPorts);
    for (int i = 0; i < count; ++i) {
        PortPage page;
        page.port = i + 1;
        pages_.push_back(std::move(page));
    }
}

void PortSheet::Show(int index) {
    PortPage& p = page(index);
    // Only the first showing reads; later calls keep whatever the page holds.
    if (!p.shown) {
        p.shown = true;
        Refresh(index);
    }
}

bool PortSheet::Refresh(int index) {
    PortPage& p = page(index);
    p.shown = true;
    // With no read function the page loses its record and the call reports failure, as a failed
    // read does.
    p.record = reader_.read ? reader_.read(p.port) : std::nullopt;
    if (!p.record) {
        return false;
    }
    ShowRecord(p);
    return true;
}

void PortSheet::SetRecord(int index, const PortRecord& record) {
    PortPage& p = page(index);
    p.shown = true;
    p.record = record;
    ShowRecord(p);
}

void PortSheet::ReadOtherModes(PortPage& p) {
    // Requires a record. Each copy starts as the whole record so its non-link fields match. The
    // slot of the current mode, and the UDP slot for the two-LAN mode, keep the record's own link
    // mode.
    const std::uint8_t current = ModeCode(p.record->linkMode);
    for (std::uint8_t mode = kTcpServer; mode <= kUdp; ++mode) {
        PortRecord& copy = p.copies[mode - 1];
        copy = *p.record;
        if (mode == current || (mode == kUdp && current == kUdpTwoLans)) {
            continue;
        }
        copy.linkMode = MakeLinkMode(mode);
        if (setup_.layout == Layout::Qs && reader_.readMode) {
            // Queries 5, 6, 7 ask for modes 1, 2, 3.
            reader_.readMode(static_cast<std::uint8_t>(mode + 4), copy);
            // An answer of another mode, or none at all, falls back to the default settings of the
            // wanted mode.
            if (ModeCode(copy.linkMode) != mode) {
                copy.linkMode = MakeLinkMode(mode);
            }
        }
    }
}

void PortSheet::ShowRecord(PortPage& p) {
    ReadOtherModes(p);
    p.values = ValuesOf(*p.record, p.copies, setup_);
}

// Only the current mode's copy follows the record, so values typed into other modes' copies
// survive; nothing is read from the device.
void PortSheet::Redisplay(PortPage& p) {
    const std::uint8_t mode = ModeCode(p.record->linkMode);
    const std::uint8_t slot = mode == kUdpTwoLans ? kUdp : mode;
    if (slot >= kTcpServer && slot <= kUdp) {
        p.copies[slot - 1] = *p.record;
    }
    p.values = ValuesOf(*p.record, p.copies, setup_);
}

bool PortSheet::ApplyToAllEnabled(int index) const {
    return setup_.layout == Layout::Qs && !setup_.applyToAllLocked && page(index).record;
}

std::optional<int> PortSheet::LocalPortConflict(int index, std::uint8_t mode,
                                                long long localPort) const {
    for (int k = 0; k < size(); ++k) {
        const PortPage& other = page(k);
        // Pages are compared by their form values and radio, not their records, so unsaved edits
        // on other pages count. The result is a port number, not a page index.
        if (k == index || !other.record || other.values.linkMode != mode) {
            continue;
        }
        const auto used = FormLocalPort(other.values, setup_, mode);
        if (used && *used == localPort) {
            return other.port;
        }
    }
    return std::nullopt;
}

FormVerdict PortSheet::Collect(int index) {
    PortPage& p = page(index);
    // A page that never got a record is treated as accepted and nothing changes.
    if (!p.record) {
        return {};
    }
    return CollectPage(p.values, setup_, *p.record);
}

FormVerdict PortSheet::ApplyPropertiesToAll(int index) {
    // Locked devices and pages without a record return an accepted verdict and copy nothing.
    if (!page(index).record || setup_.applyToAllLocked) {
        return {};
    }
    if (const FormVerdict verdict = Collect(index); !verdict.Accepted()) {
        return verdict;
    }
    // The source is copied out before the loop because Refresh and Redisplay write other pages.
    // Pages whose read fails are skipped.
    const PortRecord source = *page(index).record;
    for (int k = 0; k < size(); ++k) {
        if (k == index || (!page(k).record && !Refresh(k))) {
            continue;
        }
        PortPage& target = page(k);
        CopyPortProperties(source, *target.record);
        Redisplay(target);
    }
    return {};
}

FormVerdict PortSheet::ApplyLinkModeToAll(int index) {
    if (!page(index).record || setup_.applyToAllLocked) {
        return {};
    }
    if (const FormVerdict verdict = Collect(index); !verdict.Accepted()) {
        return verdict;
    }
    const PortRecord source = *page(index).record;
    const int sourcePort = page(index).port;
    for (int k = 0; k < size(); ++k) {
        if (k == index || (!page(k).record && !Refresh(k))) {
            continue;
        }
        PortPage& target = page(k);
        // Each target's local port shifts by its distance in port numbers from the source page.
        CopyLinkMode(source, sourcePort, *target.record, target.port);
        Redisplay(target);
    }
    return {};
}

} // namespace config
