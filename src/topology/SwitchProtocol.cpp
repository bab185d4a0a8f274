/*
 * Turns the switch discovery exchange and the locate frame into bytes and back, always at the
 * fixed offsets declared in the header. The two request encoders fill fixed-size, zeroed buffers.
 * ParseReply first checks a datagram's length, magic and command, then reads the fixed 42-byte
 * head and after it a run of variable-length port entries. EncodeReply writes the same head and
 * entry layout that ParseReply reads. NameText and MakeName convert between the fixed 16-byte name
 * field and ordinary text.
 */
#include "topology/SwitchProtocol.h"

#include <algorithm>

namespace topology {
using platform::ByteSpan;

std::array<std::uint8_t, kRequestSize> EncodeDiscoveryRequest(RequestKind kind) {
    // Value-initialised, so the bytes not written below stay zero: magic fills 0..3, command 4..7,
    // the constant 1 fills 8..11 and the marker 16..19, which leaves 12..15 zero.
    std::array<std::uint8_t, kRequestSize> out{};
    platform::PutBe32(out, kRequestOffsetMagic, kDiscoveryMagic);
    platform::PutBe32(out, kRequestOffsetCommand, kDiscoveryRequestCommand);
    platform::PutLe32(out, kRequestOffsetOne, 1);
    // Only the start-up request carries kStartUpMarker; a rescan sends zero in that word.
    platform::PutLe32(out, kRequestOffsetMarker, kind == RequestKind::StartUp ? kStartUpMarker : 0);
    return out;
}

std::optional<SwitchReply> ParseReply(const std::uint8_t* data, std::size_t length) {
    const ByteSpan datagram(data, length);
    // The length test comes first so that both 32-bit reads stay within the 8 bytes that
    // kReplyMinimum guarantees.
    if (length < kReplyMinimum ||
        platform::GetBe32(datagram, kReplyOffsetMagic) != kDiscoveryMagic ||
        platform::GetBe32(datagram, kReplyOffsetCommand) != kDiscoveryReplyCommand) {
        return std::nullopt;
    }
    // The fixed part, zero where the datagram is shorter.
    std::array<std::uint8_t, kReplyOffsetEntries> head{};
    // At most 42 bytes are copied; for a 20-byte datagram only head[0..19] is filled, so the
    // address at offset 32 and the MAC at 36 read as zero.
    std::copy_n(data, std::min(length, head.size()), head.begin());

    SwitchReply reply;
    std::copy_n(head.begin() + kReplyOffsetName, kNameSize, reply.name.begin());
    reply.ip = platform::GetIpv4(head, kReplyOffsetIp);
    reply.mac = platform::GetMac(head, kReplyOffsetMac);

    // Entries: port, neighbour MAC, description length, description.
    platform::ByteReader entries(datagram.subspan(std::min(length, kReplyOffsetEntries)));
    // Each entry header is 8 bytes: 1 port, 6 MAC, 1 length. The test only proves the header fits;
    // a description that runs past the end is caught by the failed() check below, and that
    // half-read entry is dropped.
    while (reply.entries.size() < kMaxEntries && entries.remaining() >= kEntryHeader) {
        PortEntry entry;
        entry.localPort = entries.U8();
        entry.neighbour = entries.MacAddress();
        const ByteSpan text = entries.Bytes(entries.U8());
        if (entries.failed()) {
            break;
        }
        entry.description.assign(text.begin(), text.end());
        reply.entries.push_back(std::move(entry));
    }
    return reply;
}

std::vector<std::uint8_t> EncodeReply(const SwitchReply& reply) {
    // The 42-byte head is zeroed first, so bytes 8..15, which nothing writes, go out as zero.
    std::vector<std::uint8_t> out(kReplyOffsetEntries, 0);
    platform::PutBe32(out, kReplyOffsetMagic, kDiscoveryMagic);
    platform::PutBe32(out, kReplyOffsetCommand, kDiscoveryReplyCommand);
    std::copy(reply.name.begin(), reply.name.end(), out.begin() + kReplyOffsetName);
    platform::PutIpv4(out, kReplyOffsetIp, reply.ip);
    platform::PutMac(out, kReplyOffsetMac, reply.mac);
    platform::ByteWriter writer(out);
    for (const PortEntry& entry : reply.entries) {
        // The length field is one byte, so longer texts are cut: a 300-byte description goes out
        // as length 255 followed by its first 255 bytes.
        const std::size_t textLength = std::min(entry.description.size(), kDescriptionSize);
        writer.U8(entry.localPort)
            .MacAddress(entry.neighbour)
            .U8(static_cast<std::uint8_t>(textLength))
            .Bytes({reinterpret_cast<const std::uint8_t*>(entry.description.data()), textLength});
    }
    return out;
}

std::array<std::uint8_t, kFrameSize> EncodeLocateFrame(Ipv4 ip, const Mac& mac) {
    std::array<std::uint8_t, kFrameSize> frame{};
    frame[kFrameOffsetOp] = kLocateOp;
    frame[kFrameOffsetHardwareType] = 1;
    frame[kFrameOffsetHardwareLength] = 6;
    platform::PutLe32(frame, kFrameOffsetMagic, kFrameMagic);
    platform::PutIpv4(frame, kFrameOffsetTarget, ip);
    platform::PutMac(frame, kFrameOffsetMac, mac);
    return frame;
}

std::string NameText(const Name& name) {
    // A name that fills all 16 bytes has no NUL; find then returns end() and all 16 characters
    // become the text.
    const auto end = std::find(name.begin(), name.end(), '\0');
    return std::string(name.begin(), end);
}

Name MakeName(std::string_view text) {
    Name name{};
    // Longer text is cut to 16 characters and shorter text is NUL-padded; exactly 16 characters
    // leave no terminator, which NameText handles.
    std::copy_n(text.begin(), std::min(text.size(), name.size()), name.begin());
    return name;
}

} // namespace topology
