#pragma once
// The serial-port items of the configuration connection: request encoders and the reply
// scanner. Subcommands 1..5 and their replies 101..105 are RFC 2217's (baud rate big-endian);
// every other multi-byte value is little-endian, addresses in wire order.
//
// A reply item is recognised where 0x2C is followed by its subcommand and FF F0 follows its data
// at the item's fixed distance (for the link-mode reply 0xC0 and the alias reply 0xBD at the
// first FF F0 after it). The scanner works on everything received so far in one exchange, so an
// item split over two TCP chunks is found once its second half has arrived.

#include "config/ConfigConnection.h"
#include "config/ModelTable.h"
#include "config/PortRecord.h"

#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace config {

namespace sub {
inline constexpr std::uint8_t kSetBaudRate = 0x01;
inline constexpr std::uint8_t kSetDataSize = 0x02;
inline constexpr std::uint8_t kSetParity = 0x03;
inline constexpr std::uint8_t kSetStopSize = 0x04;
inline constexpr std::uint8_t kSetControl = 0x05;
inline constexpr std::uint8_t kNewNsDelimiter = 0x4C;
inline constexpr std::uint8_t kNewSnDelimiter = 0x4D;
inline constexpr std::uint8_t kEthernetPort = 0x4F;
inline constexpr std::uint8_t kVirtualCom = 0x55;
inline constexpr std::uint8_t kAlias = 0x59;
inline constexpr std::uint8_t kInterfaceType = 0x5A;
inline constexpr std::uint8_t kLinkMode = 0x5C;
inline constexpr std::uint8_t kSelectPort = 0x5E;
inline constexpr std::uint8_t kReadAll = 0x60;
inline constexpr std::uint8_t kOldNsDelimiter = 0x61;
inline constexpr std::uint8_t kOldSnDelimiter = 0x62;
inline constexpr std::uint8_t kKeepSerialBuffer = 0x63;

// Replies.
inline constexpr std::uint8_t kBaudRateReply = 0x65;
inline constexpr std::uint8_t kDataSizeReply = 0x66;
inline constexpr std::uint8_t kParityReply = 0x67;
inline constexpr std::uint8_t kStopSizeReply = 0x68;
inline constexpr std::uint8_t kControlReply = 0x69;
inline constexpr std::uint8_t kNewNsDelimiterReply = 0xB0;
inline constexpr std::uint8_t kNewSnDelimiterReply = 0xB1;
inline constexpr std::uint8_t kEthernetPortReply = 0xB3;
inline constexpr std::uint8_t kVirtualComReply = 0xB9;
inline constexpr std::uint8_t kAliasReply = 0xBD;
inline constexpr std::uint8_t kInterfaceTypeReply = 0xBE;
inline constexpr std::uint8_t kInterfaceOptionsReply = 0xBF;
inline constexpr std::uint8_t kLinkModeReply = 0xC0;
inline constexpr std::uint8_t kReserved46Reply = 0xC1;
inline constexpr std::uint8_t kOldNsDelimiterReply = 0xC5;
inline constexpr std::uint8_t kOldSnDelimiterReply = 0xC6;
inline constexpr std::uint8_t kKeepSerialBufferReply = 0xC7;

inline constexpr std::uint8_t kAliasItem = 1;
// Mode queries: the settings a port would have in that mode.
inline constexpr std::uint8_t kQueryTcpServer = 5;
inline constexpr std::uint8_t kQueryTcpClient = 6;
inline constexpr std::uint8_t kQueryUdp = 7;
} // namespace sub

// Progress bits of the port items.
namespace bit {
inline constexpr std::uint32_t kSignature = 0x1;
inline constexpr std::uint32_t kBaudRate = 0x2;
inline constexpr std::uint32_t kDataSize = 0x4;
inline constexpr std::uint32_t kStopSize = 0x8;
inline constexpr std::uint32_t kParity = 0x10;
inline constexpr std::uint32_t kInterfaceType = 0x20;
inline constexpr std::uint32_t kInterfaceOptions = 0x40;
inline constexpr std::uint32_t kLinkMode = 0x80;
inline constexpr std::uint32_t kReserved46 = 0x100;
inline constexpr std::uint32_t kVirtualCom = 0x200;
inline constexpr std::uint32_t kSnDelimiter = 0x400;
inline constexpr std::uint32_t kKeepSerialBuffer = 0x800;
inline constexpr std::uint32_t kControl = 0x1000;
inline constexpr std::uint32_t kAlias = 0x80000;
inline constexpr std::uint32_t kEthernetPort = 0x100000;
inline constexpr std::uint32_t kNsDelimiter = 0x200000;
} // namespace bit

inline constexpr std::uint32_t kReadMask = 0x81FFF;
inline constexpr std::uint32_t kWriteMask = 0x81E9F;
inline constexpr std::uint32_t kLinkModeOnlyMask = 0x280;
std::uint32_t ReadCompletionMask(Category category);
std::uint32_t WriteCompletionMask(Category category, bool interfaceTypeSent);

// Which reply subcommands a scan takes.
using ReplySet = std::bitset<256>;
ReplySet AllReplies();
ReplySet NewDelimiterReplies();
ReplySet WriteReplies(bool newDelimiter, bool interfaceTypeSent);
ReplySet LinkModeOnlyReplies();
ReplySet LinkModeReply();

// --- Requests -------------------------------------------------------------------------------

void AddSelectPort(Request& request, std::uint8_t port);
void AddReadAll(Request& request);
void AddReadNewDelimiters(Request& request);
void AddInterfaceType(Request& request, std::uint8_t type);
void AddAlias(Request& request, std::string_view alias);
void AddBaudRate(Request& request, std::uint32_t baudRate);
void AddDataSize(Request& request, std::uint8_t dataBits);
void AddParity(Request& request, std::uint8_t parity);
void AddStopSize(Request& request, std::uint8_t stopBits);
void AddControl(Request& request, std::uint8_t flowControl);
// The link-mode item: the mode byte and its payload in the form the layout's devices use.
void AddLinkMode(Request& request, const LinkMode& mode, Layout layout);
void AddModeQuery(Request& request, std::uint8_t query);
void AddVirtualCom(Request& request, std::uint8_t virtualCom);
void AddOldDelimiter(Request& request, std::uint8_t subcommand, std::uint8_t type,
                     std::uint16_t value);
void AddNewDelimiter(Request& request, std::uint8_t subcommand, const NewDelimiter& delimiter);
void AddEthernetPort(Request& request, std::uint8_t port);
void AddKeepSerialBuffer(Request& request, std::uint8_t keep);

// Link-mode payloads (after the mode byte). The QS layout sends the packed form, whose length
// follows from the mode: TCP server 11 bytes, TCP client 13, UDP 2 + 11 per group (at most 23
// groups). The plain and ZETA layouts send the plain form, 8 bytes. The two-LAN mode is packed
// (26 bytes) in every layout, and a mode without settings sends 8 zero bytes.
std::vector<std::uint8_t> LinkModePayload(const LinkMode& mode, Layout layout);

// The link mode of a 0xC0 reply: mode byte and payload. An 8-byte payload of modes 1..3 is the
// plain form, any other length the packed one (TCP server and client replies carry a spare byte
// after the block; a UDP payload holds as many whole groups as fit). Mode-query answers carry the
// mode plus 10.
LinkMode DecodeLinkMode(std::uint8_t mode, std::span<const std::uint8_t> payload);

// --- Replies --------------------------------------------------------------------------------

// The bytes of one exchange as they arrive, and what they say.
class ReplyStream {
public:
    // Most an exchange keeps; anything beyond is dropped.
    static constexpr std::size_t kCapacity = 64 * 1024;

    void Feed(std::span<const std::uint8_t> chunk);
    void Clear() { bytes_.clear(); }
    std::span<const std::uint8_t> Bytes() const { return bytes_; }

    // The SIGNATURE verdict of everything received so far (see ScanSignatureReply).
    std::optional<std::uint8_t> Verdict() const;
    // Scans every reply item of `replies` into `record` (later items win) and returns the
    // progress bits seen, the SIGNATURE bit included.
    std::uint32_t Scan(PortRecord& record, const ReplySet& replies) const;
    // True while the bytes end inside a subnegotiation (an IAC SB without its IAC SE yet, or a
    // trailing IAC): more is on its way.
    bool NeedsMore() const;

private:
    std::vector<std::uint8_t> bytes_;
};

// One-shot form for the fuzz target and tests.
std::uint32_t ScanPortReplies(std::span<const std::uint8_t> bytes, PortRecord& record,
                              const ReplySet& replies);

} // namespace config
