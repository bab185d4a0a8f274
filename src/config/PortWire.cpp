#include "config/PortWire.h"

#include "config/ModelTable.h"

#include <algorithm>

namespace config {
namespace {

void Put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutAddress(std::vector<std::uint8_t>& out, platform::Ipv4 address) {
    std::uint8_t octets[4];
    platform::ToOctets(address, octets);
    out.insert(out.end(), octets, octets + 4);
}

std::uint16_t Get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Reply data lengths of the fixed-size items; 0 for the variable ones (and unknown ones).
std::size_t FixedLength(std::uint8_t reply) {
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

void DecodeOldDelimiter(const std::uint8_t* data, std::uint8_t& type, std::uint16_t& value) {
    type = data[0];
    value = Get16(data + 1);
    // A one-character delimiter whose low value byte is set carries a second character.
    if (type == kDelimiterOneChar && data[1] != 0) {
        type = kDelimiterTwoChars;
    }
}

void DecodeNewDelimiter(const std::uint8_t* data, NewDelimiter& d) {
    d.mask = Get16(data);
    if ((d.mask & kMaskTimer) != 0) {
        d.timer = Get16(data + 2);
    }
    if ((d.mask & kMaskChars) != 0) {
        d.charCount = data[4];
        d.chars = {data[5], data[6]};
    }
    if ((d.mask & kMaskMaxBytes) != 0) {
        d.maxBytes = Get16(data + 8);
    }
}

} // namespace

std::uint32_t ReadCompletionMask(std::string_view category) {
    std::uint32_t mask = kReadMask;
    if (IsQs(category)) {
        mask |= bit::kNsDelimiter;
    }
    if (IsZeta(category)) {
        mask |= bit::kEthernetPort;
    }
    return mask;
}

std::uint32_t WriteCompletionMask(std::string_view category, bool interfaceTypeSent) {
    std::uint32_t mask = kWriteMask;
    if (IsQs(category)) {
        mask |= bit::kNsDelimiter;
    }
    if (IsZeta(category)) {
        mask |= bit::kEthernetPort;
    }
    if (interfaceTypeSent) {
        mask |= bit::kInterfaceType;
    }
    return mask;
}

ReplySet AllReplies() {
    ReplySet set;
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
    std::vector<std::uint8_t> data{sub::kAliasItem};
    data.insert(data.end(), alias.begin(), alias.end());
    data.push_back(0);
    request.Add(sub::kAlias, data);
}

void AddBaudRate(Request& request, std::uint32_t baudRate) {
    request.Add(sub::kSetBaudRate,
                {static_cast<std::uint8_t>(baudRate >> 24),
                 static_cast<std::uint8_t>(baudRate >> 16),
                 static_cast<std::uint8_t>(baudRate >> 8), static_cast<std::uint8_t>(baudRate)});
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
    const std::uint8_t value = flowControl >= 1 && flowControl <= 3 ? flowControl : 0;
    request.Add(sub::kSetControl, {value});
}

bool SendsPackedForm(const PortRecord& record) {
    if (record.linkMode == kUdpTwoLans) {
        return true;
    }
    const std::uint32_t length = record.modeBlockLength;
    return length == block::kServerLength || length == block::kClientLength || length >= 20;
}

std::vector<std::uint8_t> LinkModePayload(const PortRecord& record) {
    std::vector<std::uint8_t> payload;
    if (record.linkMode == kUdpTwoLans) {
        payload.assign(record.modeBlock.begin(), record.modeBlock.begin() + block::kTwoLansLength);
        return payload;
    }
    if (SendsPackedForm(record)) {
        const std::size_t length = std::min<std::size_t>(record.modeBlockLength, kModeBlockSize);
        payload.assign(record.modeBlock.begin(),
                       record.modeBlock.begin() + static_cast<std::ptrdiff_t>(length));
        return payload;
    }
    switch (record.linkMode) {
    case kTcpServer:
        Put16(payload, record.modePort);
        payload.push_back(record.filterFlag);
        PutAddress(payload, record.modeAddress);
        payload.push_back(0);
        break;
    case kTcpClient:
        PutAddress(payload, record.modeAddress);
        Put16(payload, record.modePort);
        payload.insert(payload.end(), {0, 0});
        break;
    default: // UDP, and the UDP layout for anything unknown
        PutAddress(payload, record.modeAddress);
        Put16(payload, record.modePort);
        Put16(payload, record.udpLocalPort);
        break;
    }
    return payload;
}

void AddLinkMode(Request& request, const PortRecord& record) {
    std::vector<std::uint8_t> data{record.linkMode};
    const auto payload = LinkModePayload(record);
    data.insert(data.end(), payload.begin(), payload.end());
    request.Add(sub::kLinkMode, data);
}

void AddModeQuery(Request& request, std::uint8_t query) {
    request.Add(sub::kLinkMode, {query});
}

void AddVirtualCom(Request& request, std::uint8_t virtualCom) {
    request.Add(sub::kVirtualCom, {virtualCom});
}

void AddOldDelimiter(Request& request, std::uint8_t subcommand, std::uint8_t type,
                     std::uint16_t value) {
    request.Add(subcommand,
                {type, static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
}

void AddNewDelimiter(Request& request, std::uint8_t subcommand, const NewDelimiter& d) {
    std::vector<std::uint8_t> data;
    Put16(data, d.mask);
    Put16(data, d.timer);
    data.push_back(d.charCount);
    data.push_back(d.chars[0]);
    data.push_back(d.chars[1]);
    data.push_back(d.spare);
    Put16(data, d.maxBytes);
    request.Add(subcommand, data);
}

void AddEthernetPort(Request& request, std::uint8_t port) {
    request.Add(sub::kEthernetPort, {port});
}

void AddKeepSerialBuffer(Request& request, std::uint8_t keep) {
    request.Add(sub::kKeepSerialBuffer, {keep});
}

void DecodeLinkMode(PortRecord& r, std::uint8_t mode, std::span<const std::uint8_t> payload) {
    r.linkMode = mode;
    // Mode-query answers carry the mode plus 10.
    const std::uint8_t effective = mode > 10 ? static_cast<std::uint8_t>(mode - 10) : mode;
    const auto fillBlock = [&](std::size_t length) {
        length = std::min(length, kModeBlockSize);
        r.modeBlock.fill(0);
        std::copy_n(payload.begin(), std::min(length, payload.size()), r.modeBlock.begin());
        r.modeBlockLength = static_cast<std::uint32_t>(length);
    };
    if (effective >= kTcpServer && effective <= kUdp) {
        if (payload.size() == 8) {
            const std::uint8_t* p = payload.data();
            switch (effective) {
            case kTcpServer:
                r.modePort = Get16(p);
                r.filterFlag = p[2];
                r.modeAddress = platform::FromOctets(p + 3);
                break;
            case kTcpClient:
                r.modeAddress = platform::FromOctets(p);
                r.modePort = Get16(p + 4);
                break;
            default:
                r.modeAddress = platform::FromOctets(p);
                r.modePort = Get16(p + 4);
                r.udpLocalPort = Get16(p + 6);
                break;
            }
            r.modeBlockLength = 0;
        } else if (effective == kTcpServer) {
            fillBlock(block::kServerLength);
        } else if (effective == kTcpClient) {
            fillBlock(block::kClientLength);
        } else {
            fillBlock(payload.size());
        }
    } else if (effective == kUdpTwoLans) {
        fillBlock(block::kTwoLansLength);
    }
}

void ReplyStream::Feed(std::span<const std::uint8_t> chunk) {
    const std::size_t room = kCapacity - std::min(kCapacity, bytes_.size());
    bytes_.insert(bytes_.end(), chunk.begin(),
                  chunk.begin() + static_cast<std::ptrdiff_t>(std::min(room, chunk.size())));
}

std::optional<std::uint8_t> ReplyStream::Verdict() const {
    const std::span<const std::uint8_t> b = bytes_;
    for (std::size_t i = 1; i + 3 < b.size(); ++i) {
        if (b[i - 1] == kComPortOption && b[i] == kSignatureReply && IsEnd(b, i + 2)) {
            return b[i + 1];
        }
    }
    return ScanSignatureReply(b);
}

std::uint32_t ReplyStream::Scan(PortRecord& record, const ReplySet& replies) const {
    std::uint32_t progress = ScanPortReplies(bytes_, record, replies);
    if (Verdict()) {
        progress |= bit::kSignature;
    }
    return progress;
}

bool ReplyStream::NeedsMore() const {
    if (bytes_.empty()) {
        return false;
    }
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
    for (std::size_t i = 0; i + 1 < b.size(); ++i) {
        if (b[i] != kComPortOption || !replies.test(b[i + 1])) {
            continue;
        }
        const std::uint8_t reply = b[i + 1];
        const std::size_t at = i + 2; // first data byte
        const std::size_t fixed = FixedLength(reply);
        if (fixed > 0) {
            if (!IsEnd(b, at + fixed)) {
                continue;
            }
            const std::uint8_t* d = b.data() + at;
            switch (reply) {
            case sub::kBaudRateReply:
                r.baudRate = static_cast<std::uint32_t>(d[0]) << 24 |
                             static_cast<std::uint32_t>(d[1]) << 16 |
                             static_cast<std::uint32_t>(d[2]) << 8 | d[3];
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
                r.reserved46 = Get16(d);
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
            i = at + fixed + 1;
            continue;
        }
        if (reply == sub::kLinkModeReply) {
            const std::size_t end = FindEnd(b, at + 1);
            if (at >= b.size() || end == std::string_view::npos) {
                continue;
            }
            DecodeLinkMode(r, b[at], b.subspan(at + 1, end - at - 1));
            progress |= bit::kLinkMode;
            i = end + 1;
        } else if (reply == sub::kAliasReply) {
            const std::size_t end = FindEnd(b, at + 1);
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
