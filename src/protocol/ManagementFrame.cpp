#include "protocol/ManagementFrame.h"

#include <algorithm>
#include <cstring>

namespace protocol {
namespace {

std::uint32_t ReadLe32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

} // namespace

ManagementFrame ManagementFrame::Command(Op op) {
    ManagementFrame frame;
    frame.Put8(offset::kOp, static_cast<std::uint8_t>(op));
    frame.Put8(offset::kHardwareType, 1);
    frame.Put8(offset::kHardwareLength, 6);
    frame.PutLe32(offset::kMagic, kMagic);
    return frame;
}

ManagementFrame ManagementFrame::FromBytes(const std::uint8_t* data) {
    ManagementFrame frame;
    std::memcpy(frame.bytes_.data(), data, kFrameSize);
    return frame;
}

std::uint32_t ManagementFrame::GetLe32(std::size_t at) const {
    return ReadLe32(&bytes_[at]);
}

void ManagementFrame::PutLe32(std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes_[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t ManagementFrame::GetBe32(std::size_t at) const {
    return (static_cast<std::uint32_t>(bytes_[at]) << 24) |
           (static_cast<std::uint32_t>(bytes_[at + 1]) << 16) |
           (static_cast<std::uint32_t>(bytes_[at + 2]) << 8) | bytes_[at + 3];
}

void ManagementFrame::PutBe32(std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes_[at + i] = static_cast<std::uint8_t>(value >> (8 * (3 - i)));
    }
}

platform::Ipv4 ManagementFrame::GetIpv4(std::size_t at) const {
    return platform::FromOctets(&bytes_[at]);
}

void ManagementFrame::PutIpv4(std::size_t at, platform::Ipv4 address) {
    platform::ToOctets(address, &bytes_[at]);
}

platform::Mac ManagementFrame::GetMac(std::size_t at) const {
    platform::Mac mac;
    std::copy_n(&bytes_[at], mac.size(), mac.begin());
    return mac;
}

void ManagementFrame::PutMac(std::size_t at, const platform::Mac& mac) {
    std::copy(mac.begin(), mac.end(), &bytes_[at]);
}

void ManagementFrame::PutText(std::size_t at, std::size_t width, std::string_view text) {
    const std::size_t n = std::min(width, text.size());
    std::memcpy(&bytes_[at], text.data(), n);
}

namespace {

// The text up to its first NUL, at most `limit` bytes.
std::string_view CutField(std::string_view text, std::size_t limit) {
    const auto nul = text.find('\0');
    if (nul != std::string_view::npos) {
        text = text.substr(0, nul);
    }
    return text.substr(0, std::min(limit, text.size()));
}

} // namespace

void ManagementFrame::PutCredentials(std::string_view userName, std::string_view password) {
    bytes_[offset::kCredentialTag] = 2;
    const std::string_view user = CutField(userName, kCredentialFieldMax);
    const std::string_view pass = CutField(password, kCredentialFieldMax);
    std::size_t at = offset::kCredentialText;
    PutText(at, user.size(), user);
    at += user.size();
    bytes_[at++] = ' ';
    PutText(at, pass.size(), pass);
    at += pass.size();
    if (pass.size() < kCredentialFieldMax) {
        bytes_[at] = 0;
    }
}

FrameKind Classify(const std::uint8_t* data, std::size_t length) {
    if (data == nullptr || length < kFrameSize) {
        return FrameKind::Ignored;
    }
    const std::uint32_t magic = ReadLe32(&data[offset::kMagic]);
    if (magic != kMagic) {
        return FrameKind::Ignored;
    }
    switch (static_cast<Op>(data[offset::kOp])) {
    case Op::SearchReply:
        return FrameKind::SearchReply;
    case Op::ResetAck:
        return FrameKind::ResetAck;
    default:
        return FrameKind::Ignored;
    }
}

} // namespace protocol
