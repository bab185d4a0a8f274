#pragma once
// The framing of the configuration exchange: Telnet subnegotiations of option 44,
// `FF FA 2C sub data FF F0`, the data never escaped. The parser does no I/O: bytes are fed as
// they arrive, in pieces of any size, and complete subnegotiations are taken out one by one.

#include "SimBytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace sim::config {

inline constexpr std::uint8_t kIac = 0xFF, kSb = 0xFA, kSe = 0xF0, kOption = 0x2C;

// Subcommands, as the devices know them (a reply carries the subcommand + 100).
inline constexpr std::uint8_t kSignature = 0x00, kBaud = 0x01, kDataSize = 0x02, kParity = 0x03,
                              kStopSize = 0x04, kControl = 0x05, kNewNs = 0x4C, kNewSn = 0x4D,
                              kEthernet = 0x4F, kVcom = 0x55, kAlias = 0x59, kIfType = 0x5A,
                              kLink = 0x5C, kSelect = 0x5E, kReadAll = 0x60, kOldNs = 0x61,
                              kOldSn = 0x62, kKeep = 0x63;
inline constexpr std::uint8_t kReplyOffset = 100;
// The item of a 0x59 request that carries the device's password (item 1 is a port's alias).
inline constexpr std::uint8_t kPasswordItem = 0x09;
inline constexpr std::uint8_t kIfOptionsReply = 0xBF, kReservedReply = 0xC1;
// SNMP texts ride on 0x59 with items 2..7 (even: get, odd: set), the IP settings on 0x58 (item
// 0/1 address, 2/3 gateway, 4/5 mask, then four bytes), and 0x56 closes an address write.
inline constexpr std::uint8_t kAddressSub = 0x58, kClosing = 0x56;

struct Subnegotiation {
    std::uint8_t sub = 0;
    Bytes data; // between the subcommand and IAC SE

    bool operator==(const Subnegotiation&) const = default;
};

// Appends `FF FA 2C sub data FF F0`.
void AppendSubnegotiation(Bytes& out, std::uint8_t sub, const Bytes& data);

class SubnegotiationParser {
public:
    // `udpGroups`: the device's UDP group count, which fixes the length of its packed UDP
    // link-mode block.
    explicit SubnegotiationParser(std::size_t udpGroups) : udpGroups_(udpGroups) {}

    void Feed(const std::uint8_t* data, std::size_t length);
    void Feed(const Bytes& bytes) { Feed(bytes.data(), bytes.size()); }

    // The next complete subnegotiation; nothing while more bytes must arrive first. Bytes
    // before a header are not a request and are dropped.
    std::optional<Subnegotiation> Next();

    std::size_t Dropped() const { return dropped_; }
    std::size_t Buffered() const { return buffer_.size() - at_; }

private:
    // The data length of the subnegotiation whose data starts at `data`, once its end is in.
    std::optional<std::size_t> DataLength(std::uint8_t sub, std::size_t data) const;
    bool EndsAt(std::size_t data, std::size_t length) const;
    std::optional<std::size_t> FirstEnd(std::size_t data, std::size_t from) const;
    void Drop(std::size_t count);

    std::size_t udpGroups_;
    Bytes buffer_;
    std::size_t at_ = 0; // where the unparsed bytes begin
    std::size_t dropped_ = 0;
};

} // namespace sim::config
