#pragma once
// An FTP client for one upload at a time: open a session, connect and log in, put local files
// under remote names, close. The system's client runs over libcurl in active mode (the server
// connects back to the address the control connection leaves from) with binary transfers.
// Commands take the interface, so tests can put a scripted client in its place.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace platform {

struct FtpTarget {
    std::string host; // a dotted address or a name
    std::uint16_t port = 21;
    std::string userName;
    std::string password;
};

// How a connection attempt ended. A server that refuses the user name and one that refuses the
// password are told apart by which command it refused; LoginFailed is any other refusal during
// the log-in (an account wanted, a temporary refusal).
enum class FtpConnect {
    Connected,
    WrongUserName,
    WrongPassword,
    LoginFailed,
    Failed, // no connection, no greeting, a time-out, a protocol error
};

class FtpClient {
public:
    virtual ~FtpClient() = default;
    // Opens the session, connects to `target` and logs in. Anything but Connected leaves the
    // client closed.
    virtual FtpConnect Connect(const FtpTarget& target) = 0;
    // Stores `local` under `remote` (a name in the folder the log-in gave, or a path from "/") as
    // binary. False when the file cannot be read, the name cannot be sent or the server refuses.
    virtual bool Put(const std::filesystem::path& local, const std::string& remote) = 0;
    // Closes the connection and the session; harmless when closed.
    virtual void Close() = 0;
};

struct FtpTimeouts {
    long connectMs = 10'000;
    long acceptMs = 10'000; // the server's data connection back to us
    long stallSeconds = 30; // a transfer that moves nothing for this long fails
};

// The system's client (libcurl).
std::unique_ptr<FtpClient> MakeCurlFtpClient(FtpTimeouts timeouts = {});

// What a refusal during the log-in means, from the last command sent ("USER" or "PASS") and the
// reply code the server refused it with.
FtpConnect ClassifyLoginRefusal(const std::string& lastCommand, long replyCode);

// The URL path of a remote name: every component percent-escaped, a leading "/" kept as an
// absolute path. Empty when the name holds a control character (it would end the FTP command
// line early) or names no file.
std::string FtpUrlPath(const std::string& remote);

} // namespace platform
