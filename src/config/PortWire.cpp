/*
 * Encodes port settings into request items and decodes the device's replies back into a
 * PortRecord. Each Add function appends one subcommand to a Request, and AddLinkMode puts the mode
 * code in front of a payload that PayloadWriter builds in packed form for the Qs layout and in
 * plain form otherwise. ReplyStream collects reply bytes up to kCapacity, and Scan hands the whole
 * buffer to ScanPortReplies. ScanPortReplies finds each kComPortOption byte followed by an
 * accepted reply code, decodes the item into the record and sets one progress bit per item. The
 * completion-mask functions build the expected progress bits for a category.
 */
#include "config/PortWire.h"

#include "platform/Bytes.h"

#include <algorithm>

namespace config {
namespace {

using platform::ByteReader;
using platform::ByteWriter;

// Payload lengths of the link-mode forms.
constexpr std::size_t kPlainLength = 8;
// A packed UDP group is enabled (1) + port (2) + from (4) + to (4); the local port plus the
// 23-group cap gives 2 + 23 * 11 = 255 bytes.
constexpr std::size_t kUdpGroupLength = 11;
// Written in front of the two-LAN payload and skipped on decode, so exactly two entries are always
// read.
constexpr std::uint16_t kLanCount = 2; // the two-LAN block starts with the number of entries

// Reply data lengths of the fixed-size items; 0 for the variable ones (and unknown ones).
std::size_t FixedLength(std::uint8_t reply) {
    // Counts only the data bytes between the reply code and IAC SE. For example, the new delimiter
    // is mask 2 + timer 2 + count 1 + chars 2 + spare 1 + max bytes 2 = 10, and the old one is
    // type 1 + value 2 = 3.
    switch (reply) {
    case sub::kBaudRateReply:
        return 4;
    case sub::kDataSizeReply:
    case sub::kParityReply:
    case sub::kStopSizeReply:
    case sub::kControlReply:
    case sub::kInterfaceTypeReply:
    case sub::kInterfaceOptionsReply:
    case sub::kVirtualComReply:
    case sub::kEthernetPortReply:
    case sub::kKeepSerialBufferReply:
        return 1;
    case sub::kReserved46Reply:
        return 2;
    case sub::kOldSnDelimiterReply:
    case sub::kOldNsDelimiterReply:
        return 3;
    case sub::kNewSnDelimiterReply:
    case sub::kNewNsDelimiterReply:
        return 10;
    default:
        return 0;
    }
}

bool IsEnd(std::span<const std::uint8_t> bytes, std::size_t at) {
    // The bounds test makes a lone IAC at the buffer's end not count as an end marker.
    return at + 1 < bytes.size() && bytes[at] == kIac && bytes[at + 1] == kSe;
}

// The first IAC SE at or after `from`; npos when none.
std::size_t FindEnd(std::span<const std::uint8_t> bytes, std::size_t from) {
    for (std::size_t j = from; j + 1 < bytes.size(); ++j) {
        if (IsEnd(bytes, j)) {
            return j;
        }
    }
    return std::string_view::npos;
}

void DecodeOldDelimiter(platform::ByteSpan data, std::uint8_t& type, std::uint16_t& value) {
    type = data[0];
    // For example, bytes 02 0D 0A give value 0x0A0D, and because data[1] is 0x0D the type becomes
    // kDelimiterTwoChars.
    value = platform::GetLe16(data, 1);
    // A one-character delimiter whose low value byte is set carries a second character.
    if (type == kDelimiterOneChar && data[1] != 0) {
        type = kDelimiterTwoChars;
    }
}

void DecodeNewDelimiter(platform::ByteSpan data, NewDelimiter& d) {
    // All 10 bytes are read in fixed order, but a field whose mask bit is clear keeps its earlier
    // value in the record, and d.spare is never touched.
    ByteReader in(data);
    d.mask = in.Le16();
    const std::uint16_t timer = in.Le16();
    const std::uint8_t count = in.U8();
    const std::array<std::uint8_t, 2> chars{in.U8(), in.U8()};
    in.Skip(1);
    const std::uint16_t maxBytes = in.Le16();
    if ((d.mask & kMaskTimer) != 0) {
        d.timer = timer;
    }
    if ((d.mask & kMaskChars) != 0) {
        d.charCount = count;
        d.chars = chars;
    }
    if ((d.mask & kMaskMaxBytes) != 0) {
        d.maxBytes = maxBytes;
    }
}

// The payload writers, one per mode and form.
struct PayloadWriter {
    ByteWriter& out;
    bool packed;

    // Every plain payload is 8 bytes: server 2+1+4+1 pad, client 4+2+2 pad, UDP 4+2+2. OtherMode
    // sends 8 zeros in either layout.
    void operator()(const OtherMode&) const {
        for (std::size_t i = 0; i < kPlainLength; ++i) {
            out.U8(0);
        }
    }
    void operator()(const TcpServerMode& m) const {
        out.Le16(m.localPort).U8(m.filterFlag).Le32(m.filterAddress);
        if (packed) {
            // The packed server payload is 2+1+4+4 = 11 bytes.
            out.Le32(m.maxConnections);
        } else {
            out.U8(0);
        }
    }
    void operator()(const TcpClientMode& m) const {
        out.Le32(m.destination).Le16(m.destinationPort);
        if (packed) {
            // The packed client payload is 4+2+1+4+2 = 13 bytes.
            out.U8(m.secondEnabled).Le32(m.secondAddress).Le16(m.secondPort);
        } else {
            out.Le16(0);
        }
    }
    void operator()(const UdpMode& m) const {
        if (!packed) {
            // With no groups, the plain form sends a zero address and port.
            const UdpGroup first = m.groups.empty() ? UdpGroup{} : m.groups.front();
            out.Le32(first.from).Le16(first.port).Le16(m.localPort);
            return;
        }
        out.Le16(m.localPort);
        // Groups past kMaxUdpGroups are dropped from the payload, not rejected.
        const std::size_t groups = std::min<std::size_t>(m.groups.size(), kMaxUdpGroups);
        for (std::size_t g = 0; g < groups; ++g) {
            const UdpGroup& group = m.groups[g];
            out.U8(group.enabled).Le16(group.port).Le32(group.from).Le32(group.to);
        }
    }
    void operator()(const UdpTwoLansMode& m) const {
        // The two-LAN payload is always 2 + 2 * 12 = 26 bytes, whichever layout is asked for.
        out.Le16(kLanCount);
        for (const LanRange& lan : m.lans) {
            out.Le32(lan.from).Le32(lan.to).Le16(lan.destinationPort).Le16(lan.localPort);
        }
    }
};

// The fields the plain and packed forms of the TCP modes share, in their order.
TcpServerMode ReadTcpServer(ByteReader& in) {
    TcpServerMode m;
    m.localPort = in.Le16();
    m.filterFlag = in.U8();
    m.filterAddress = in.Le32();
    return m;
}

TcpClientMode ReadTcpClient(ByteReader& in) {
    TcpClientMode m;
    m.destination = in.Le32();
    m.destinationPort = in.Le16();
    return m;
}

LinkMode DecodePlain(std::uint8_t mode, ByteReader in) {
    switch (mode) {
    case kTcpServer:
        // The plain server payload's trailing pad byte is left unread, so maxConnections stays 0.
        return ReadTcpServer(in);
    case kTcpClient:
        return ReadTcpClient(in);
    // Only kUdp reaches here, because DecodeLinkMode sends two-LAN payloads to DecodePacked.
    default: {
        UdpMode m;
        UdpGroup destination;
        destination.enabled = kEnabled;
        // from and to are both set to the one address, making a one-address group that the plain
        // writer turns back into the same 8 bytes.
        destination.from = destination.to = in.Le32();
        destination.port = in.Le16();
        m.localPort = in.Le16();
        m.groups.push_back(destination);
        return m;
    }
    }
}

// A packed payload shorter than its block reads as zeros for the missing fields.
LinkMode DecodePacked(std::uint8_t mode, ByteReader in) {
    switch (mode) {
    case kTcpServer: {
        TcpServerMode m = ReadTcpServer(in);
        m.maxConnections = in.Le32();
        return m;
    }
    case kTcpClient: {
        TcpClientMode m = ReadTcpClient(in);
        m.secondEnabled = in.U8();
        m.secondAddress = in.Le32();
        m.secondPort = in.Le16();
        return m;
    }
    case kUdp: {
        UdpMode m;
        m.localPort = in.Le16();
        // Only whole 11-byte groups are read. A 40-byte payload (2 + 3 * 11 + 5) gives three
        // groups, and its last 5 bytes are ignored.
        while (in.remaining() >= kUdpGroupLength && m.groups.size() < kMaxUdpGroups) {
            UdpGroup g;
            g.enabled = in.U8();
            g.port = in.Le16();
            g.from = in.Le32();
            g.to = in.Le32();
            m.groups.push_back(g);
        }
        return m;
    }
    default: {
        UdpTwoLansMode m;
        // The count is not checked, so two entries are read whatever it says.
        in.Skip(2); // the entry count
        for (LanRange& lan : m.lans) {
            lan.from = in.Le32();
            lan.to = in.Le32();
            lan.destinationPort = in.Le16();
            lan.localPort = in.Le16();
        }
        return m;
    }
    }
}

} // namespace

std::uint32_t ReadCompletionMask(Category category) {
    // QS categories add the NS delimiter bit and Zeta categories add the Ethernet-port bit to the
    // base read mask.
    std::uint32_t mask = kReadMask;
    if (IsQs(category)) {
        mask |= bit::kNsDelimiter;
    }
    if (IsZeta(category)) {
        mask |= bit::kEthernetPort;
    }
    return mask;
}

std::uint32_t WriteCompletionMask(Category category, bool interfaceTypeSent) {
    std::uint32_t mask = kWriteMask;
    if (IsQs(category)) {
        mask |= bit::kNsDelimiter;
    }
    if (IsZeta(category)) {
        mask |= bit::kEthernetPort;
    }
    // The interface-type bit is expected only when a type item was part of the write.
    if (interfaceTypeSent) {
        mask |= bit::kInterfaceType;
    }
    return mask;
}

ReplySet AllReplies() {
    ReplySet set;
    // ReplySet is indexed by reply code, and the set holds these 17 codes.
    for (std::uint8_t reply :
         {sub::kBaudRateReply, sub::kDataSizeReply, sub::kParityReply, sub::kStopSizeReply,
          sub::kControlReply, sub::kInterfaceTypeReply, sub::kInterfaceOptionsReply,
          sub::kReserved46Reply, sub::kAliasReply, sub::kLinkModeReply, sub::kVirtualComReply,
          sub::kOldSnDelimiterReply, sub::kOldNsDelimiterReply, sub::kNewSnDelimiterReply,
          sub::kNewNsDelimiterReply, sub::kEthernetPortReply, sub::kKeepSerialBufferReply}) {
        set.set(reply);
    }
    return set;
}

ReplySet NewDelimiterReplies() {
    ReplySet set;
    set.set(sub::kNewSnDelimiterReply);
    set.set(sub::kNewNsDelimiterReply);
    return set;
}

ReplySet WriteReplies(bool newDelimiter, bool interfaceTypeSent) {
    // Interface options and reserved46 are removed, and only the delimiter replies of the form in
    // use stay.
    ReplySet set = AllReplies();
    set.reset(sub::kInterfaceOptionsReply);
    set.reset(sub::kReserved46Reply);
    if (!interfaceTypeSent) {
        set.reset(sub::kInterfaceTypeReply);
    }
    if (newDelimiter) {
        set.reset(sub::kOldSnDelimiterReply);
        set.reset(sub::kOldNsDelimiterReply);
    } else {
        set.reset(sub::kNewSnDelimiterReply);
        set.reset(sub::kNewNsDelimiterReply);
    }
    return set;
}

ReplySet LinkModeOnlyReplies() {
    ReplySet set;
    set.set(sub::kLinkModeReply);
    set.set(sub::kVirtualComReply);
    return set;
}

ReplySet LinkModeReply() {
    ReplySet set;
    set.set(sub::kLinkModeReply);
    return set;
}

void AddSelectPort(Request& request, std::uint8_t port) {
    request.Add(sub::kSelectPort, {port});
}

void AddReadAll(Request& request) {
    request.Add(sub::kReadAll);
}

void AddReadNewDelimiters(Request& request) {
    request.Add(sub::kNewSnDelimiter, {0});
    request.Add(sub::kNewNsDelimiter, {0});
}

void AddInterfaceType(Request& request, std::uint8_t type) {
    request.Add(sub::kInterfaceType, {type});
}

void AddAlias(Request& request, std::string_view alias) {
    std::vector<std::uint8_t> data;
    ByteWriter(data).U8(sub::kAliasItem).Text(alias, alias.size() + 1);
    request.Add(sub::kAlias, data);
}

void AddBaudRate(Request& request, std::uint32_t baudRate) {
    std::vector<std::uint8_t> data;
    // Baud rate is the one big-endian value, matching GetBe32 on its reply, while the other
    // multi-byte fields are little-endian.
    ByteWriter(data).Be32(baudRate);
    request.Add(sub::kSetBaudRate, data);
}

void AddDataSize(Request& request, std::uint8_t dataBits) {
    request.Add(sub::kSetDataSize, {dataBits});
}

void AddParity(Request& request, std::uint8_t parity) {
    request.Add(sub::kSetParity, {parity});
}

void AddStopSize(Request& request, std::uint8_t stopBits) {
    request.Add(sub::kSetStopSize, {stopBits});
}

void AddControl(Request& request, std::uint8_t flowControl) {
    // Values outside 1..3 go out as 0; for example, 4 is sent as 0.
    const std::uint8_t value = flowControl >= 1 && flowControl <= 3 ? flowControl : 0;
    request.Add(sub::kSetControl, {value});
}

std::vector<std::uint8_t> LinkModePayload(const LinkMode& mode, Layout layout) {
    std::vector<std::uint8_t> payload;
    ByteWriter out(payload);
    std::visit(PayloadWriter{out, layout == Layout::Qs}, mode);
    return payload;
}

void AddLinkMode(Request& request, const LinkMode& mode, Layout layout) {
    // The item is the mode byte followed by the payload. For example, a plain TCP server item is 1
    // + 8 = 9 bytes.
    std::vector<std::uint8_t> data{ModeCode(mode)};
    const auto payload = LinkModePayload(mode, layout);
    data.insert(data.end(), payload.begin(), payload.end());
    request.Add(sub::kLinkMode, data);
}

void AddModeQuery(Request& request, std::uint8_t query) {
    // The single byte goes out with no payload. DecodeLinkMode handles the mode-plus-10 answers.
    request.Add(sub::kLinkMode, {query});
}

void AddVirtualCom(Request& request, std::uint8_t virtualCom) {
    request.Add(sub::kVirtualCom, {virtualCom});
}

void AddOldDelimiter(Request& request, std::uint8_t subcommand, std::uint8_t type,
                     std::uint16_t value) {
    std::vector<std::uint8_t> data;
    ByteWriter(data).U8(type).Le16(value);
    request.Add(subcommand, data);
}

void AddNewDelimiter(Request& request, std::uint8_t subcommand, const NewDelimiter& d) {
    std::vector<std::uint8_t> data;
    ByteWriter(data)
        .Le16(d.mask)
        .Le16(d.timer)
        .U8(d.charCount)
        .U8(d.chars[0])
        .U8(d.chars[1])
        .U8(d.spare)
        .Le16(d.maxBytes);
    request.Add(subcommand, data);
}

void AddEthernetPort(Request& request, std::uint8_t port) {
    request.Add(sub::kEthernetPort, {port});
}

void AddKeepSerialBuffer(Request& request, std::uint8_t keep) {
    request.Add(sub::kKeepSerialBuffer, {keep});
}

LinkMode DecodeLinkMode(std::uint8_t mode, std::span<const std::uint8_t> payload) {
    // Mode-query answers carry the mode plus 10; any other unknown byte stays as it came, so it
    // goes back to the device unchanged.
    constexpr std::uint8_t kQueryOffset = 10;
    // For example, 13 becomes code 3 (UDP), while 15 and 0 fall outside the range and become
    // OtherMode{15} and OtherMode{0}.
    const bool queryAnswer = mode > kQueryOffset && mode <= kQueryOffset + kUdpTwoLans;
    const std::uint8_t code = queryAnswer ? static_cast<std::uint8_t>(mode - kQueryOffset) : mode;
    if (code < kTcpServer || code > kUdpTwoLans) {
        return OtherMode{code};
    }
    const ByteReader in(payload);
    // Payload length picks the form. Plain payloads are exactly 8 bytes, and no packed payload of
    // modes 1..3 is 8 bytes long: server 11, client 13, UDP 2 + 11n.
    if (code != kUdpTwoLans && payload.size() == kPlainLength) {
        return DecodePlain(code, in);
    }
    return DecodePacked(code, in);
}

void ReplyStream::Feed(std::span<const std::uint8_t> chunk) {
    // The min stops the subtraction from wrapping if the buffer ever holds more than kCapacity,
    // and bytes past capacity are dropped.
    const std::size_t room = kCapacity - std::min(kCapacity, bytes_.size());
    bytes_.insert(bytes_.end(), chunk.begin(),
                  chunk.begin() + static_cast<std::ptrdiff_t>(std::min(room, chunk.size())));
}

std::optional<std::uint8_t> ReplyStream::Verdict() const {
    return ScanSignatureReply(bytes_);
}

std::uint32_t ReplyStream::Scan(PortRecord& record, const ReplySet& replies) const {
    // The whole buffer is rescanned on every call, so earlier replies are decoded again into the
    // record and their progress bits are reported again.
    std::uint32_t progress = ScanPortReplies(bytes_, record, replies);
    // This tests whether the optional has a value, so a verdict of 0 still sets kSignature.
    if (Verdict()) {
        progress |= bit::kSignature;
    }
    return progress;
}

bool ReplyStream::NeedsMore() const {
    if (bytes_.empty()) {
        return false;
    }
    // A trailing IAC may be the first byte of a command split across chunks.
    if (bytes_.back() == kIac) {
        return true;
    }
    // The last IAC SB, and whether an IAC SE follows it.
    for (std::size_t i = bytes_.size() - 1; i > 0; --i) {
        if (bytes_[i - 1] == kIac && bytes_[i] == kSb) {
            return FindEnd(bytes_, i + 1) == std::string_view::npos;
        }
    }
    return false;
}

std::uint32_t ScanPortReplies(std::span<const std::uint8_t> b, PortRecord& r,
                              const ReplySet& replies) {
    std::uint32_t progress = 0;
    // Every position is tried in turn, and a later reply for the same field overwrites an earlier
    // one.
    for (std::size_t i = 0; i + 1 < b.size(); ++i) {
        if (b[i] != kComPortOption || !replies.test(b[i + 1])) {
            continue;
        }
        const std::uint8_t reply = b[i + 1];
        const std::size_t at = i + 2; // first data byte
        const std::size_t fixed = FixedLength(reply);
        if (fixed > 0) {
            // Fixed data must be followed directly by IAC SE, or the match is skipped and the scan
            // moves on by one byte. For example, a baud reply needs IAC SE exactly 4 bytes after
            // the reply code.
            if (!IsEnd(b, at + fixed)) {
                continue;
            }
            const platform::ByteSpan d = b.subspan(at, fixed);
            switch (reply) {
            case sub::kBaudRateReply:
                r.baudRate = platform::GetBe32(d, 0);
                progress |= bit::kBaudRate;
                break;
            case sub::kDataSizeReply:
                r.dataBits = d[0];
                progress |= bit::kDataSize;
                break;
            case sub::kParityReply:
                r.parity = d[0];
                progress |= bit::kParity;
                break;
            case sub::kStopSizeReply:
                r.stopBits = d[0];
                progress |= bit::kStopSize;
                break;
            case sub::kControlReply:
                // SET-CONTROL also reports break and line states (values above 4): not ours.
                if (d[0] <= 4) {
                    r.flowControl = d[0];
                    progress |= bit::kControl;
                }
                break;
            case sub::kInterfaceTypeReply:
                r.interfaceType = d[0];
                progress |= bit::kInterfaceType;
                break;
            case sub::kInterfaceOptionsReply:
                r.interfaceOptions = d[0];
                progress |= bit::kInterfaceOptions;
                break;
            case sub::kReserved46Reply:
                r.reserved46 = platform::GetLe16(d, 0);
                progress |= bit::kReserved46;
                break;
            case sub::kVirtualComReply:
                r.virtualCom = d[0];
                progress |= bit::kVirtualCom;
                break;
            case sub::kEthernetPortReply:
                r.ethernetPort = d[0];
                progress |= bit::kEthernetPort;
                break;
            case sub::kKeepSerialBufferReply:
                r.keepSerialBuffer = d[0];
                progress |= bit::kKeepSerialBuffer;
                break;
            case sub::kOldSnDelimiterReply:
                DecodeOldDelimiter(d, r.snDelimiterType, r.snDelimiterValue);
                // Old and new delimiter replies set the same progress bit.
                progress |= bit::kSnDelimiter;
                break;
            case sub::kOldNsDelimiterReply:
                DecodeOldDelimiter(d, r.nsDelimiterType, r.nsDelimiterValue);
                progress |= bit::kNsDelimiter;
                break;
            case sub::kNewSnDelimiterReply:
                DecodeNewDelimiter(d, r.sn);
                progress |= bit::kSnDelimiter;
                break;
            case sub::kNewNsDelimiterReply:
                DecodeNewDelimiter(d, r.ns);
                progress |= bit::kNsDelimiter;
                break;
            default:
                break;
            }
            // This leaves i on the SE byte, and the loop's increment moves past it.
            i = at + fixed + 1;
            continue;
        }
        if (reply == sub::kLinkModeReply) {
            // The first data byte is the mode code. The payload runs from the byte after it up to
            // the next IAC SE.
            const std::size_t end = FindEnd(b, at + 1);
            if (at >= b.size() || end == std::string_view::npos) {
                continue;
            }
            r.linkMode = DecodeLinkMode(b[at], b.subspan(at + 1, end - at - 1));
            progress |= bit::kLinkMode;
            i = end + 1;
        } else if (reply == sub::kAliasReply) {
            const std::size_t end = FindEnd(b, at + 1);
            // The text between kAliasItem and IAC SE goes to SetAlias, which cuts it at a NUL or
            // six characters.
            if (at >= b.size() || b[at] != sub::kAliasItem || end == std::string_view::npos) {
                continue;
            }
            const auto text = b.subspan(at + 1, end - at - 1);
            r.SetAlias(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
            progress |= bit::kAlias;
            i = end + 1;
        }
    }
    return progress;
}

} // namespace config
