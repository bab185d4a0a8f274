/*
 * Turns a stored port record into label and value display lines built from catalogue texts.
 * PortDisplayLines adds the serial settings, the alias and the delimiter lines, then ModeLines
 * appends unlabelled lines for the record's link mode. The category, through IsQs, picks the
 * delimiter labels, a second delimiter or the keep-buffer line, and which mode details appear.
 * Stored values outside the known range come out as empty text.
 */
#include "settingsfile/PortLines.h"

#include "resources/StringTable.h"

#include <variant>

namespace settingsfile {
namespace {

using res::Format;
using res::Text;

// A 1-based code selects from the list: parity 3 with the list below gives the kValueEven text. A
// code of 0, a negative code or one past the list gives an empty string.
std::string Pick(int value, std::initializer_list<int> ids) {
    if (value < 1 || value > static_cast<int>(ids.size())) {
        return {};
    }
    return std::string(Text(*(ids.begin() + (value - 1))));
}

// Only the exact kEnabled value reads as enabled; any other value shows the disabled text.
std::string EnabledText(int value) {
    return std::string(Text(value == config::kEnabled ? res::kValueEnabled : res::kValueDisabled));
}

// Passes the four octets as four ints to a format with four fields.
std::string Address(int id, platform::Ipv4 a) {
    const auto o = platform::Octets(a);
    return Format(id, o[0], o[1], o[2], o[3]);
}

// New form: each part only when its mask bit is set. `timerId` is the timer's format.
std::string NewDelimiterText(const config::NewDelimiter& d, int timerId) {
    // The parts are joined with no separator, in the order timer, chars, max bytes. The auto bit
    // replaces the timer number. A charCount other than 1 or 2 adds nothing for the chars part.
    std::string text;
    if ((d.mask & config::kMaskTimer) != 0) {
        text += (d.timer & config::kTimerAuto) != 0 ? std::string(Text(res::kValueAuto))
                                                    : Format(timerId, static_cast<int>(d.timer));
    }
    if ((d.mask & config::kMaskChars) != 0) {
        const auto a = static_cast<unsigned short>(d.chars[0]);
        const auto b = static_cast<unsigned short>(d.chars[1]);
        if (d.charCount == 1) {
            text += Format(res::kValueChar1Space, a);
        } else if (d.charCount == 2) {
            text += Format(res::kValueChar2Space, a, b);
        }
    }
    if ((d.mask & config::kMaskMaxBytes) != 0) {
        text += Format(res::kValueBytes, static_cast<int>(d.maxBytes));
    }
    return text;
}

// The value packs two characters, high byte first: 0x0D0A gives 0x0D then 0x0A. The timer type
// uses the whole value as milliseconds. An unknown type gives an empty string.
std::string OldDelimiterText(std::uint8_t type, std::uint16_t value) {
    const auto first = static_cast<unsigned short>(value >> 8);
    const auto second = static_cast<unsigned short>(value & 0xFF);
    switch (type) {
    case config::kDelimiterTimer:
        return Format(res::kValueMs, static_cast<int>(value));
    case config::kDelimiterOneChar:
        return Format(res::kValueChar1, first);
    case config::kDelimiterTwoChars:
        return Format(res::kValueChar2, first, second);
    case config::kDelimiterDisabled:
        return std::string(Text(res::kValueDisabled));
    default:
        return {};
    }
}

// Mode lines carry an empty label. A virtualCom of 0 is shown as disabled, and any other value
// goes through EnabledText.
void ModeLines(const config::PortRecord& r, bool qs, std::vector<DisplayLine>& out) {
    const auto line = [&](std::string value) { out.push_back({{}, std::move(value)}); };
    const auto vcom = r.virtualCom == 0 ? config::kDisabled : r.virtualCom;
    if (const auto* server = std::get_if<config::TcpServerMode>(&r.linkMode)) {
        line(std::string(Text(res::kModeTcpServer)) + EnabledText(vcom));
        line(Format(res::kModeLocalPort, static_cast<int>(server->localPort)));
        if (server->filterFlag != 0) {
            line(Address(res::kModeSpecialIp, server->filterAddress));
        }
        if (qs) {
            line(Format(res::kModeMaxConnections, static_cast<int>(server->maxConnections)));
        }
    } else if (const auto* client = std::get_if<config::TcpClientMode>(&r.linkMode)) {
        // In the QS category the first client line shows whether the second destination is
        // enabled, in place of the virtual COM state.
        if (qs) {
            line(std::string(Text(res::kModeTcpClientSecond)) +
                 EnabledText(client->secondEnabled != 0 ? config::kEnabled : config::kDisabled));
        } else {
            line(std::string(Text(res::kModeTcpClient)) + EnabledText(vcom));
        }
        line(Address(res::kModeDestinationIp, client->destination));
        line(Format(res::kModeDestinationPort, static_cast<int>(client->destinationPort)));
        if (qs && client->secondEnabled != 0) {
            const auto o = platform::Octets(client->secondAddress);
            line(Format(res::kModeSecond, o[0], o[1], o[2], o[3],
                        static_cast<int>(client->secondPort)));
        }
    } else if (const auto* udp = std::get_if<config::UdpMode>(&r.linkMode)) {
        line(std::string(Text(res::kModeUdp)));
        // A UDP record with no groups is shown from a default-constructed group.
        const config::UdpGroup first = udp->groups.empty() ? config::UdpGroup{} : udp->groups[0];
        if (qs) {
            line(Format(res::kModeLocalPort, static_cast<int>(udp->localPort)));
            line(Format(res::kModeGroup, 1) +
                 EnabledText(first.enabled != 0 ? config::kEnabled : config::kDisabled));
            if (first.enabled != 0) {
                const auto a = platform::Octets(first.from);
                const auto b = platform::Octets(first.to);
                line(Format(res::kModeGroupLine, static_cast<int>(first.port), a[0], a[1], a[2],
                            a[3], b[0], b[1], b[2], b[3]));
            }
        } else {
            line(Address(res::kModeDestinationIp, first.from));
            line(Format(res::kModeDestinationPort, static_cast<int>(first.port)));
            line(Format(res::kModeLocalPort, static_cast<int>(udp->localPort)));
        }
    } else if (const auto* lans = std::get_if<config::UdpTwoLansMode>(&r.linkMode)) {
        line(std::string(Text(res::kModeUdp)));
        const int names[] = {res::kModeLan1, res::kModeLan2};
        for (std::size_t k = 0; k < lans->lans.size(); ++k) {
            const auto& lan = lans->lans[k];
            const auto a = platform::Octets(lan.from);
            const auto b = platform::Octets(lan.to);
            line(Format(res::kModeLan, Text(names[k]).data(), a[0], a[1], a[2], a[3], b[0], b[1],
                        b[2], b[3], static_cast<int>(lan.destinationPort),
                        static_cast<int>(lan.localPort)));
        }
    }
}

} // namespace

// The lines follow a fixed order: type, baud rate, data bits, stop bits, parity, flow control,
// alias, delimiters, then the mode lines.
std::vector<DisplayLine> PortDisplayLines(const config::PortRecord& r, config::Category category) {
    const bool qs = config::IsQs(category);
    std::vector<DisplayLine> out;
    const auto add = [&](int label, std::string value) {
        out.push_back({std::string(Text(label)), std::move(value)});
    };
    add(res::kLineType,
        Pick(r.interfaceType, {res::kValueRs232, res::kValueRs485, res::kValueRs422}));
    add(res::kLineBaudRate, std::to_string(r.baudRate));
    add(res::kLineDataBits, Format(res::kValueBits, static_cast<int>(r.dataBits)));
    add(res::kLineStopBits,
        Format(r.stopBits > 1 ? res::kValueBits : res::kValueBit, static_cast<int>(r.stopBits)));
    add(res::kLineParity, Pick(r.parity, {res::kValueNone, res::kValueOdd, res::kValueEven,
                                          res::kValueMark, res::kValueSpace}));
    add(res::kLineFlowControl,
        Pick(r.flowControl, {res::kValueNone, res::kValueXonXoff, res::kValueHardware}));
    add(res::kLineAlias, std::string(r.Alias()));
    // A nonzero newDelimiter selects the mask-based form for both directions; otherwise the old
    // type and value pairs are used.
    const bool fresh = r.newDelimiter != 0;
    add(qs ? res::kLineDelimiterNs : res::kLineDelimiter,
        fresh ? NewDelimiterText(r.sn, res::kValueMsSpace)
              : OldDelimiterText(r.snDelimiterType, r.snDelimiterValue));
    if (qs) {
        add(res::kLineDelimiterSn, fresh ? NewDelimiterText(r.ns, res::kValueMs)
                                         : OldDelimiterText(r.nsDelimiterType, r.nsDelimiterValue));
    } else {
        // Stored code 1 shows enabled, 2 shows disabled, and anything else shows empty.
        add(res::kLineKeepBuffer,
            Pick(r.keepSerialBuffer, {res::kValueEnabled, res::kValueDisabled}));
    }
    ModeLines(r, qs, out);
    return out;
}

} // namespace settingsfile
