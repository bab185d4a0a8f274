#pragma once
// portelle-redirector's daemon: every configured "COM%d" is a pseudo-terminal with a stable link
// name, bridged to TCP. One thread, one epoll set, non-blocking descriptors throughout.
//
// Server mode (`connect`) connects to remoteHost:remotePort; client mode (`listen`) accepts on
// listenPort. With `restore` a dropped link is connected again with back-off (0.25 s doubling to
// 5 s; in client mode the listener stays open) while the local tty stays open, and what local
// programs write meanwhile is kept (up to kOutageBuffer bytes; beyond that the writer blocks) and
// sent once the link is back. Without `restore` a dropped link stays down until the port is
// configured again, and what is written meanwhile is dropped, as a serial line with nothing on it.
//
// The ports and their settings are kept in a file (written atomically on every change) and made
// again at the next start. Control clients talk the line protocol of vcom/RedirectorProtocol.h on
// a local socket that only the owning user (and root) may use.

#include "platform/Result.h"
#include "vcom/RedirectorProtocol.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace redirector {

inline constexpr std::size_t kOutageBuffer = 1u << 20;

// The failure's messageId when Start finds another redirector answering on the socket.
inline constexpr int kAlreadyServing = -3;

struct DaemonOptions {
    std::filesystem::path runtimeFolder = vcom::RedirectorRuntimeFolder();
    std::filesystem::path socketPath = vcom::RedirectorSocketPath();
    std::filesystem::path configFile = vcom::RedirectorConfigFile();
    // Also link /dev/ttyPORTELLE%d to each port (system-wide, as root).
    bool systemLinks = false;
};

class Daemon {
public:
    explicit Daemon(DaemonOptions options);
    ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    // Makes the runtime folder (0700), binds the control socket (0600) and makes the stored
    // ports. Fails when another daemon answers on the socket.
    platform::Result<void> Start();
    // Serves until RequestStop; removes the links and the socket on the way out.
    void Run();
    // Async-signal-safe and thread-safe.
    void RequestStop();

    // The operations of the control protocol, also called directly by the tests.
    nlohmann::json Handle(const nlohmann::json& request);

private:
    struct Port;
    struct Client;
    enum class Kind { Control, Wake, Master, Link, Listener, Client };
    struct Ref {
        Kind kind;
        Port* port = nullptr;
        Client* client = nullptr;
    };
    using Clock = std::chrono::steady_clock;

    platform::Result<void> MakeTty(Port& port);
    void DropTty(Port& port);
    void Configure(Port& port);
    void StartConnect(Port& port);
    void OpenListener(Port& port);
    void LinkEstablished(Port& port, int fd);
    void LinkFailed(Port& port, const std::string& why);
    void CloseLink(Port& port);
    void CloseListener(Port& port);
    void OnMaster(Port& port, std::uint32_t events);
    void OnLink(Port& port, std::uint32_t events);
    void OnListener(Port& port);
    void FlushToDevice(Port& port);
    void FlushFromDevice(Port& port);
    void UpdateInterest(Port& port);
    void Watch(int fd, std::uint32_t events, Ref ref);
    void Rewatch(int fd, std::uint32_t events);
    void Unwatch(int fd);
    void Trace(Port& port, bool toDevice, const char* data, std::size_t n);
    void OnTimers();
    int NextTimeoutMs() const;

    void AcceptClient();
    void OnClient(Client& client, std::uint32_t events);
    void CloseClient(Client& client);
    void Send(Client& client, const std::string& line);

    Port* Find(const std::string& name);
    bool IsFree(const std::string& name);
    void Save();
    vcom::PortStatus StatusOf(const Port& port) const;
    std::map<std::string, bool> OpenTtys() const;

    DaemonOptions options_;
    int epoll_ = -1;
    int wake_ = -1;
    int control_ = -1;
    bool stopping_ = false;
    std::map<int, Ref> watched_;
    std::map<int, std::uint32_t> interest_;
    std::vector<std::unique_ptr<Port>> ports_; // in the order they were added
    std::vector<std::unique_ptr<Client>> clients_;
};

} // namespace redirector
