#pragma once
// What portelle-redirector and its clients say to each other over the redirector's local socket,
// and where the redirector keeps its files.
//
// One JSON object a line each way. A request names its operation ("op") and the port ("com"):
//   {"op":"ports"}                                  -> {"ok":true,"ports":["COM5",...]}
//   {"op":"item","com":"COM5"}                      -> {"ok":true,"port":{settings}}
//   {"op":"isRedirected"|"isFree","com":"COM5"}     -> {"ok":true,"value":true}
//   {"op":"add"|"remove","com":"COM5"}              -> {"ok":true}
//   {"op":"set","com":"COM5","field":"remotePort","value":4001}
//                                                   -> {"ok":true}
//   {"op":"status"}                                 -> {"ok":true,"ports":[{status},...]}
//   {"op":"trace","com":"COM5"}                     -> {"ok":true}, then one record a line:
//                                                      {"dir":"to"|"from","t":ms,"hex":"41"}
// A refused or failed request is answered {"ok":false,"error":"what failed"}.

#include "vcom/Redirector.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vcom {

// The settings fields a "set" request may name.
inline constexpr const char* kSettingFields[] = {"remoteHost", "remotePort", "listenPort",
                                                 "listen",     "connect",    "restore"};

nlohmann::json PortToJson(const RedirectorPort& port);
// Nothing when `json` is not a port's settings.
std::optional<RedirectorPort> PortFromJson(const nlohmann::json& json);

// Applies one "set" request to `port`; the failure says why (unknown field, a value of the wrong
// kind or out of range).
platform::Result<void> ApplySetting(RedirectorPort& port, const std::string& field,
                                    const nlohmann::json& value);

// The number of "COM%d" for 1 to kMaxComNumber, written without leading zeros; nothing else.
std::optional<int> ComNumber(const std::string& name);

// Where the link state of a port stands.
enum class LinkState { Down, Connecting, Connected, Listening, Reconnecting };
const char* LinkStateName(LinkState state);

struct PortStatus {
    RedirectorPort settings;
    std::string link = "down";  // LinkStateName
    std::string linkName;       // $XDG_RUNTIME_DIR/portelle/COM5
    std::string tty;            // /dev/pts/N
    bool open = false;          // a local program holds the tty open
    std::uint64_t toDevice = 0; // bytes written by local programs and sent on
    std::uint64_t fromDevice = 0;
    std::uint32_t reconnects = 0;
    std::uint64_t buffered = 0; // bytes waiting for the link
    std::string error;          // why the link last failed, empty when it did not
};
nlohmann::json StatusToJson(const PortStatus& status);
std::optional<PortStatus> StatusFromJson(const nlohmann::json& json);

// One record of a trace: bytes that went to the device ("to") or came from it ("from").
struct TraceRecord {
    bool toDevice = true;
    double millis = 0; // since the epoch
    std::string bytes;
};
nlohmann::json TraceToJson(const TraceRecord& record);
std::optional<TraceRecord> TraceFromJson(const nlohmann::json& json);

// "41 42 0D".
std::string HexText(const std::string& bytes);

// $XDG_RUNTIME_DIR/portelle, or /tmp/portelle-UID when XDG_RUNTIME_DIR is unset. Not made here.
std::filesystem::path RedirectorRuntimeFolder();
std::filesystem::path RedirectorSocketPath();
// $XDG_CONFIG_HOME/portelle/redirector.json ($HOME/.config when unset).
std::filesystem::path RedirectorConfigFile();

// The ports and settings as the redirector keeps them across restarts.
std::string PortsToFile(const std::vector<RedirectorPort>& ports);
platform::Result<std::vector<RedirectorPort>> PortsFromFile(const std::string& text);

// A blocking line exchange with the redirector over its socket.
class RedirectorConnection {
public:
    RedirectorConnection() = default;
    explicit RedirectorConnection(int fd) : fd_(fd) {}
    ~RedirectorConnection();
    RedirectorConnection(RedirectorConnection&& other) noexcept;
    RedirectorConnection& operator=(RedirectorConnection&& other) noexcept;
    RedirectorConnection(const RedirectorConnection&) = delete;
    RedirectorConnection& operator=(const RedirectorConnection&) = delete;

    // Connects to the socket at `path`; the failure names it and the reason.
    static platform::Result<RedirectorConnection> Open(const std::filesystem::path& path);

    // Sends one request and reads its answer; a refusal ({"ok":false}) becomes a failure with
    // the redirector's text.
    platform::Result<nlohmann::json> Call(const nlohmann::json& request);
    // The next line, parsed; waits at most `timeoutMs` (negative: for ever). Nothing on timeout,
    // a failure when the redirector closed the connection.
    platform::Result<std::optional<nlohmann::json>> ReadLine(int timeoutMs);

    int fd() const { return fd_; }

private:
    int fd_ = -1;
    std::string pending_;
};

} // namespace vcom
