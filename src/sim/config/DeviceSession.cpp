/*
 * Answers the requests of one configuration connection against a device state that other
 * connections share under a mutex. Handle is the entry point: it gates everything behind a
 * signature check, keeps the selected port, and sends reads to ReadAll and writes to Set. Set
 * stores each value in the selected port or the device and appends the echoed reply. Link-mode
 * blocks pass through ModePayload and StoreMode, which handle both the plain 8-byte form and the
 * longer packed form. Fault switches in the device state change how passwords, SNMP texts and
 * restarts behave.
 */
#include "DeviceSession.h"

#include <algorithm>

namespace sim::config {

namespace {

// 1 + 2 + 4 + 4 bytes, the layout StoreMode reads and ModePayload writes for each group.
constexpr std::size_t kUdpGroupSize = 11; // enable, port, first and last address
// A link-mode payload of exactly this length is read as the plain form; any other length is read
// as packed.
constexpr std::size_t kPlainModeSize = 8;
// An alias longer than this is cut to its first six characters when it is set.
constexpr std::size_t kAliasRoom = 6;

// The one-byte settings of a port, by the subcommand that sets them.
struct ByteSettingOf {
    std::uint8_t sub;
    std::uint8_t PortState::*member;
};
// Set, ReadAll and ByteSetting all go through this table, so a one-byte setting listed here is
// stored and echoed with no code of its own.
constexpr ByteSettingOf kByteSettings[] = {
    {kDataSize, &PortState::dataBits},    {kParity, &PortState::parity},
    {kStopSize, &PortState::stopBits},    {kControl, &PortState::flow},
    {kIfType, &PortState::interfaceType}, {kVcom, &PortState::vcom},
    {kEthernet, &PortState::ethernet},    {kKeep, &PortState::keep},
};

// Linear search of kByteSettings. A null result means `sub` is not a one-byte setting, and Set
// then falls through to its own switch.
std::uint8_t* ByteSetting(PortState& p, std::uint8_t sub) {
    for (const ByteSettingOf& setting : kByteSettings) {
        if (setting.sub == sub) {
            return &(p.*setting.member);
        }
    }
    return nullptr;
}

// The shortest data a set item of `sub` carries (the parser takes nothing shorter).
std::size_t MinimumLength(std::uint8_t sub) {
    // Set drops a shorter request without a reply, so its indexing never reads past the data: baud
    // needs four bytes, an old delimiter needs a type and a 16-bit value, and an alias needs an
    // item and its NUL.
    switch (sub) {
    case kBaud:
        return 4;
    case kOldSn:
    case kOldNs:
        return 3;
    case kAlias:
        return 2;
    default:
        return 1;
    }
}

// Item 1, the text, NUL.
Bytes AliasData(const std::string& alias) {
    Bytes data;
    ByteWriter(data).U8(1).Text(alias, alias.size() + 1);
    return data;
}

// A type byte, then the value little-endian: the same three bytes a set request carries, so a read
// reports what a write stored.
Bytes OldDelimiter(std::uint8_t type, std::uint16_t value) {
    Bytes data;
    ByteWriter(data).U8(type).Le16(value);
    return data;
}

// The mark is the link mode on an echo and mode + 10 on a query.
Bytes ModeData(Form form, const PortState& p, std::uint8_t mark, std::uint8_t mode) {
    Bytes data;
    ByteWriter(data).U8(mark).Raw(ModePayload(form, p, mode));
    return data;
}

} // namespace

Bytes ModePayload(Form form, const PortState& p, std::uint8_t mode) {
    Bytes b;
    ByteWriter w(b);
    // Only the Qs form uses the packed layout. Plain mode 1 is 2 + 1 + 4 + 1 = 8 bytes; packed
    // mode 1 adds the 4-byte connection limit, for 12.
    const bool packed = form == Form::Qs;
    switch (mode) {
    case 1:
        w.Le16(p.serverPort).U8(p.filter).Address(p.filterAddress);
        if (packed) {
            w.Le32(p.maxConnections);
        }
        w.U8(0); // the spare byte (plain: the fourth 0 of 8; packed: after 11)
        break;
    // Plain: address, port and two zero bytes, 8 in all. Packed: 4 + 2 + 1 + 4 + 2 + 1 = 14.
    case 2:
        w.Address(p.destination).Le16(p.destinationPort);
        if (packed) {
            w.U8(p.second).Address(p.secondAddress).Le16(p.secondPort).U8(0);
        } else {
            w.Zeros(2);
        }
        break;
    case 3:
        // Packed UDP is 2 bytes plus 11 per group, e.g. 24 for two groups. Plain shows only the
        // first group's start address and port; an empty group list reads as a zeroed group.
        if (packed) {
            w.Le16(p.udpLocalPort);
            for (const UdpGroup& g : p.groups) {
                w.U8(g.enable).Le16(g.port).Address(g.from).Address(g.to);
            }
        } else {
            const UdpGroup first = p.groups.empty() ? UdpGroup{} : p.groups[0];
            w.Address(first.from).Le16(first.port).Le16(p.udpLocalPort);
        }
        break;
    default:
        // Mode 4, and any other value, sends the stored LAN bytes as they are.
        w.Raw(p.lans);
        break;
    }
    return b;
}

void StoreMode(PortState& p, std::uint8_t mode, const std::uint8_t* d, std::size_t n) {
    // The form is told by length alone: exactly 8 bytes is plain, anything else is packed.
    const bool plain = n == kPlainModeSize;
    switch (mode) {
    case 1:
        // Both forms lay out these seven bytes alike. Shorter data leaves these fields as they
        // were, yet linkMode is still switched to 1 below.
        if (n >= 7) {
            p.serverPort = LoadLe16(d);
            p.filter = d[2];
            p.filterAddress = LoadAddress(d + 3);
        }
        if (!plain && n >= 11) {
            p.maxConnections = LoadLe32(d + 7);
        }
        break;
    case 2:
        if (n >= 6) {
            p.destination = LoadAddress(d);
            p.destinationPort = LoadLe16(d + 4);
        }
        // Packed client data adds the second destination and needs at least 13 bytes.
        if (!plain && n >= 13) {
            p.second = d[6];
            p.secondAddress = LoadAddress(d + 7);
            p.secondPort = LoadLe16(d + 11);
        }
        break;
    case 3:
        // Plain data holds one address. It is stored as both ends of the first group, which is
        // created if the port has none and then enabled.
        if (plain) {
            if (p.groups.empty()) {
                p.groups.resize(1);
            }
            p.groups[0].from = LoadAddress(d);
            p.groups[0].to = LoadAddress(d);
            p.groups[0].port = LoadLe16(d + 4);
            p.groups[0].enable = 1;
            p.udpLocalPort = LoadLe16(d + 6);
        } else if (n >= 2) {
            p.udpLocalPort = LoadLe16(d);
            // Only groups the port already has are filled, and a group is taken only when all 11
            // of its bytes are present. With two groups, group 1 needs n >= 13 and group 2 needs n
            // >= 24.
            for (std::size_t g = 0; g < p.groups.size() && 2 + kUdpGroupSize * (g + 1) <= n; ++g) {
                const std::uint8_t* at = d + 2 + kUdpGroupSize * g;
                p.groups[g] = {at[0], LoadLe16(at + 1), LoadAddress(at + 3), LoadAddress(at + 7)};
            }
        }
        break;
    case 4:
        // At most the LAN buffer's size is copied; shorter data overwrites only its first bytes.
        std::copy_n(d, std::min<std::size_t>(n, p.lans.size()), p.lans.begin());
        break;
    default:
        // An unknown mode changes nothing, not even linkMode.
        return;
    }
    // linkMode is set even when the data was too short to fill any field.
    p.linkMode = mode;
}

// Emits the selected port's state as one subnegotiation per setting, in a fixed order. The Ns
// delimiter is sent only for the Qs form, and the Ethernet byte only for the Zeta form.
void DeviceSession::ReadAll(Bytes& out) const {
    const PortState& p = Port();
    Bytes baud;
    // Baud goes out big-endian, as Set reads it.
    ByteWriter(baud).Be32(p.baud);
    AppendSubnegotiation(out, kBaud + kReplyOffset, baud);
    for (std::uint8_t sub : {kDataSize, kParity, kStopSize, kControl, kIfType}) {
        // ByteSetting cannot return null here: each of these five subcommands has an entry in
        // kByteSettings.
        AppendSubnegotiation(out, sub + kReplyOffset, {*ByteSetting(Port(), sub)});
    }
    AppendSubnegotiation(out, kIfOptionsReply, {d_.interfaceOptions});
    Bytes reserved;
    ByteWriter(reserved).Le16(d_.reserved46);
    AppendSubnegotiation(out, kReservedReply, reserved);
    AppendSubnegotiation(out, kAlias + kReplyOffset, AliasData(p.alias));
    // The mode serves as its own mark, as in Set's echo.
    AppendSubnegotiation(out, kLink + kReplyOffset, ModeData(d_.form, p, p.linkMode, p.linkMode));
    AppendSubnegotiation(out, kVcom + kReplyOffset, {p.vcom});
    AppendSubnegotiation(out, kOldSn + kReplyOffset, OldDelimiter(p.snType, p.snValue));
    if (d_.form == Form::Qs) {
        AppendSubnegotiation(out, kOldNs + kReplyOffset, OldDelimiter(p.nsType, p.nsValue));
    }
    if (d_.form == Form::Zeta) {
        AppendSubnegotiation(out, kEthernet + kReplyOffset, {p.ethernet});
    }
    AppendSubnegotiation(out, kKeep + kReplyOffset, {p.keep});
}

void DeviceSession::Handle(const Subnegotiation& request, Bytes& out) {
    // The lock is held for the whole request, replies included, because the device state is
    // shared.
    std::lock_guard lock(mutex_);
    if (request.sub == kSignature) {
        const std::string given(request.data.begin(), request.data.end());
        // A wrong or refused signature also withdraws an earlier acceptance on this connection.
        accepted_ = given == d_.password && !d_.faults.refusePassword;
        AppendSubnegotiation(out, kSignature + kReplyOffset,
                             {static_cast<std::uint8_t>(accepted_ ? 'S' : 'F')});
        return;
    }
    if (!accepted_) {
        return; // nothing without a password proof
    }
    const Bytes& data = request.data;
    switch (request.sub) {
    case kSelect:
        // Ports are numbered from 1. An out-of-range or malformed select is ignored without a
        // reply and keeps the previous port.
        if (data.size() == 1 && data[0] >= 1 && data[0] <= d_.ports.size()) {
            selected_ = data[0];
        }
        break;
    case kReadAll:
        ReadAll(out);
        break;
    default:
        Set(request.sub, data, out);
        break;
    }
}

// The new password takes effect for the next SIGNATURE. The answer is BD alone, or BD with item 9
// and the password the device now holds.
void DeviceSession::SetPassword(const std::string& wanted, Bytes& out) {
    // The password rides on the alias subcommand as item 9, so its reply goes out as the alias
    // reply.
    const auto reply = static_cast<std::uint8_t>(kAlias + kReplyOffset);
    const bool taken = !d_.faults.refuseNewPassword;
    if (taken) {
        d_.password = wanted;
    }
    // With echo on, the reply carries the password held after this call, so a refused change shows
    // the old one.
    if (d_.passwordEcho) {
        Bytes data;
        ByteWriter(data).U8(kPasswordItem).Text(d_.password, d_.password.size() + 1);
        AppendSubnegotiation(out, reply, data);
    } else {
        AppendSubnegotiation(out, reply, taken ? Bytes{} : Bytes{'F'});
    }
}

// Every set item is stored and echoed with subcommand + 100 and the stored value.
void DeviceSession::SnmpText(std::uint8_t item, const Bytes& data, Bytes& out) {
    std::string* texts[] = {&d_.snmpName, &d_.snmpLocation, &d_.snmpContact};
    // Items 2/3 are the name, 4/5 the location and 6/7 the contact; (item - 2) / 2 gives 0, 1 or
    // 2. Set calls this only for items 2 to 7.
    std::string& text = *texts[(item - 2) / 2];
    if (item % 2 == 1) {
        // Set: the text up to its NUL, at most 16 characters.
        std::string wanted(data.begin() + 1, data.end());
        // For example, data 03 'A' 'B' 00 stores "AB". Text without a NUL is kept whole, up to 16
        // characters.
        wanted = wanted.substr(0, wanted.find('\0')).substr(0, 16);
        text = wanted;
    }
    std::string echo = text;
    // The fault swaps the case of ASCII letters in the echo only; the stored text keeps its case.
    if (d_.faults.echoOtherCase) {
        for (char& c : echo) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            } else if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
    }
    Bytes reply;
    // item | 1 turns a get into its set item, so a get of item 2 is answered as item 3.
    ByteWriter(reply).U8(static_cast<std::uint8_t>(item | 1)).Text(echo, echo.size() + 1);
    AppendSubnegotiation(out, kAlias + kReplyOffset, reply);
}

void DeviceSession::IpSetting(std::uint8_t item, const Bytes& data, Bytes& out) {
    // Items above 5 get no reply.
    if (item > 5) {
        return;
    }
    Ipv4* values[] = {&d_.configIp, &d_.configGateway, &d_.configMask};
    // item / 2 picks the address, gateway or mask. Odd items also store the four bytes after the
    // item.
    Ipv4& value = *values[item / 2];
    if (item % 2 == 1) {
        value = LoadAddress(data.data() + 1);
    }
    Bytes reply;
    ByteWriter(reply).U8(static_cast<std::uint8_t>(item | 1)).Address(value);
    AppendSubnegotiation(out, kAddressSub + kReplyOffset, reply);
}

// With resetAfterPorts, a restart falls due once every port has been written.
void DeviceSession::NotePortWritten() {
    if (!d_.faults.resetAfterPorts) {
        return;
    }
    // One bit per port, with bit 0 for port 1.
    d_.portsWritten |= 1u << (selected_ - 1);
    // For example, 4 ports give 0b1111. With 32 or more ports, every bit counts.
    const std::uint32_t all = d_.ports.size() >= 32 ? ~0u : (1u << d_.ports.size()) - 1;
    // The mask is cleared when a restart falls due, so the next round starts over.
    if ((d_.portsWritten & all) == all) {
        d_.restartDue = true;
        d_.portsWritten = 0;
    }
}

void DeviceSession::Set(std::uint8_t sub, const Bytes& data, Bytes& out) {
    // Exactly five bytes are required: the item and a four-byte address. Other lengths are
    // dropped.
    if (sub == kAddressSub) {
        if (data.size() == 5) {
            IpSetting(data[0], data, out);
        }
        return;
    }
    if (sub == kClosing) {
        return; // taken, never answered
    }
    // SNMP items are routed before the length check, so a one-byte get is accepted.
    if (sub == kAlias && !data.empty() && data[0] >= 2 && data[0] <= 7) {
        SnmpText(data[0], data, out);
        return;
    }
    if (data.size() < MinimumLength(sub)) {
        return;
    }
    // The count goes to the selected port, before the new value is stored.
    if (sub == kBaud) {
        NotePortWritten(); // every port write carries the baud rate
    }
    PortState& p = Port();
    const auto reply = static_cast<std::uint8_t>(sub + kReplyOffset);
    // A one-byte setting stores the first byte and echoes the stored value.
    if (std::uint8_t* setting = ByteSetting(p, sub)) {
        *setting = data[0];
        AppendSubnegotiation(out, reply, {*setting});
        return;
    }
    switch (sub) {
    case kBaud:
        p.baud = LoadBe32(data.data());
        AppendSubnegotiation(out, reply, data);
        break;
    case kAlias:
        // Item, text, NUL: item 9 is the device's password, item 1 the port's alias.
        if (data[0] == kPasswordItem) {
            // The item and the trailing NUL are cut off; MinimumLength ensures both are present.
            SetPassword(std::string(data.begin() + 1, data.end() - 1), out);
            break;
        }
        // For example, "Warehouse" becomes "Wareho".
        p.alias = std::string(data.begin() + 1, data.end() - 1).substr(0, kAliasRoom);
        AppendSubnegotiation(out, reply, AliasData(p.alias));
        break;
    case kLink: {
        const std::uint8_t mode = data[0];
        // Queries 5, 6 and 7 stand for modes 1, 2 and 3. For example, 6 is answered with mode 2's
        // settings, marked 12.
        if (data.size() == 1 && mode >= 5 && mode <= 7) {
            // A query: the settings this port has for that mode, marked with mode + 10.
            const auto queried = static_cast<std::uint8_t>(mode - 4);
            AppendSubnegotiation(
                out, reply, ModeData(d_.form, p, static_cast<std::uint8_t>(queried + 10), queried));
            break;
        }
        // The reply shows the port's mode after the store, which stays the old one when `mode` is
        // unknown.
        StoreMode(p, mode, data.data() + 1, data.size() - 1);
        AppendSubnegotiation(out, reply, ModeData(d_.form, p, p.linkMode, p.linkMode));
        break;
    }
    // A type byte, then a little-endian 16-bit value; the request itself is echoed.
    case kOldSn:
    case kOldNs:
        (sub == kOldSn ? p.snType : p.nsType) = data[0];
        (sub == kOldSn ? p.snValue : p.nsValue) = LoadLe16(data.data() + 1);
        AppendSubnegotiation(out, reply, data);
        break;
    case kNewSn:
    case kNewNs: {
        auto& stored = sub == kNewSn ? p.snNew : p.nsNew;
        // A write must match the stored size exactly. It also marks the whole device, not just
        // this port, as using the new delimiter form.
        if (data.size() == stored.size()) {
            std::copy(data.begin(), data.end(), stored.begin());
            d_.newDelimiter = true;
        } else if (!d_.newDelimiter) {
            break; // a device without the new form does not answer the query
        }
        AppendSubnegotiation(out, reply, Bytes(stored.begin(), stored.end()));
        break;
    }
    default:
        // Unknown subcommands are ignored without a reply.
        break;
    }
}

} // namespace sim::config
