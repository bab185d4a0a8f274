#include "Subnegotiation.h"

namespace sim::config {

namespace {

constexpr std::size_t kHeader = 4; // IAC SB option sub
// A link-mode write of no known length is taken at its first IAC SE once this much has come.
constexpr std::size_t kLinkModeGiveUp = 300;

} // namespace

void AppendSubnegotiation(Bytes& out, std::uint8_t sub, const Bytes& data) {
    out.insert(out.end(), {kIac, kSb, kOption, sub});
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), {kIac, kSe});
}

void SubnegotiationParser::Feed(const std::uint8_t* data, std::size_t length) {
    // Keep the buffer small: forget what was parsed before taking more.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at_));
    at_ = 0;
    buffer_.insert(buffer_.end(), data, data + length);
}

void SubnegotiationParser::Drop(std::size_t count) {
    at_ += count;
    dropped_ += count;
}

bool SubnegotiationParser::EndsAt(std::size_t data, std::size_t length) const {
    return data + length + 1 < buffer_.size() && buffer_[data + length] == kIac &&
           buffer_[data + length + 1] == kSe;
}

std::optional<std::size_t> SubnegotiationParser::FirstEnd(std::size_t data,
                                                          std::size_t from) const {
    for (std::size_t j = from; j + 1 < buffer_.size(); ++j) {
        if (buffer_[j] == kIac && buffer_[j + 1] == kSe) {
            return j - data;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> SubnegotiationParser::DataLength(std::uint8_t sub,
                                                            std::size_t data) const {
    // The first of `lengths` at which the data is followed by IAC SE.
    const auto oneOf =
        [&](std::initializer_list<std::size_t> lengths) -> std::optional<std::size_t> {
        for (std::size_t length : lengths) {
            if (EndsAt(data, length)) {
                return length;
            }
        }
        return std::nullopt;
    };
    switch (sub) {
    case kBaud:
        return oneOf({4});
    case kDataSize:
    case kParity:
    case kStopSize:
    case kControl:
    case kIfType:
    case kVcom:
    case kSelect:
    case kEthernet:
    case kKeep:
        return oneOf({1});
    case kReadAll:
        return oneOf({0});
    case kOldSn:
    case kOldNs:
        return oneOf({3});
    case kNewSn:
    case kNewNs:
        return oneOf({1, 10});
    case kAddressSub:
        return oneOf({5});
    case kClosing:
        return oneOf({1});
    case kAlias:
        // A get of an SNMP text: the even item alone.
        if (buffer_.size() > data && buffer_[data] % 2 == 0 && buffer_[data] != 0 &&
            EndsAt(data, 1)) {
            return 1;
        }
        // Item, text, NUL, IAC SE.
        for (std::size_t j = data + 1; j + 2 < buffer_.size(); ++j) {
            if (buffer_[j] == 0 && buffer_[j + 1] == kIac && buffer_[j + 2] == kSe) {
                return j + 1 - data;
            }
        }
        return std::nullopt;
    case kLink: {
        // A query (mode 5..7) or a mode byte and a payload of one of the known lengths: plain
        // 8, packed TCP server 11 (+ spare), TCP client 13 (+ spare), two LANs 26, packed UDP.
        if (auto length = oneOf({1, 9, 12, 13, 14, 15, 27, 3 + 11 * udpGroups_})) {
            return length;
        }
        if (buffer_.size() > data + kLinkModeGiveUp) {
            return FirstEnd(data, data + 1);
        }
        return std::nullopt;
    }
    default:
        return FirstEnd(data, data);
    }
}

std::optional<Subnegotiation> SubnegotiationParser::Next() {
    // Skip to the next IAC SB 44; bytes before it are not a request.
    std::size_t start = at_;
    while (start + 2 < buffer_.size() && !(buffer_[start] == kIac && buffer_[start + 1] == kSb &&
                                           buffer_[start + 2] == kOption)) {
        ++start;
    }
    if (start + 2 >= buffer_.size()) {
        // No header in sight: keep the last two bytes, they may begin one.
        const std::size_t left = buffer_.size() - at_;
        Drop(left > 2 ? left - 2 : 0);
        return std::nullopt;
    }
    Drop(start - at_);
    if (start + kHeader > buffer_.size()) {
        return std::nullopt;
    }
    const std::uint8_t sub = buffer_[start + 3];
    const std::size_t data = start + kHeader;
    const std::optional<std::size_t> length = DataLength(sub, data);
    if (!length) {
        return std::nullopt;
    }
    const auto first = buffer_.begin() + static_cast<std::ptrdiff_t>(data);
    Subnegotiation found{sub, Bytes(first, first + static_cast<std::ptrdiff_t>(*length))};
    at_ = data + *length + 2;
    return found;
}

} // namespace sim::config
