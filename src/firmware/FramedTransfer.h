#pragma once
// The framed transfer on TCP port 55952: a query and an optional log-in, then the image in
// addressed blocks that the device acknowledges one by one, then the commit that the device
// answers with its verdict. "Normal" devices get an Intel HEX file as blocks with checksums (the
// text variant); "ZETA_Normal" devices get the raw file in 1024-byte pieces after an image check
// on its last 16 bytes (the binary variant).

#include "config/ConfigConnection.h"
#include "firmware/IntelHex.h"
#include "firmware/Progress.h"
#include "platform/Address.h"
#include "platform/Bytes.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace firmware {

inline constexpr std::uint16_t kFramedPort = 55952;
inline constexpr std::size_t kBinaryPiece = 1024;
inline constexpr std::size_t kImageCheckBytes = 16;

// Message types, both directions.
enum class FrameType : std::uint16_t {
    Data = 0,
    Commit = 1,
    Abort = 2,      // to the device; from it: acknowledgement
    Login = 4,      // to the device; from it: log-in required
    Query = 5,      // to the device; from it: ready (or log-in accepted)
    ImageCheck = 6, // to the device; from it: the image check's echo
};
namespace reply {
inline constexpr std::uint16_t kCommitAnswer = 1;
inline constexpr std::uint16_t kAcknowledged = 2;
inline constexpr std::uint16_t kRefused = 3;
inline constexpr std::uint16_t kLoginRequired = 4;
inline constexpr std::uint16_t kReady = 5;
inline constexpr std::uint16_t kImageEcho = 6;
inline constexpr std::uint16_t kImageAccepted = 7;
} // namespace reply

std::vector<std::uint8_t> BuildFrame(FrameType type, std::uint32_t address,
                                     platform::ByteSpan data = {});
std::vector<std::uint8_t> BuildLoginFrame(std::string_view user, std::string_view password);
std::vector<std::uint8_t> BuildHexBlockFrame(const HexBlock& block);
std::vector<std::uint8_t> BuildRangeCommit(const std::vector<HexRange>& ranges);

struct FramedReply {
    bool empty = true; // nothing came: the device closed the connection
    std::uint16_t type = 0xFFFF;
    std::uint32_t address = 0;
    std::uint16_t length = 0;
    std::vector<std::uint8_t> payload; // the bytes after the header
    std::string text;                  // the payload up to its NUL
};
FramedReply ParseReply(platform::ByteSpan bytes);

// The connection as the transfer uses it.
class FramedLink {
public:
    virtual ~FramedLink() = default;
    virtual bool Send(platform::ByteSpan bytes) = 0;
    // One reply: nothing when none came within the wait (5 times 2 s on a socket).
    virtual std::optional<FramedReply> Receive() = 0;
};

// The link over the stream of an open configuration connection.
class StreamFramedLink final : public FramedLink {
public:
    explicit StreamFramedLink(config::ConfigStream& stream, unsigned waitMs = 2000, int waits = 5)
        : stream_(stream), waitMs_(waitMs), waits_(waits) {}
    bool Send(platform::ByteSpan bytes) override;
    std::optional<FramedReply> Receive() override;

private:
    config::ConfigStream& stream_;
    unsigned waitMs_;
    int waits_;
};

enum class Variant { Text, Binary };

struct TransferDevice {
    std::string modelName;
    platform::Ipv4 ipAddress = 0;
    std::string userName;
    std::string password;
    bool loggedIn = false;
};

// The progress window's caption: the file, the model and the address.
std::string DownloadCaption(const std::filesystem::path& file, const TransferDevice& device);

// Asks for the password of a device that is not logged in; false when the user cancels.
using AuthorizeDevice = std::function<bool(TransferDevice&)>;

// The image check on an open link: 1 accepted, 0 failed, -2 the magic string refused.
int ImageCheck(FramedLink& link, const std::filesystem::path& image);

// The whole transfer over an open link. Results: positive success (8 after a committed image),
// 0 failure, -1 image rejected for the model, -2 magic string refused, -3 credentials refused.
int RunFramedTransfer(FramedLink& link, TransferDevice device,
                      const std::vector<std::filesystem::path>& files, Variant variant,
                      ProgressIndicator& progress, const AuthorizeDevice& authorize);

// Connects to the device (port 55952 unless told) with the configuration connection's connect
// procedure (its time-out retries and messages go to `prompt`) and runs the transfer; 0 when no
// connection.
int FramedTransfer(const TransferDevice& device, const std::vector<std::filesystem::path>& files,
                   Variant variant, ProgressIndicator& progress, const AuthorizeDevice& authorize,
                   res::UserPrompt& prompt, const config::ConnectionTiming& timing = {},
                   std::uint16_t port = kFramedPort);

} // namespace firmware
