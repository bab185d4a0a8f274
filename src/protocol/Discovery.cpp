/*
 * Builds the search request and turns a received search reply into a SearchReply by reading fixed
 * offsets of its first 300 bytes. Fixed-width fields are copied raw, and the host name is cut at
 * its NUL. Two fields depend on earlier ones: the port status is read only when the AP text holds
 * the terminal-server mark, and the extra addresses only for the multi-address model.
 */
#include "protocol/Discovery.h"

#include <algorithm>

namespace protocol {

ManagementFrame BuildSearchRequest(platform::Ipv4 pcAddress) {
    ManagementFrame frame = ManagementFrame::Command(Op::SearchRequest);
    // The PC's own address travels in the target field.
    frame.PutIpv4(offset::kTargetAddress, pcAddress);
    return frame;
}

namespace {

// The raw bytes of a field, NUL or not.
template <std::size_t N>
void CopyField(platform::ByteSpan in, std::size_t at, std::array<char, N>& out) {
    // Reads exactly N bytes from `at` with no check, so at + N must stay within the span. The AP
    // info field ends at 236 and the port status field at 148.
    std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(at), N, out.begin());
}

} // namespace

SearchReply DecodeSearchReply(platform::ByteSpan datagram) {
    if (datagram.size() < kFrameSize) {
        // A short datagram is copied into a zero-filled 300-byte frame and decoded again. That
        // span passes the size check, so the recursion stops after one level.
        return DecodeSearchReply(ManagementFrame::FromBytes(datagram).span());
    }
    const platform::ByteSpan bytes = datagram.first(kFrameSize);
    SearchReply reply;
    reply.deviceAddress = platform::GetIpv4(bytes, offset::kDeviceAddress);
    reply.gateway = platform::GetIpv4(bytes, offset::kGateway);
    reply.netmask = platform::GetIpv4(bytes, reply::kNetmask);
    reply.mac = platform::GetMac(bytes, offset::kHardwareAddress);
    // All 16 bytes as they came (they are part of the identity); the 17th keeps the NUL.
    std::copy_n(bytes.begin() + offset::kModelName, kModelNameWidth, reply.modelName.begin());
    reply.modelCategory = bytes[reply::kModelCategory];
    reply.reserved89 = bytes[reply::kReserved89];
    // The name runs to its NUL and never past its 16 bytes.
    platform::SetFieldText(reply.hostName,
                           platform::GetText(bytes, reply::kHostName, reply::kHostNameMax));
    reply.dhcp = bytes[reply::kDhcp];
    reply.portOption = bytes[reply::kPortOption];
    reply.kernelMajor = bytes[reply::kKernelMajor];
    reply.kernelMinor = bytes[reply::kKernelMinor];
    CopyField(bytes, reply::kApInfo, reply.apInfo);

    const std::string_view apText(reply.apInfo.data(), reply.apInfo.size());
    // Only the text before the first NUL is searched, so a mark placed after it does not count.
    reply.terminalServer =
        apText.substr(0, apText.find('\0')).find(kTerminalServerMark) != std::string_view::npos;
    if (reply.terminalServer) {
        CopyField(bytes, reply::kPortStatus, reply.portStatus);
    }

    if (platform::FieldText(reply.modelName) == kMultiAddressModel) {
        // The count is clamped to 3, so a count of 7 reads only 248 and 252. Entries land in
        // extraAddresses[i - 1], and a count of 0 or 1 reads none.
        const std::uint32_t count =
            std::min(platform::GetLe32(bytes, reply::kAddressCount), reply::kMaxAddresses);
        reply.addressCount = static_cast<std::int32_t>(count);
        for (std::uint32_t i = 1; i < count; ++i) {
            reply.extraAddresses[i - 1] =
                platform::GetIpv4(bytes, reply::kExtraAddresses + 4 * (i - 1));
        }
    }
    return reply;
}

} // namespace protocol
