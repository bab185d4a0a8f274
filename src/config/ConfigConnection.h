#pragma once
// The configuration connection: a short-lived TCP connection to one device over which requests
// and replies travel as Telnet subnegotiations of option 44 (COM-PORT-OPTION):
//
//   FF FA  2C  subcommand  data...  FF F0        (IAC SB, option, ..., IAC SE)
//
// Data bytes are never escaped (a 0xFF inside a value goes out as it is); the device answers
// subcommand n with n + 100. Every exchange starts with SIGNATURE (0) carrying the password.
//
// Exchange pattern: build the whole request (SIGNATURE first) in one buffer, OpenConfigConnection,
// ExchangeOnce, then up to five PollReply waits, feeding every chunk to a ReplyStream until the
// caller has what it expects, a read fails or the waits are used up; close.

#include "platform/Address.h"
#include "platform/TcpSocket.h"
#include "resources/UserPrompt.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace config {

inline constexpr std::uint16_t kConfigPort = 23;
inline constexpr std::uint16_t kQsConfigPort = 55960;
inline constexpr std::size_t kChunkSize = 1024;
inline constexpr std::size_t kModeQueryGreetingSize = 30;
inline constexpr int kReplyWaits = 5;

// Framing bytes.
inline constexpr std::uint8_t kIac = 0xFF;
inline constexpr std::uint8_t kSb = 0xFA;
inline constexpr std::uint8_t kSe = 0xF0;
inline constexpr std::uint8_t kComPortOption = 0x2C;
inline constexpr std::uint8_t kSignature = 0x00;
inline constexpr std::uint8_t kReplyOffset = 100;
inline constexpr std::uint8_t kSignatureReply = kSignature + kReplyOffset; // 0x64

// Verdict byte of the connection.
inline constexpr std::uint8_t kVerdictPending = 'U';
inline constexpr std::uint8_t kVerdictAccepted = 'S';
inline constexpr std::uint8_t kVerdictRefused = 'F';

// Progress bits shared by the exchanges.
inline constexpr std::uint32_t kProgressSignature = 0x01;
inline constexpr std::uint32_t kProgressPasswordReply = 0x11;
inline constexpr std::uint32_t kProgressConnectionLost = 9;

// Time base of the connection. The defaults are the product's; tests shorten them.
struct ConnectionTiming {
    // The first attempt's connect time-out and the first receive time-out T set after a timed-out
    // attempt. T doubles per retry; the retries end when T exceeds 80 times this.
    unsigned timeBaseMs = 1000;
    unsigned greetingWaitMs = 2000;
    // One PollReply wait (the product always waits 2 seconds).
    unsigned pollWaitMs = 2000;
    int waits = kReplyWaits;
};

// A request being built: subnegotiations back to back in one buffer.
class Request {
public:
    // IAC SB 44 subcommand data IAC SE.
    void Add(std::uint8_t subcommand, std::span<const std::uint8_t> data = {});
    void Add(std::uint8_t subcommand, std::initializer_list<std::uint8_t> data);
    // SIGNATURE with the password text (without NUL), unescaped.
    void AddSignature(std::string_view password);

    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    std::size_t Size() const { return bytes_.size(); }

private:
    std::vector<std::uint8_t> bytes_;
};

// The verdict in one chunk: the first SIGNATURE reply item, 2C 64 result FF F0 ('S' or another
// result byte); nullopt when the chunk holds none. A 0x64 anywhere else (a 'd' in a greeting
// text, or 64 r FF F0 inside other data) is no verdict and does not hide a real reply behind it.
std::optional<std::uint8_t> ScanSignatureReply(std::span<const std::uint8_t> chunk);

// The byte stream under a connection: a TCP socket, or in tests a scripted device whose waits
// run on a clock of the test's own. Every attempt of the connect procedure starts with Create.
class ConfigStream {
public:
    virtual ~ConfigStream() = default;
    virtual bool Create() = 0;
    virtual bool SetReceiveTimeout(unsigned milliseconds) = 0;
    virtual bool SetSendTimeout(unsigned milliseconds) = 0;
    // Bounded by the send time-out set before.
    virtual platform::ConnectResult Connect(platform::Ipv4 address, std::uint16_t port) = 0;
    virtual platform::WaitResult WaitReadable(unsigned timeoutMs) = 0;
    virtual long Send(const std::uint8_t* data, std::size_t length) = 0;
    // Length; 0 when the peer closed; -1 on an error (WouldBlock() tells a would-block read).
    virtual long ReceiveNow(std::uint8_t* buffer, std::size_t capacity) = 0;
    virtual bool WouldBlock() const = 0;
    virtual int LastError() const = 0;
    virtual void Close() = 0;
};
using StreamFactory = std::function<std::unique_ptr<ConfigStream>()>;
std::unique_ptr<ConfigStream> MakeTcpStream();

class ConfigConnection {
public:
    // `stream` null: a TCP socket.
    explicit ConfigConnection(res::UserPrompt& prompt, ConnectionTiming timing = {},
                              std::unique_ptr<ConfigStream> stream = nullptr);
    ~ConfigConnection();
    ConfigConnection(const ConfigConnection&) = delete;
    ConfigConnection& operator=(const ConfigConnection&) = delete;

    // Steps 1 and 2 of the connect procedure: socket, connect with the time-out retries. Failure
    // messages go to the prompt (connect) or the debug log (socket).
    bool Connect(platform::Ipv4 address, std::uint16_t port);
    // Step 3: waits for the device's greeting and discards one chunk of at most `maxBytes`.
    // False when the connection broke meanwhile.
    bool ReadGreeting(std::size_t maxBytes);

    // One send of the whole request; false (and closed) when it fails or is short.
    bool Send(std::span<const std::uint8_t> bytes);
    // Waits at most `waitMs` for readable data and reads one chunk of at most kChunkSize bytes
    // into `chunk`: the length, 0 when nothing came in time, -1 when the peer closed or the
    // read failed (the connection is closed then). A read that would block counts as one byte
    // (a 0 byte) and keeps the connection open.
    long Poll(unsigned waitMs, std::vector<std::uint8_t>& chunk);
    // The read half of Poll, without the wait.
    long ReadChunk(std::vector<std::uint8_t>& chunk, std::size_t maxBytes = kChunkSize);

    void Close();

    bool connected() const { return connected_; }
    // The stream under an open connection (for protocols of their own on it); null when closed.
    ConfigStream* stream() { return connected_ ? socket_.get() : nullptr; }
    std::uint8_t verdict = kVerdictPending;
    std::uint32_t progress = 0;

    const ConnectionTiming& timing() const { return timing_; }
    // The receive time-outs set by the last connect, in order (what the retries went through).
    const std::vector<unsigned>& receiveTimeoutsSet() const { return timeoutsSet_; }

private:
    res::UserPrompt& prompt_;
    ConnectionTiming timing_;
    std::unique_ptr<ConfigStream> socket_;
    bool connected_ = false;
    std::vector<unsigned> timeoutsSet_;
};

// The connect procedure with its greeting read (at most `greetingBytes`).
bool OpenConfigConnection(ConfigConnection& connection, platform::Ipv4 address, std::uint16_t port,
                          std::size_t greetingBytes = kChunkSize);
// One send; false when the send fails or is short.
bool ExchangeOnce(ConfigConnection& connection, std::span<const std::uint8_t> request);
// One wait of `waitMs` and one chunk (see ConfigConnection::Poll).
long PollReply(ConfigConnection& connection, unsigned waitMs, std::vector<std::uint8_t>& chunk);

} // namespace config
