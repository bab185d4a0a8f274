/*
 * Implements the configuration connection: a socket-backed ConfigStream, the building of option-44
 * subnegotiation requests, the scan for the signature verdict, and a connection that connects with
 * doubling time-out retries, discards a greeting, sends one request and polls for reply chunks.
 * Every send or read failure closes the stream and clears connected_, so later ReadGreeting, Send,
 * ReadChunk and Poll return false or -1 until Connect succeeds again. The free functions at the
 * end only forward to the connection, in the order of the header's exchange pattern.
 */
#include "config/ConfigConnection.h"

#include "config/ConfigTexts.h"
#include "platform/DebugLog.h"

#include <cstdio>

namespace config {
namespace {

// The text is cut at 127 characters by snprintf, which always terminates it.
std::string Format(const char* format, int value) {
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Each call is passed straight to platform::TcpSocket; Connect always passes 0 as its third
// argument.
class TcpStream final : public ConfigStream {
public:
    bool Create() override { return socket_.Create(); }
    bool SetReceiveTimeout(unsigned ms) override { return socket_.SetReceiveTimeout(ms); }
    bool SetSendTimeout(unsigned ms) override { return socket_.SetSendTimeout(ms); }
    platform::ConnectResult Connect(platform::Ipv4 address, std::uint16_t port) override {
        return socket_.Connect(address, port, 0);
    }
    platform::WaitResult WaitReadable(unsigned ms) override { return socket_.WaitReadable(ms); }
    long Send(const std::uint8_t* data, std::size_t length) override {
        return socket_.Send(data, length);
    }
    long ReceiveNow(std::uint8_t* buffer, std::size_t capacity) override {
        return socket_.ReceiveNow(buffer, capacity);
    }
    bool WouldBlock() const override { return socket_.WouldBlock(); }
    int LastError() const override { return socket_.LastError(); }
    void Close() override { socket_.Close(); }

private:
    platform::TcpSocket socket_;
};

} // namespace

std::unique_ptr<ConfigStream> MakeTcpStream() {
    return std::make_unique<TcpStream>();
}

// Data bytes are copied as they are, with no IAC doubling; for example Add(5, {1, 2}) appends FF
// FA 2C 05 01 02 FF F0.
void Request::Add(std::uint8_t subcommand, std::span<const std::uint8_t> data) {
    bytes_.insert(bytes_.end(), {kIac, kSb, kComPortOption, subcommand});
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    bytes_.insert(bytes_.end(), {kIac, kSe});
}

void Request::Add(std::uint8_t subcommand, std::initializer_list<std::uint8_t> data) {
    Add(subcommand, std::span<const std::uint8_t>(data.begin(), data.size()));
}

// The password's bytes go out without a terminating NUL.
void Request::AddSignature(std::string_view password) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(password.data());
    Add(kSignature, std::span<const std::uint8_t>(bytes, password.size()));
}

std::optional<std::uint8_t> ScanSignatureReply(std::span<const std::uint8_t> chunk) {
    // Starting at 1 keeps chunk[i - 1] in range, and i + 3 < size keeps the closing FF F0 inside
    // the chunk, so a chunk shorter than 5 bytes gives nullopt. For 2C 64 53 FF F0 the match is at
    // i = 1 and 0x53 ('S') is returned.
    for (std::size_t i = 1; i + 3 < chunk.size(); ++i) {
        if (chunk[i - 1] == kComPortOption && chunk[i] == kSignatureReply && chunk[i + 2] == kIac &&
            chunk[i + 3] == kSe) {
            return chunk[i + 1];
        }
    }
    return std::nullopt;
}

ConfigConnection::ConfigConnection(res::UserPrompt& prompt, ConnectionTiming timing,
                                   std::unique_ptr<ConfigStream> stream)
    : prompt_(prompt), timing_(timing),
      socket_(stream != nullptr ? std::move(stream) : MakeTcpStream()) {}

ConfigConnection::~ConfigConnection() {
    Close();
}

bool ConfigConnection::Connect(platform::Ipv4 address, std::uint16_t port) {
    Close();
    timeoutsSet_.clear();
    // A zero time base is taken as 1 ms. With 1000: attempt 1 sets only a 1000 ms send time-out;
    // each timed-out attempt pushes t (1000, 2000, ..., 64000) as the next receive and send
    // time-out; after attempt 8, t = 128000 exceeds 80000 and Connect gives up.
    const unsigned base = timing_.timeBaseMs == 0 ? 1 : timing_.timeBaseMs;
    const unsigned long long limit = 80ull * base;
    unsigned long long t = base;
    unsigned attemptTimeout = base;
    for (;;) {
        // A timed-out connect cannot be taken up again on Linux: every attempt gets a fresh
        // socket, with the receive time-out of the sequence and the same send time-out, which
        // bounds the attempt.
        if (!socket_->Create()) {
            platform::DebugLog("%s", text::kSocketFailed);
            return false;
        }
        // The first attempt sets no receive time-out, because nothing has been pushed yet.
        const bool timeoutsSet =
            (timeoutsSet_.empty() || socket_->SetReceiveTimeout(timeoutsSet_.back())) &&
            socket_->SetSendTimeout(attemptTimeout);
        if (!timeoutsSet) {
            prompt_.Message(Format(text::kSetsockoptError, socket_->LastError()), res::Icon::Error);
            socket_->Close();
            return false;
        }
        const platform::ConnectResult result = socket_->Connect(address, port);
        if (result == platform::ConnectResult::Connected) {
            connected_ = true;
            return true;
        }
        if (result == platform::ConnectResult::Failed) {
            prompt_.Message(Format(text::kConnectFailed, socket_->LastError()), res::Icon::Error);
            socket_->Close();
            return false;
        }
        // Any result other than Connected or Failed is handled as a timed-out attempt, which gets
        // a fresh socket.
        socket_->Close();
        if (t > limit) {
            prompt_.Message(text::kConnectRetryFailed, res::Icon::Error);
            return false;
        }
        platform::DebugLog("Connect timed out; receive time-out now %llu ms", t);
        timeoutsSet_.push_back(static_cast<unsigned>(t));
        attemptTimeout = static_cast<unsigned>(t);
        t *= 2;
    }
}

bool ConfigConnection::ReadGreeting(std::size_t maxBytes) {
    if (!connected_) {
        return false;
    }
    // When no greeting comes in time, true is still returned; only a failed read of the greeting
    // closes the connection and makes this false.
    const platform::WaitResult wait = socket_->WaitReadable(timing_.greetingWaitMs);
    if (wait == platform::WaitResult::Ready) {
        std::vector<std::uint8_t> greeting;
        ReadChunk(greeting, maxBytes);
    }
    return connected_;
}

bool ConfigConnection::Send(std::span<const std::uint8_t> bytes) {
    if (!connected_) {
        return false;
    }
    const long sent = socket_->Send(bytes.data(), bytes.size());
    if (sent < 0) {
        platform::DebugLog("%s", text::kSendFailed);
        Close();
        return false;
    }
    // A short send is handled like a failed one: the connection is closed.
    if (static_cast<std::size_t>(sent) != bytes.size()) {
        platform::DebugLog("%s", text::kSendLengthMismatch);
        Close();
        return false;
    }
    return true;
}

long ConfigConnection::ReadChunk(std::vector<std::uint8_t>& chunk, std::size_t maxBytes) {
    chunk.clear();
    if (!connected_) {
        return -1;
    }
    // The chunk is sized before the read and trimmed to the received length afterwards.
    chunk.resize(maxBytes == 0 ? 1 : maxBytes);
    const long n = socket_->ReceiveNow(chunk.data(), maxBytes);
    if (n > 0) {
        chunk.resize(static_cast<std::size_t>(n));
        return n;
    }
    if (n == 0) {
        platform::DebugLog("%s", text::kConnectionClosed);
        chunk.clear();
        Close();
        return -1;
    }
    // A would-block read reports one zero byte, so callers keep polling on an open connection
    // instead of treating it as closed.
    if (socket_->WouldBlock()) {
        chunk.assign(1, 0);
        return 1;
    }
    platform::DebugLog("%s", text::kReceiveFailed);
    chunk.clear();
    Close();
    return -1;
}

long ConfigConnection::Poll(unsigned waitMs, std::vector<std::uint8_t>& chunk) {
    chunk.clear();
    if (!connected_) {
        return -1;
    }
    const platform::WaitResult wait = socket_->WaitReadable(waitMs);
    // A time-out leaves the connection open and returns 0, which spends one of the caller's waits.
    if (wait == platform::WaitResult::TimedOut) {
        return 0;
    }
    if (wait == platform::WaitResult::Failed) {
        platform::DebugLog("%s", text::kReceiveFailed);
        Close();
        return -1;
    }
    return ReadChunk(chunk);
}

// Close also runs on an already closed connection, because Connect and the destructor call it
// unconditionally.
void ConfigConnection::Close() {
    socket_->Close();
    connected_ = false;
}

// When the greeting read fails, false is returned and the connection is already closed.
bool OpenConfigConnection(ConfigConnection& connection, platform::Ipv4 address, std::uint16_t port,
                          std::size_t greetingBytes) {
    if (!connection.Connect(address, port)) {
        return false;
    }
    return connection.ReadGreeting(greetingBytes);
}

bool ExchangeOnce(ConfigConnection& connection, std::span<const std::uint8_t> request) {
    return connection.Send(request);
}

long PollReply(ConfigConnection& connection, unsigned waitMs, std::vector<std::uint8_t>& chunk) {
    return connection.Poll(waitMs, chunk);
}

} // namespace config
