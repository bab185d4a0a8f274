/*
 * Encodes and decodes the line-based JSON protocol spoken with the redirector, and the port list
 * file it keeps. PortFromJson validates the port name with ComNumber and each field with
 * ApplySetting. StatusToJson and StatusFromJson extend that same object with link state and
 * counters, and trace records carry their bytes as hex text. RedirectorConnection owns one Unix
 * stream socket: Call writes a request line and waits for one reply line, and bytes past the
 * newline stay in pending_ for the next read. Socket and config paths come from XDG variables,
 * with fallbacks.
 */
#include "vcom/RedirectorProtocol.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vcom {

using nlohmann::json;

json PortToJson(const RedirectorPort& port) {
    return json{{"name", port.name},
                {"remoteHost", port.remoteHost},
                {"remotePort", port.remotePort},
                {"listenPort", port.listenPort},
                {"listen", port.listen},
                {"connect", port.connect},
                {"restore", port.restore}};
}

// Only "name" is required. Any field listed in kSettingFields that is present must pass
// ApplySetting, and absent fields keep the RedirectorPort defaults.
std::optional<RedirectorPort> PortFromJson(const json& j) {
    if (!j.is_object() || !j.contains("name") || !j["name"].is_string()) {
        return std::nullopt;
    }
    RedirectorPort port;
    port.name = j["name"].get<std::string>();
    if (!ComNumber(port.name)) {
        return std::nullopt;
    }
    for (const char* field : kSettingFields) {
        if (j.contains(field) && !ApplySetting(port, field, j[field])) {
            return std::nullopt;
        }
    }
    return port;
}

// Changes only the named field, and only when the value fits; on a failure the port is left as it
// was.
platform::Result<void> ApplySetting(RedirectorPort& port, const std::string& field,
                                    const json& value) {
    const auto flag = [&](bool& out) -> platform::Result<void> {
        if (value.is_boolean()) {
            out = value.get<bool>();
        } else if (value.is_number_integer() && (value == 0 || value == 1)) {
            out = value.get<int>() == 1;
        } else {
            return platform::Fail(field + " takes 0 or 1");
        }
        return {};
    };
    // Range-checks as long long before narrowing, so 70000 or -1 are refused instead of wrapping
    // into a uint16.
    const auto number = [&](std::uint16_t& out) -> platform::Result<void> {
        if (!value.is_number_integer() || value.get<long long>() < 0 ||
            value.get<long long>() > 65535) {
            return platform::Fail(field + " takes a TCP port number (0 to 65535)");
        }
        out = static_cast<std::uint16_t>(value.get<long long>());
        return {};
    };
    if (field == "remoteHost") {
        // Host text longer than 255 characters is refused; the content itself is not checked.
        if (!value.is_string() || value.get<std::string>().size() > 255) {
            return platform::Fail("remoteHost takes a host name or address");
        }
        port.remoteHost = value.get<std::string>();
        return {};
    }
    if (field == "remotePort") {
        return number(port.remotePort);
    }
    if (field == "listenPort") {
        return number(port.listenPort);
    }
    if (field == "listen") {
        return flag(port.listen);
    }
    if (field == "connect") {
        return flag(port.connect);
    }
    if (field == "restore") {
        return flag(port.restore);
    }
    return platform::Fail("no setting named '" + field + "'");
}

// Accepts "COM" followed by one to three digits with no leading zero, valued 1..kMaxComNumber.
// Examples: "COM5" gives 5, "COM05" and "COM0" fail on the leading zero, and "COM257" fails the
// range.
std::optional<int> ComNumber(const std::string& name) {
    if (name.size() < 4 || name.size() > 6 || name.compare(0, 3, "COM") != 0 || name[3] == '0') {
        return std::nullopt;
    }
    int number = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return std::nullopt;
        }
        number = number * 10 + (name[i] - '0');
    }
    if (number < 1 || number > kMaxComNumber) {
        return std::nullopt;
    }
    return number;
}

const char* LinkStateName(LinkState state) {
    switch (state) {
    case LinkState::Down:
        return "down";
    case LinkState::Connecting:
        return "connecting";
    case LinkState::Connected:
        return "connected";
    case LinkState::Listening:
        return "listening";
    case LinkState::Reconnecting:
        return "reconnecting";
    }
    // Reached only for a value outside the named enumerators, which is shown as "down".
    return "down";
}

json StatusToJson(const PortStatus& s) {
    json j = PortToJson(s.settings);
    j["link"] = s.link;
    j["linkName"] = s.linkName;
    j["tty"] = s.tty;
    j["open"] = s.open;
    j["toDevice"] = s.toDevice;
    j["fromDevice"] = s.fromDevice;
    j["reconnects"] = s.reconnects;
    j["buffered"] = s.buffered;
    j["error"] = s.error;
    return j;
}

// The port settings must be valid, while each status field is optional with a default.
std::optional<PortStatus> StatusFromJson(const json& j) {
    const auto settings = PortFromJson(j);
    if (!settings) {
        return std::nullopt;
    }
    PortStatus s;
    s.settings = *settings;
    // j.value throws json::exception when a key is present with an incompatible type, so a
    // mistyped field rejects the whole entry instead of being defaulted.
    try {
        s.link = j.value("link", "down");
        s.linkName = j.value("linkName", "");
        s.tty = j.value("tty", "");
        s.open = j.value("open", false);
        s.toDevice = j.value("toDevice", std::uint64_t{0});
        s.fromDevice = j.value("fromDevice", std::uint64_t{0});
        s.reconnects = j.value("reconnects", std::uint32_t{0});
        s.buffered = j.value("buffered", std::uint64_t{0});
        s.error = j.value("error", "");
    } catch (const json::exception&) {
        return std::nullopt;
    }
    return s;
}

namespace {

// Uppercase hex digits, two per byte; spaced puts one space between bytes. Example: bytes 0x01
// 0xAB give "01 AB" spaced and "01AB" unspaced.
std::string Hex(const std::string& bytes, bool spaced) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (unsigned char c : bytes) {
        if (spaced && !out.empty()) {
            out += ' ';
        }
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Inverse of unspaced Hex: accepts either case, but rejects an odd length or any non-hex
// character, spaces included.
std::optional<std::string> FromHex(const std::string& hex) {
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

} // namespace

std::string HexText(const std::string& bytes) {
    return Hex(bytes, true);
}

// "dir" is "to" or "from" by direction, "t" carries the millisecond time, and "hex" holds the
// bytes unspaced.
json TraceToJson(const TraceRecord& r) {
    return json{{"dir", r.toDevice ? "to" : "from"}, {"t", r.millis}, {"hex", Hex(r.bytes, false)}};
}

std::optional<TraceRecord> TraceFromJson(const json& j) {
    if (!j.is_object() || !j.contains("dir") || !j.contains("hex") || !j["hex"].is_string() ||
        !j["dir"].is_string()) {
        return std::nullopt;
    }
    const auto bytes = FromHex(j["hex"].get<std::string>());
    const std::string dir = j["dir"].get<std::string>();
    if (!bytes || (dir != "to" && dir != "from")) {
        return std::nullopt;
    }
    TraceRecord r;
    r.toDevice = dir == "to";
    // A missing or non-numeric "t" becomes 0 instead of a failure; "dir" and "hex" are the only
    // required fields.
    r.millis = j.contains("t") && j["t"].is_number() ? j["t"].get<double>() : 0;
    r.bytes = *bytes;
    return r;
}

// XDG_RUNTIME_DIR is used only when it is an absolute path; otherwise a per-user folder under /tmp
// is used, e.g. "/tmp/portelle-1000" for uid 1000.
std::filesystem::path RedirectorRuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime == '/') {
        return std::filesystem::path(runtime) / "portelle";
    }
    return "/tmp/portelle-" + std::to_string(::getuid());
}

std::filesystem::path RedirectorSocketPath() {
    return RedirectorRuntimeFolder() / "redirector.sock";
}

// XDG_CONFIG_HOME is used when absolute, else $HOME/.config; with HOME unset or relative the base
// becomes "/tmp/.config".
std::filesystem::path RedirectorConfigFile() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    if (config != nullptr && *config == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home != nullptr && *home == '/' ? home : "/tmp") / ".config";
    }
    return base / "portelle" / "redirector.json";
}

// Writes {"ports":[...]} indented two spaces, with a trailing newline.
std::string PortsToFile(const std::vector<RedirectorPort>& ports) {
    json list = json::array();
    for (const RedirectorPort& p : ports) {
        list.push_back(PortToJson(p));
    }
    return json{{"ports", list}}.dump(2) + "\n";
}

platform::Result<std::vector<RedirectorPort>> PortsFromFile(const std::string& text) {
    // Parsing without exceptions turns malformed text into a discarded value, which is checked
    // instead of a catch.
    const json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("ports") || !j["ports"].is_array()) {
        return platform::Fail("not a port list");
    }
    std::vector<RedirectorPort> ports;
    for (const json& entry : j["ports"]) {
        const auto port = PortFromJson(entry);
        if (!port) {
            return platform::Fail("bad port entry " + entry.dump());
        }
        // Duplicate names fail the load; each new entry is compared against every port already
        // accepted.
        for (const RedirectorPort& known : ports) {
            if (known.name == port->name) {
                return platform::Fail(port->name + " is listed twice");
            }
        }
        ports.push_back(*port);
    }
    return ports;
}

RedirectorConnection::~RedirectorConnection() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// A descriptor of -1 marks a connection without a socket, so the moved-from object's destructor
// closes nothing and its Call fails.
RedirectorConnection::RedirectorConnection(RedirectorConnection&& other) noexcept
    : fd_(other.fd_), pending_(std::move(other.pending_)) {
    other.fd_ = -1;
}

RedirectorConnection& RedirectorConnection::operator=(RedirectorConnection&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.fd_;
        pending_ = std::move(other.pending_);
        other.fd_ = -1;
    }
    return *this;
}

platform::Result<RedirectorConnection>
RedirectorConnection::Open(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, so a path of exactly sizeof sun_path characters
    // is refused.
    if (path.native().size() >= sizeof address.sun_path) {
        return platform::Fail("the redirector's socket path is too long: " + path.native());
    }
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // SOCK_CLOEXEC keeps the descriptor from being inherited across exec, for example by a program
    // launched while it is open.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return platform::Fail(std::string("socket: ") + std::strerror(errno));
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        return platform::Fail("cannot reach the redirector at " + path.native() + ": " +
                              std::strerror(error));
    }
    return RedirectorConnection(fd);
}

// The result has three outcomes: a parsed line, an empty optional when poll times out with no
// complete line, or a failure on a closed socket, a non-JSON line or an overlong buffer.
platform::Result<std::optional<json>> RedirectorConnection::ReadLine(int timeoutMs) {
    for (;;) {
        // A complete line already buffered is returned without touching the socket, so several
        // lines from one recv are handed out one call at a time.
        const auto end = pending_.find('\n');
        if (end != std::string::npos) {
            const std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            json j = json::parse(line, nullptr, false);
            if (j.is_discarded()) {
                return platform::Fail("the redirector sent a line that is no JSON: " + line);
            }
            return std::optional<json>(std::move(j));
        }
        // timeoutMs applies to each wait, not to the whole call: every chunk that arrives without
        // a newline, and every EINTR, starts a new wait of the same length.
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            return std::optional<json>();
        }
        char buffer[65536];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return platform::Fail("the redirector closed the connection");
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
        // Caps the buffered, not yet newline-terminated data at 16 MiB.
        if (pending_.size() > (16u << 20)) {
            return platform::Fail("the redirector sent an overlong line");
        }
    }
}

// Requests and replies are one JSON value per line. Only a reply that is an object with a boolean
// "ok" that is true succeeds, and the whole object is returned so callers read "value", "port" or
// "ports" from it.
platform::Result<json> RedirectorConnection::Call(const json& request) {
    if (fd_ < 0) {
        return platform::Fail("not connected to the redirector");
    }
    const std::string line = request.dump() + "\n";
    std::size_t sent = 0;
    while (sent < line.size()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE signal; the
        // loop covers partial sends.
        const ssize_t n = ::send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return platform::Fail(std::string("sending to the redirector: ") +
                                  std::strerror(errno));
        }
        sent += static_cast<std::size_t>(n);
    }
    // Waits up to 10 s for each read; silence for that long is reported as "did not answer" with
    // the request's op.
    auto answer = ReadLine(10000);
    if (!answer) {
        return answer.failure();
    }
    if (!answer->has_value()) {
        return platform::Fail("the redirector did not answer " + request.value("op", "?"));
    }
    json reply = std::move(**answer);
    if (!reply.is_object() || !reply.contains("ok") || !reply["ok"].is_boolean()) {
        return platform::Fail("the redirector's answer is malformed: " + reply.dump());
    }
    // A refusal carries the redirector's "error" text, or "refused" when it gives none.
    if (!reply["ok"].get<bool>()) {
        return platform::Fail(reply.value("error", std::string("refused")));
    }
    return reply;
}

} // namespace vcom
