#include "topology/SwitchProtocol.h"

#include <algorithm>
#include <cstring>

namespace topology {
namespace {

void PutBig32(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

void PutLittle32(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
    out[2] = static_cast<std::uint8_t>(value >> 16);
    out[3] = static_cast<std::uint8_t>(value >> 24);
}

std::uint32_t GetBig32(const std::uint8_t* in) {
    return (static_cast<std::uint32_t>(in[0]) << 24) | (static_cast<std::uint32_t>(in[1]) << 16) |
           (static_cast<std::uint32_t>(in[2]) << 8) | static_cast<std::uint32_t>(in[3]);
}

} // namespace

std::array<std::uint8_t, kRequestSize> EncodeDiscoveryRequest(RequestKind kind) {
    std::array<std::uint8_t, kRequestSize> out{};
    PutBig32(&out[kRequestOffsetMagic], kDiscoveryMagic);
    PutBig32(&out[kRequestOffsetCommand], kDiscoveryRequestCommand);
    PutLittle32(&out[kRequestOffsetOne], 1);
    PutLittle32(&out[kRequestOffsetMarker], kind == RequestKind::StartUp ? kStartUpMarker : 0);
    return out;
}

std::optional<SwitchReply> ParseReply(const std::uint8_t* data, std::size_t length) {
    if (length < kReplyMinimum || GetBig32(data + kReplyOffsetMagic) != kDiscoveryMagic ||
        GetBig32(data + kReplyOffsetCommand) != kDiscoveryReplyCommand) {
        return std::nullopt;
    }
    // The fixed part, zero where the datagram is shorter.
    std::array<std::uint8_t, kReplyOffsetEntries> head{};
    std::memcpy(head.data(), data, std::min(length, head.size()));

    SwitchReply reply;
    std::memcpy(reply.name.data(), &head[kReplyOffsetName], kNameSize);
    reply.ip = platform::FromOctets(&head[kReplyOffsetIp]);
    std::copy_n(&head[kReplyOffsetMac], reply.mac.size(), reply.mac.begin());

    std::size_t offset = kReplyOffsetEntries;
    while (reply.entries.size() < kMaxEntries && offset + kEntryHeader <= length) {
        const std::size_t textLength = data[offset + 7];
        if (offset + kEntryHeader + textLength > length) {
            break;
        }
        PortEntry entry;
        entry.localPort = data[offset];
        std::copy_n(data + offset + 1, entry.neighbour.size(), entry.neighbour.begin());
        entry.description.assign(reinterpret_cast<const char*>(data + offset + kEntryHeader),
                                 textLength);
        reply.entries.push_back(std::move(entry));
        offset += kEntryHeader + textLength;
    }
    return reply;
}

std::vector<std::uint8_t> EncodeReply(const SwitchReply& reply) {
    std::vector<std::uint8_t> out(kReplyOffsetEntries, 0);
    PutBig32(&out[kReplyOffsetMagic], kDiscoveryMagic);
    PutBig32(&out[kReplyOffsetCommand], kDiscoveryReplyCommand);
    std::memcpy(&out[kReplyOffsetName], reply.name.data(), kNameSize);
    platform::ToOctets(reply.ip, &out[kReplyOffsetIp]);
    std::copy(reply.mac.begin(), reply.mac.end(), out.begin() + kReplyOffsetMac);
    for (const PortEntry& entry : reply.entries) {
        const std::size_t textLength = std::min(entry.description.size(), kDescriptionSize);
        out.push_back(entry.localPort);
        out.insert(out.end(), entry.neighbour.begin(), entry.neighbour.end());
        out.push_back(static_cast<std::uint8_t>(textLength));
        out.insert(out.end(), entry.description.begin(),
                   entry.description.begin() + static_cast<std::ptrdiff_t>(textLength));
    }
    return out;
}

std::array<std::uint8_t, kFrameSize> EncodeLocateFrame(Ipv4 ip, const Mac& mac) {
    std::array<std::uint8_t, kFrameSize> frame{};
    frame[kFrameOffsetOp] = kLocateOp;
    frame[kFrameOffsetHardwareType] = 1;
    frame[kFrameOffsetHardwareLength] = 6;
    PutLittle32(&frame[kFrameOffsetMagic], kFrameMagic);
    platform::ToOctets(ip, &frame[kFrameOffsetTarget]);
    std::copy(mac.begin(), mac.end(), frame.begin() + kFrameOffsetMac);
    return frame;
}

std::string NameText(const Name& name) {
    const auto end = std::find(name.begin(), name.end(), '\0');
    return std::string(name.begin(), end);
}

Name MakeName(std::string_view text) {
    Name name{};
    std::copy_n(text.begin(), std::min(text.size(), name.size()), name.begin());
    return name;
}

} // namespace topology
