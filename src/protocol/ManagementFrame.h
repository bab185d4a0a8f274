#pragma once
// The 300-byte management frame shared by every UDP request and reply of the devices, and the
// acceptance rules for received datagrams. Fields are read and written by offset; multi-byte
// fields are big-endian unless named otherwise, IPv4 addresses stay in wire order.

#include "platform/Address.h"
#include "platform/Bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace protocol {

inline constexpr std::size_t kFrameSize = 300;
inline constexpr std::uint32_t kMagic = 55954; // 0xDA92, stored little-endian at offset 4
inline constexpr std::uint16_t kManagementPort = 55954;
inline constexpr platform::Ipv4 kLimitedBroadcast = platform::MakeIpv4(255, 255, 255, 255);
inline constexpr platform::Ipv4 kManagementGroup = platform::MakeIpv4(224, 10, 7, 26);

namespace offset {
inline constexpr std::size_t kOp = 0;
inline constexpr std::size_t kHardwareType = 1;
inline constexpr std::size_t kHardwareLength = 2;
inline constexpr std::size_t kHops = 3;
inline constexpr std::size_t kMagic = 4;
inline constexpr std::size_t kSenderAddress = 8;
inline constexpr std::size_t kDeviceAddress = 12;
inline constexpr std::size_t kTargetAddress = 20;
inline constexpr std::size_t kGateway = 24;
inline constexpr std::size_t kHardwareAddress = 28;
inline constexpr std::size_t kModelName = 44;
inline constexpr std::size_t kPayload = 60;
inline constexpr std::size_t kCredentialTag = 70;
inline constexpr std::size_t kCredentialText = 71;
} // namespace offset

inline constexpr std::size_t kModelNameWidth = 16;
inline constexpr std::size_t kCredentialFieldMax = 20;

enum class Op : std::uint8_t {
    SetNetwork = 0x00,
    SearchReply = 0x01,
    SearchRequest = 0x02,
    ResetAck = 0x03,
    Reboot = 0x05,
    Locate = 0x07,
    EraseFlash = 0x08,
    Pairing = 0x0B,
};

class ManagementFrame {
public:
    using Bytes = std::array<std::uint8_t, kFrameSize>;

    ManagementFrame() = default;
    // A frame to send: op, hardware type 1, hardware address length 6 and the magic set; every
    // other byte zero.
    static ManagementFrame Command(Op op);
    // The first 300 bytes of a received datagram; a shorter one is zero-filled (callers
    // classify it first, which turns short datagrams away).
    static ManagementFrame FromBytes(platform::ByteSpan datagram);

    const Bytes& bytes() const { return bytes_; }
    const std::uint8_t* data() const { return bytes_.data(); }
    static constexpr std::size_t size() { return kFrameSize; }

    platform::ByteSpan span() const { return bytes_; }
    platform::MutableByteSpan mutableSpan() { return bytes_; }

    std::uint8_t Get8(std::size_t at) const { return bytes_[at]; }
    void Put8(std::size_t at, std::uint8_t value) { bytes_[at] = value; }
    std::uint32_t GetLe32(std::size_t at) const { return platform::GetLe32(bytes_, at); }
    void PutLe32(std::size_t at, std::uint32_t value) { platform::PutLe32(bytes_, at, value); }
    std::uint32_t GetBe32(std::size_t at) const { return platform::GetBe32(bytes_, at); }
    void PutBe32(std::size_t at, std::uint32_t value) { platform::PutBe32(bytes_, at, value); }
    platform::Ipv4 GetIpv4(std::size_t at) const { return platform::GetIpv4(bytes_, at); }
    void PutIpv4(std::size_t at, platform::Ipv4 address) { platform::PutIpv4(bytes_, at, address); }
    platform::Mac GetMac(std::size_t at) const { return platform::GetMac(bytes_, at); }
    void PutMac(std::size_t at, const platform::Mac& mac) { platform::PutMac(bytes_, at, mac); }
    // Copies at most `width` bytes of `text`; the rest of the field stays as it is.
    void PutText(std::size_t at, std::size_t width, std::string_view text);

    Op op() const { return static_cast<Op>(bytes_[offset::kOp]); }

    // The credential block: tag 2 at 70, then "<user> <password>" from 71, each part cut at
    // 20 bytes (and at its NUL), the password NUL-terminated when shorter than 20.
    void PutCredentials(std::string_view userName, std::string_view password);

private:
    Bytes bytes_{};
};

// What a received datagram is, after the acceptance rules: at least 300 bytes, the magic at 4
// (little-endian), and op 0x01 or 0x03. Bytes past 300 are ignored.
enum class FrameKind {
    Ignored,
    SearchReply,
    ResetAck,
};

FrameKind Classify(platform::ByteSpan datagram);

} // namespace protocol
