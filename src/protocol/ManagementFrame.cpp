/*
 * Implements frame construction, raw text and credential writing, and the acceptance test for
 * received datagrams. Writes go straight into the fixed 300-byte array with no bounds check, so
 * callers must keep every offset plus width within 300.
 */
#include "protocol/ManagementFrame.h"

#include <algorithm>

namespace protocol {

ManagementFrame ManagementFrame::Command(Op op) {
    ManagementFrame frame;
    frame.Put8(offset::kOp, static_cast<std::uint8_t>(op));
    frame.Put8(offset::kHardwareType, 1);
    frame.Put8(offset::kHardwareLength, 6);
    frame.PutLe32(offset::kMagic, kMagic);
    return frame;
}

ManagementFrame ManagementFrame::FromBytes(platform::ByteSpan datagram) {
    ManagementFrame frame;
    // Longer datagrams are cut at 300, and the rest of a shorter one stays zero.
    std::copy_n(datagram.begin(), std::min(datagram.size(), kFrameSize), frame.bytes_.begin());
    return frame;
}

void ManagementFrame::PutText(std::size_t at, std::size_t width, std::string_view text) {
    std::copy_n(text.begin(), std::min(width, text.size()), bytes_.begin() + at);
}

namespace {

// The text up to its first NUL, at most `limit` bytes.
std::string_view CutField(std::string_view text, std::size_t limit) {
    // find returns npos when there is no NUL, which the min with size() absorbs.
    return text.substr(0, std::min({limit, text.find('\0'), text.size()}));
}

} // namespace

void ManagementFrame::PutCredentials(std::string_view userName, std::string_view password) {
    bytes_[offset::kCredentialTag] = 2;
    const std::string_view user = CutField(userName, kCredentialFieldMax);
    const std::string_view pass = CutField(password, kCredentialFieldMax);
    // For example, user "admin" and password "pw" fill 71..75, put a space at 76, "pw" at 77..78
    // and a NUL at 79. Two 20-byte parts end at 111 with no NUL.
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

FrameKind Classify(platform::ByteSpan datagram) {
    // The length test comes first, so the magic read at 4..7 never passes the end of the datagram.
    if (datagram.size() < kFrameSize) {
        return FrameKind::Ignored;
    }
    if (platform::GetLe32(datagram, offset::kMagic) != kMagic) {
        return FrameKind::Ignored;
    }
    switch (static_cast<Op>(datagram[offset::kOp])) {
    case Op::SearchReply:
        return FrameKind::SearchReply;
    case Op::ResetAck:
        return FrameKind::ResetAck;
    default:
        return FrameKind::Ignored;
    }
}

} // namespace protocol
