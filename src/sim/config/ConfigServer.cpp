// The configuration server: every simulated device serves its serial-port settings on TCP 23
// (55960 for the QS devices) as Telnet subnegotiations of option 44, and accepts connections on
// its category-probe port (55955, 55952 or 55950). One listener on 0.0.0.0 per configuration port
// serves the whole fleet: getsockname() on an accepted socket tells which device was called.
// README.md in this folder describes the device keys, the wire behaviour and the fault switches.

#include "EventLog.h"
#include "Fleet.h"
#include "SimModule.h"
#include "WakePipe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Framing and subcommands, as the devices know them.
constexpr std::uint8_t IAC = 0xFF, SB = 0xFA, SE = 0xF0, OPTION = 0x2C;
constexpr std::uint8_t kSignature = 0x00, kBaud = 0x01, kDataSize = 0x02, kParity = 0x03,
                       kStopSize = 0x04, kControl = 0x05, kNewNs = 0x4C, kNewSn = 0x4D,
                       kEthernet = 0x4F, kVcom = 0x55, kAlias = 0x59, kIfType = 0x5A, kLink = 0x5C,
                       kSelect = 0x5E, kReadAll = 0x60, kOldNs = 0x61, kOldSn = 0x62, kKeep = 0x63;
constexpr std::uint8_t kIfOptionsReply = 0xBF, kReservedReply = 0xC1;

enum class Form { Plain, Zeta, Qs };

struct UdpGroup {
    std::uint8_t enable = 0;
    std::uint16_t port = 0;
    Ipv4 from = 0;
    Ipv4 to = 0;
};

struct PortState {
    std::uint8_t interfaceType = 1;
    std::uint32_t baud = 9600;
    std::uint8_t dataBits = 8, parity = 1, stopBits = 1, flow = 1;
    std::uint8_t ethernet = 1, keep = 2, vcom = 2;
    std::string alias;
    std::uint8_t snType = 4, nsType = 4;
    std::uint16_t snValue = 0, nsValue = 0;
    std::array<std::uint8_t, 10> snNew{}, nsNew{};
    std::uint8_t linkMode = 1;
    // TCP server.
    std::uint16_t serverPort = 4001;
    std::uint8_t filter = 0;
    Ipv4 filterAddress = 0;
    std::uint32_t maxConnections = 1;
    // TCP client.
    Ipv4 destination = 0;
    std::uint16_t destinationPort = 0;
    std::uint8_t second = 0;
    Ipv4 secondAddress = 0;
    std::uint16_t secondPort = 0;
    // UDP.
    std::uint16_t udpLocalPort = 4001;
    std::vector<UdpGroup> groups;
    // UDP with two LAN ranges.
    std::array<std::uint8_t, 26> lans{};
};

struct Faults {
    bool refusePassword = false;
    bool silent = false;
    std::string split; // "", "iac-se", "middle" or a byte count
    unsigned splitDelayMs = 200;
    bool garbage = false;
    Bytes garbageBytes{0x64, 0x2C, 0xFF, 'd', 'S', 0x0D, 0x0A};
    bool resetMidExchange = false;
    bool connectTimeout = false;
};

struct DeviceState {
    Ipv4 ip = 0;
    std::string model;
    Form form = Form::Plain;
    std::uint16_t configPort = 23;
    std::uint16_t probePort = 55952;
    std::string password;
    Bytes greeting{0xFF, 0xFB, 0x01, 0xFF, 0xFB, 0x03};
    int groups = 8;
    std::uint8_t interfaceOptions = 0x05;
    std::uint16_t reserved46 = 0x0102;
    bool newDelimiter = false;
    Faults faults;
    std::vector<PortState> ports;
};

void Put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}
void PutIp(Bytes& b, Ipv4 wire) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&wire);
    b.insert(b.end(), p, p + 4);
}
std::uint16_t Get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t Get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
Ipv4 GetIp(const std::uint8_t* p) {
    Ipv4 wire;
    std::memcpy(&wire, p, 4);
    return wire;
}

void Item(Bytes& out, std::uint8_t sub, const Bytes& data) {
    out.insert(out.end(), {IAC, SB, OPTION, sub});
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), {IAC, SE});
}

std::optional<Bytes> FromHex(const std::string& text) {
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    Bytes out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        if (std::sscanf(text.c_str() + i, "%2x", &value) != 1) {
            return std::nullopt;
        }
        out.push_back(static_cast<std::uint8_t>(value));
    }
    return out;
}

// Defaults by model: ports, UDP groups.
struct ModelDefaults {
    const char* name;
    int ports;
    int groups;
};
constexpr ModelDefaults kModels[] = {
    {"QS7116", 1, 4},       {"QS7216", 2, 4},         {"QS7416", 4, 4},    {"QS7608", 8, 8},
    {"QS7616", 16, 8},      {"QS7508B2", 8, 8},       {"QS7516B2", 16, 8}, {"HX31S-ZETA", 1, 8},
    {"HX3304S-ZETA", 4, 8}, {"HX3308S-ZETAV2", 8, 8}, {"SD1101", 1, 8},    {"SD1102", 2, 8},
    {"SD1104", 4, 8},       {"SD1108", 8, 8},         {"SD1116", 16, 8},
};

// The payload of the 0xC0 reply for `mode` (1..4) in the device's form.
Bytes ModePayload(const DeviceState& d, const PortState& p, std::uint8_t mode) {
    Bytes b;
    const bool packed = d.form == Form::Qs;
    switch (mode) {
    case 1:
        Put16(b, p.serverPort);
        b.push_back(p.filter);
        PutIp(b, p.filterAddress);
        if (packed) {
            Put32(b, p.maxConnections);
        }
        b.push_back(0); // the spare byte (plain: the fourth 0 of 8; packed: after 11)
        break;
    case 2:
        PutIp(b, p.destination);
        Put16(b, p.destinationPort);
        if (packed) {
            b.push_back(p.second);
            PutIp(b, p.secondAddress);
            Put16(b, p.secondPort);
            b.push_back(0);
        } else {
            b.insert(b.end(), {0, 0});
        }
        break;
    case 3:
        if (packed) {
            Put16(b, p.udpLocalPort);
            for (const UdpGroup& g : p.groups) {
                b.push_back(g.enable);
                Put16(b, g.port);
                PutIp(b, g.from);
                PutIp(b, g.to);
            }
        } else {
            const UdpGroup first = p.groups.empty() ? UdpGroup{} : p.groups[0];
            PutIp(b, first.from);
            Put16(b, first.port);
            Put16(b, p.udpLocalPort);
        }
        break;
    default:
        b.assign(p.lans.begin(), p.lans.end());
        break;
    }
    return b;
}

// Takes a link-mode write in whichever form it came.
void StoreMode(PortState& p, std::uint8_t mode, const std::uint8_t* d, std::size_t n) {
    const bool plain = n == 8;
    switch (mode) {
    case 1:
        if (n >= 7) {
            p.serverPort = Get16(d);
            p.filter = d[2];
            p.filterAddress = GetIp(d + 3);
        }
        if (!plain && n >= 11) {
            p.maxConnections = Get32(d + 7);
        }
        break;
    case 2:
        if (n >= 6) {
            p.destination = GetIp(d);
            p.destinationPort = Get16(d + 4);
        }
        if (!plain && n >= 13) {
            p.second = d[6];
            p.secondAddress = GetIp(d + 7);
            p.secondPort = Get16(d + 11);
        }
        break;
    case 3:
        if (plain) {
            if (p.groups.empty()) {
                p.groups.resize(1);
            }
            p.groups[0].from = GetIp(d);
            p.groups[0].to = GetIp(d);
            p.groups[0].port = Get16(d + 4);
            p.groups[0].enable = 1;
            p.udpLocalPort = Get16(d + 6);
        } else if (n >= 2) {
            p.udpLocalPort = Get16(d);
            for (std::size_t g = 0; g < p.groups.size() && 2 + 11 * (g + 1) <= n; ++g) {
                const std::uint8_t* at = d + 2 + 11 * g;
                p.groups[g] = {at[0], Get16(at + 1), GetIp(at + 3), GetIp(at + 7)};
            }
        }
        break;
    case 4:
        std::copy_n(d, std::min<std::size_t>(n, p.lans.size()), p.lans.begin());
        break;
    default:
        return;
    }
    p.linkMode = mode;
}

class ConfigServer final : public Module {
public:
    std::string_view Name() const override { return "config"; }

    void AddOptions(CLI::App& app) override {
        app.add_flag("--no-config-server", disabled_,
                     "Do not serve the configuration and category-probe ports");
    }

    bool Load(const nlohmann::json& fleet, std::string& error) override;
    bool Active() const override { return !disabled_ && !devices_.empty(); }
    bool Start(Context& context, std::string& error) override;
    void Stop() override;
    bool Command(const std::vector<std::string>& words, std::string& reply) override;

private:
    struct Listener {
        int fd = -1;
        bool probe = false;
        bool full = false; // the connect-timeout trap: never accepted
        int filler = -1;   // the connection that keeps its queue full
    };

    int OpenListener(Ipv4 address, std::uint16_t port, int backlog, std::string& error);
    void AcceptLoop();
    void Serve(int fd);
    void Reap(bool all);
    DeviceState* Find(Ipv4 ip, std::uint16_t port);

    bool disabled_ = false;
    EventLog* log_ = nullptr;
    const std::atomic<bool>* stopping_ = nullptr;
    std::atomic<bool> stop_{false};
    WakePipe wake_;
    std::vector<Listener> listeners_;
    std::thread acceptor_;

    std::mutex mutex_; // guards devices_ (connection threads and the control thread)
    std::vector<DeviceState> devices_;

    struct Worker {
        std::thread thread;
        int fd;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex workersMutex_;
    std::list<Worker> workers_;
};

bool ConfigServer::Load(const nlohmann::json& fleet, std::string& error) {
    devices_.clear();
    if (!fleet.contains("devices")) {
        return true;
    }
    std::size_t index = 0;
    for (const auto& entry : fleet.at("devices")) {
        const std::string where = "device " + std::to_string(index++) + ": config: ";
        DeviceState d;
        const auto ip = ParseIpv4(entry.value("ipAddress", ""));
        if (!ip) {
            continue; // the fleet reader reports it
        }
        d.ip = *ip;
        d.model = entry.value("modelName", "");
        const int code = entry.value("modelCategory", 0);
        int ports = 1;
        d.groups = 8;
        for (const ModelDefaults& m : kModels) {
            if (d.model == m.name) {
                ports = m.ports;
                d.groups = m.groups;
            }
        }
        if (code == 3 || code == 4 || (code == 0 && d.model.rfind("QS", 0) == 0)) {
            d.form = Form::Qs;
        } else if (code == 2 || (code == 0 && d.model.find("ZETA") != std::string::npos)) {
            d.form = Form::Zeta;
        }
        d.probePort = code == 3 ? 55955 : code == 4 ? 55950 : 55952;
        if (code == 0 && d.form == Form::Qs) {
            d.probePort = 55955;
        }

        const nlohmann::json config =
            entry.contains("config") ? entry.at("config") : nlohmann::json::object();
        try {
            if (config.contains("form")) {
                const std::string form = config.at("form").get<std::string>();
                if (form != "plain" && form != "zeta" && form != "qs") {
                    error = where + "\"form\" must be plain, zeta or qs";
                    return false;
                }
                d.form = form == "qs" ? Form::Qs : form == "zeta" ? Form::Zeta : Form::Plain;
            }
            d.configPort = d.form == Form::Qs ? 55960 : 23;
            d.password = config.value("password", d.password);
            if (config.contains("greetingHex")) {
                const auto greeting = FromHex(config.at("greetingHex").get<std::string>());
                if (!greeting) {
                    error = where + "\"greetingHex\" is not hexadecimal text";
                    return false;
                }
                d.greeting = *greeting;
            }
            ports = config.value("ports", ports);
            d.groups = config.value("udpGroups", d.groups);
            d.configPort = config.value("configPort", d.configPort);
            d.probePort = config.value("probePort", d.probePort);
            d.interfaceOptions = config.value("interfaceOptions", d.interfaceOptions);
            d.reserved46 = config.value("reserved46", d.reserved46);
            d.newDelimiter = config.value("newDelimiter", d.newDelimiter);
            Faults& f = d.faults;
            f.refusePassword = config.value("refusePassword", false);
            f.silent = config.value("silent", false);
            f.garbage = config.value("garbage", false);
            f.resetMidExchange = config.value("resetMidExchange", false);
            f.connectTimeout = config.value("connectTimeout", false);
            f.splitDelayMs = config.value("splitDelayMs", f.splitDelayMs);
            if (config.contains("split")) {
                const auto& split = config.at("split");
                f.split = split.is_number_unsigned() ? std::to_string(split.get<unsigned>())
                                                     : split.get<std::string>();
            }
        } catch (const nlohmann::json::exception& e) {
            error = where + e.what();
            return false;
        }
        if (ports < 1 || ports > 16 || d.groups < 1 || d.groups > 23) {
            error = where + "\"ports\" must be 1..16 and \"udpGroups\" 1..23";
            return false;
        }
        for (int i = 1; i <= ports; ++i) {
            PortState p;
            p.serverPort = static_cast<std::uint16_t>(4000 + i);
            p.udpLocalPort = static_cast<std::uint16_t>(4000 + i);
            p.groups.resize(static_cast<std::size_t>(d.groups));
            p.lans[0] = 2;
            p.snNew = {0x05, 0x00, 0x64, 0x80, 0, 0, 0, 0, 0x00, 0x04}; // timer auto, max 1024
            p.nsNew = {0x01, 0x00, 0x0A, 0x00, 0, 0, 0, 0, 0, 0};
            d.ports.push_back(std::move(p));
        }
        if (config.contains("portSettings")) {
            for (const auto& s : config.at("portSettings")) {
                const int n = s.value("port", 0);
                if (n < 1 || n > ports) {
                    error = where + "\"portSettings\" names port " + std::to_string(n);
                    return false;
                }
                PortState& p = d.ports[static_cast<std::size_t>(n - 1)];
                p.baud = s.value("baudRate", p.baud);
                p.dataBits = s.value("dataBits", p.dataBits);
                p.parity = s.value("parity", p.parity);
                p.stopBits = s.value("stopBits", p.stopBits);
                p.flow = s.value("flowControl", p.flow);
                p.interfaceType = s.value("interfaceType", p.interfaceType);
                p.linkMode = s.value("linkMode", p.linkMode);
                p.alias = s.value("aliasName", p.alias).substr(0, 6);
                p.serverPort = s.value("localPort", p.serverPort);
                p.vcom = s.value("virtualCom", p.vcom);
            }
        }
        devices_.push_back(std::move(d));
    }
    return true;
}

int ConfigServer::OpenListener(Ipv4 address, std::uint16_t port, int backlog, std::string& error) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::string("config: socket: ") + std::strerror(errno);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Device listeners share their port with the wildcard ones (the more specific one wins).
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    // A device outside the namespace's local block gets its route only once the simulator is
    // ready (the lab adds it then): listen on its address already.
    ::setsockopt(fd, IPPROTO_IP, IP_FREEBIND, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = address;
    local.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(fd, backlog) != 0) {
        error = "config: listen " + FormatIpv4(address) + ":" + std::to_string(port) + ": " +
                std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

bool ConfigServer::Start(Context& context, std::string& error) {
    log_ = &context.log;
    stopping_ = &context.stopping;
    if (!wake_.Open("config", error)) {
        return false;
    }
    // One listener per device for the probe: room for big fleets.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    std::set<std::uint16_t> configPorts;
    std::set<std::pair<Ipv4, std::uint16_t>> probes;
    for (const DeviceState& d : devices_) {
        configPorts.insert(d.configPort);
        if (d.probePort != 0) {
            probes.insert({d.ip, d.probePort});
        }
    }
    for (std::uint16_t port : configPorts) {
        const int fd = OpenListener(0, port, 128, error);
        if (fd < 0) {
            return false;
        }
        listeners_.push_back({fd, false, false, -1});
    }
    for (const auto& [ip, port] : probes) {
        const int fd = OpenListener(ip, port, 16, error);
        if (fd < 0) {
            return false;
        }
        listeners_.push_back({fd, true, false, -1});
    }
    // The connect-timeout trap: a listener on the device's own address whose queue one
    // connection of ours fills, so the kernel drops every further SYN.
    for (const DeviceState& d : devices_) {
        if (!d.faults.connectTimeout) {
            continue;
        }
        const int fd = OpenListener(d.ip, d.configPort, 0, error);
        if (fd < 0) {
            return false;
        }
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = d.ip;
        to.sin_port = htons(d.configPort);
        if (filler < 0 || ::connect(filler, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            error = std::string("config: filling the queue of ") + FormatIpv4(d.ip) + ": " +
                    std::strerror(errno);
            if (filler >= 0) {
                ::close(filler);
            }
            ::close(fd);
            return false;
        }
        listeners_.push_back({fd, false, true, filler});
    }
    std::printf("config: %zu devices, %zu listeners\n", devices_.size(), listeners_.size());
    std::fflush(stdout);
    acceptor_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void ConfigServer::Stop() {
    stop_ = true;
    if (acceptor_.joinable()) {
        wake_.Signal();
        acceptor_.join();
    }
    Reap(true);
    for (Listener& l : listeners_) {
        ::close(l.fd);
        if (l.filler >= 0) {
            ::close(l.filler);
        }
    }
    listeners_.clear();
    wake_.Close();
}

void ConfigServer::Reap(bool all) {
    std::lock_guard lock(workersMutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (all && !*it->done) {
            ::shutdown(it->fd, SHUT_RDWR);
        }
        if (all || *it->done) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

DeviceState* ConfigServer::Find(Ipv4 ip, std::uint16_t port) {
    for (DeviceState& d : devices_) {
        if (d.ip == ip && d.configPort == port) {
            return &d;
        }
    }
    return nullptr;
}

void ConfigServer::AcceptLoop() {
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        fds.push_back({wake_.ReadEnd(), POLLIN, 0});
        for (const Listener& l : listeners_) {
            fds.push_back({l.full ? -1 : l.fd, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), 500) < 0 && errno != EINTR) {
            return;
        }
        if (fds[0].revents != 0 || stop_) {
            return;
        }
        Reap(false);
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if ((fds[i].revents & POLLIN) == 0) {
                continue;
            }
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            const int fd =
                ::accept4(fds[i].fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            sockaddr_in local{};
            length = sizeof local;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
            const Listener& l = listeners_[i - 1];
            if (l.probe) {
                log_->Write({{"event", "probe"},
                             {"module", "config"},
                             {"device", FormatIpv4(local.sin_addr.s_addr)},
                             {"port", ntohs(local.sin_port)},
                             {"from", FormatIpv4(peer.sin_addr.s_addr)}});
                ::close(fd);
                continue;
            }
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            auto done = std::make_shared<std::atomic<bool>>(false);
            std::lock_guard lock(workersMutex_);
            workers_.push_back({std::thread([this, fd, done] {
                                    Serve(fd);
                                    *done = true;
                                }),
                                fd, done});
        }
    }
}

// One connection: greeting, then requests parsed as they arrive and answered batch by batch.
class Session {
public:
    Session(DeviceState& device, std::mutex& mutex, EventLog& log)
        : d_(device), mutex_(mutex), log_(log) {}

    // Bytes taken from `in` (complete requests); 0 when more must arrive first.
    std::size_t Parse(const Bytes& in, std::size_t at, Bytes& replies);

private:
    void Handle(std::uint8_t sub, const std::uint8_t* data, std::size_t n, Bytes& out);
    void ReadAll(Bytes& out);
    PortState& Port() { return d_.ports[static_cast<std::size_t>(selected_ - 1)]; }

    DeviceState& d_;
    std::mutex& mutex_;
    EventLog& log_;
    int selected_ = 1;
    bool accepted_ = false;
};

std::size_t Session::Parse(const Bytes& b, std::size_t at, Bytes& out) {
    // Skip to the next IAC SB 44; bytes before it are not a request.
    std::size_t start = at;
    while (start + 2 < b.size() &&
           !(b[start] == IAC && b[start + 1] == SB && b[start + 2] == OPTION)) {
        ++start;
    }
    if (start + 2 >= b.size()) {
        // No header in sight: keep the last two bytes, they may begin one.
        const std::size_t left = b.size() - at;
        return left > 2 ? left - 2 : 0;
    }
    if (start > at) {
        return start - at;
    }
    if (start + 4 > b.size()) {
        return 0;
    }
    const std::uint8_t sub = b[start + 3];
    const std::size_t data = start + 4;
    const auto endAt = [&](std::size_t length) {
        return data + length + 1 < b.size() && b[data + length] == IAC &&
               b[data + length + 1] == SE;
    };
    const auto firstEnd = [&](std::size_t from) -> std::optional<std::size_t> {
        for (std::size_t j = from; j + 1 < b.size(); ++j) {
            if (b[j] == IAC && b[j + 1] == SE) {
                return j - data;
            }
        }
        return std::nullopt;
    };
    std::optional<std::size_t> length;
    switch (sub) {
    case kBaud:
        length = endAt(4) ? std::optional<std::size_t>(4) : std::nullopt;
        break;
    case kDataSize:
    case kParity:
    case kStopSize:
    case kControl:
    case kIfType:
    case kVcom:
    case kSelect:
    case kEthernet:
    case kKeep:
        length = endAt(1) ? std::optional<std::size_t>(1) : std::nullopt;
        break;
    case kReadAll:
        length = endAt(0) ? std::optional<std::size_t>(0) : std::nullopt;
        break;
    case kOldSn:
    case kOldNs:
        length = endAt(3) ? std::optional<std::size_t>(3) : std::nullopt;
        break;
    case kNewSn:
    case kNewNs:
        length = endAt(1)    ? std::optional<std::size_t>(1)
                 : endAt(10) ? std::optional<std::size_t>(10)
                             : std::nullopt;
        break;
    case kAlias: {
        // Item, text, NUL, IAC SE.
        for (std::size_t j = data + 1; j + 2 < b.size(); ++j) {
            if (b[j] == 0 && b[j + 1] == IAC && b[j + 2] == SE) {
                length = j + 1 - data;
                break;
            }
        }
        break;
    }
    case kLink: {
        // A query (mode 5..7) or a mode byte and a payload of one of the known lengths.
        const std::size_t candidates[] = {0,  8,  11, 12,
                                          13, 14, 26, 2 + 11 * static_cast<std::size_t>(d_.groups)};
        for (std::size_t c : candidates) {
            if (endAt(1 + c)) {
                length = 1 + c;
                break;
            }
        }
        if (!length && b.size() > data + 300) {
            length = firstEnd(data + 1);
        }
        break;
    }
    default:
        length = firstEnd(data);
        break;
    }
    if (!length) {
        return 0;
    }
    log_.Write({{"event", "config-request"},
                {"module", "config"},
                {"device", FormatIpv4(d_.ip)},
                {"sub", sub},
                {"hex", EventLog::Hex(b.data() + data, *length)}});
    Handle(sub, b.data() + data, *length, out);
    return data + *length + 2 - at;
}

void Session::ReadAll(Bytes& out) {
    const PortState& p = Port();
    Item(out, kBaud + 100,
         {static_cast<std::uint8_t>(p.baud >> 24), static_cast<std::uint8_t>(p.baud >> 16),
          static_cast<std::uint8_t>(p.baud >> 8), static_cast<std::uint8_t>(p.baud)});
    Item(out, kDataSize + 100, {p.dataBits});
    Item(out, kParity + 100, {p.parity});
    Item(out, kStopSize + 100, {p.stopBits});
    Item(out, kControl + 100, {p.flow});
    Item(out, kIfType + 100, {p.interfaceType});
    Item(out, kIfOptionsReply, {d_.interfaceOptions});
    Bytes reserved;
    Put16(reserved, d_.reserved46);
    Item(out, kReservedReply, reserved);
    Bytes alias{1};
    alias.insert(alias.end(), p.alias.begin(), p.alias.end());
    alias.push_back(0);
    Item(out, kAlias + 100, alias);
    Bytes mode{p.linkMode};
    const Bytes payload = ModePayload(d_, p, p.linkMode);
    mode.insert(mode.end(), payload.begin(), payload.end());
    Item(out, kLink + 100, mode);
    Item(out, kVcom + 100, {p.vcom});
    Item(out, kOldSn + 100,
         {p.snType, static_cast<std::uint8_t>(p.snValue),
          static_cast<std::uint8_t>(p.snValue >> 8)});
    if (d_.form == Form::Qs) {
        Item(out, kOldNs + 100,
             {p.nsType, static_cast<std::uint8_t>(p.nsValue),
              static_cast<std::uint8_t>(p.nsValue >> 8)});
    }
    if (d_.form == Form::Zeta) {
        Item(out, kEthernet + 100, {p.ethernet});
    }
    Item(out, kKeep + 100, {p.keep});
}

void Session::Handle(std::uint8_t sub, const std::uint8_t* data, std::size_t n, Bytes& out) {
    std::lock_guard lock(mutex_);
    if (sub == kSignature) {
        const std::string given(reinterpret_cast<const char*>(data), n);
        accepted_ = given == d_.password && !d_.faults.refusePassword;
        Item(out, kSignature + 100, {static_cast<std::uint8_t>(accepted_ ? 'S' : 'F')});
        return;
    }
    if (!accepted_) {
        return; // nothing without a password proof
    }
    PortState& p = Port();
    switch (sub) {
    case kSelect:
        if (n == 1 && data[0] >= 1 && data[0] <= d_.ports.size()) {
            selected_ = data[0];
        }
        break;
    case kReadAll:
        ReadAll(out);
        break;
    case kBaud:
        p.baud = static_cast<std::uint32_t>(data[0]) << 24 |
                 static_cast<std::uint32_t>(data[1]) << 16 |
                 static_cast<std::uint32_t>(data[2]) << 8 | data[3];
        Item(out, kBaud + 100, {data[0], data[1], data[2], data[3]});
        break;
    case kDataSize:
        p.dataBits = data[0];
        Item(out, sub + 100, {p.dataBits});
        break;
    case kParity:
        p.parity = data[0];
        Item(out, sub + 100, {p.parity});
        break;
    case kStopSize:
        p.stopBits = data[0];
        Item(out, sub + 100, {p.stopBits});
        break;
    case kControl:
        p.flow = data[0];
        Item(out, sub + 100, {p.flow});
        break;
    case kIfType:
        p.interfaceType = data[0];
        Item(out, sub + 100, {p.interfaceType});
        break;
    case kAlias: {
        std::string text(reinterpret_cast<const char*>(data + 1), n > 2 ? n - 2 : 0);
        p.alias = text.substr(0, 6);
        Bytes alias{1};
        alias.insert(alias.end(), p.alias.begin(), p.alias.end());
        alias.push_back(0);
        Item(out, sub + 100, alias);
        break;
    }
    case kLink: {
        std::uint8_t mode = data[0];
        if (n == 1 && mode >= 5 && mode <= 7) {
            // A query: the settings this port has for that mode, marked with mode + 10.
            const auto queried = static_cast<std::uint8_t>(mode - 4);
            Bytes reply{static_cast<std::uint8_t>(queried + 10)};
            const Bytes payload = ModePayload(d_, p, queried);
            reply.insert(reply.end(), payload.begin(), payload.end());
            Item(out, sub + 100, reply);
            break;
        }
        StoreMode(p, mode, data + 1, n - 1);
        Bytes reply{p.linkMode};
        const Bytes payload = ModePayload(d_, p, p.linkMode);
        reply.insert(reply.end(), payload.begin(), payload.end());
        Item(out, sub + 100, reply);
        break;
    }
    case kVcom:
        p.vcom = data[0];
        Item(out, sub + 100, {p.vcom});
        break;
    case kOldSn:
    case kOldNs: {
        std::uint8_t& type = sub == kOldSn ? p.snType : p.nsType;
        std::uint16_t& value = sub == kOldSn ? p.snValue : p.nsValue;
        type = data[0];
        value = Get16(data + 1);
        Item(out, sub + 100, {data[0], data[1], data[2]});
        break;
    }
    case kNewSn:
    case kNewNs: {
        auto& stored = sub == kNewSn ? p.snNew : p.nsNew;
        if (n == 10) {
            std::copy_n(data, 10, stored.begin());
            d_.newDelimiter = true;
        } else if (!d_.newDelimiter) {
            break; // a device without the new form does not answer the query
        }
        Item(out, sub + 100, Bytes(stored.begin(), stored.end()));
        break;
    }
    case kEthernet:
        p.ethernet = data[0];
        Item(out, sub + 100, {p.ethernet});
        break;
    case kKeep:
        p.keep = data[0];
        Item(out, sub + 100, {p.keep});
        break;
    default:
        break;
    }
}

bool SendAll(int fd, const std::uint8_t* data, std::size_t n) {
    while (n > 0) {
        const ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        n -= static_cast<std::size_t>(sent);
    }
    return true;
}

void ConfigServer::Serve(int fd) {
    sockaddr_in local{}, peer{};
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    length = sizeof peer;
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length);
    const std::string device = FormatIpv4(local.sin_addr.s_addr);
    DeviceState* d = nullptr;
    Faults faults;
    Bytes greeting;
    {
        std::lock_guard lock(mutex_);
        d = Find(local.sin_addr.s_addr, ntohs(local.sin_port));
        if (d != nullptr) {
            faults = d->faults;
            greeting = d->greeting;
        }
    }
    log_->Write(
        {{"event", "config-connect"},
         {"module", "config"},
         {"device", device},
         {"port", ntohs(local.sin_port)},
         {"from", FormatIpv4(peer.sin_addr.s_addr) + ":" + std::to_string(ntohs(peer.sin_port))},
         {"known", d != nullptr}});
    if (d == nullptr) {
        // No device serves this port on this address: refuse as a closed port does.
        const linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(fd);
        return;
    }
    Session session(*d, mutex_, *log_);
    if (!faults.silent && !greeting.empty()) {
        SendAll(fd, greeting.data(), greeting.size());
    }
    Bytes in;
    std::size_t parsed = 0;
    bool first = true;
    bool reset = false;
    std::uint8_t buffer[4096];
    while (!stop_ && !reset) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) {
            continue;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        if (faults.silent) {
            continue;
        }
        in.insert(in.end(), buffer, buffer + n);
        Bytes replies;
        for (;;) {
            const std::size_t used = session.Parse(in, parsed, replies);
            if (used == 0) {
                break;
            }
            parsed += used;
        }
        if (replies.empty()) {
            continue;
        }
        if (first && faults.garbage) {
            replies.insert(replies.begin(), faults.garbageBytes.begin(), faults.garbageBytes.end());
        }
        first = false;
        log_->Write({{"event", "config-reply"},
                     {"module", "config"},
                     {"device", device},
                     {"hex", EventLog::Hex(replies.data(), replies.size())}});
        std::size_t cut = replies.size();
        if (faults.resetMidExchange) {
            cut = replies.size() / 2;
        } else if (faults.split == "middle") {
            cut = replies.size() / 2;
        } else if (faults.split == "iac-se") {
            // Right after the 0xFF of the IAC SE nearest the middle.
            std::size_t best = replies.size();
            for (std::size_t i = 0; i + 2 < replies.size(); ++i) {
                const auto distance = [&](std::size_t c) {
                    return c > replies.size() / 2 ? c - replies.size() / 2 : replies.size() / 2 - c;
                };
                if (replies[i] == IAC && replies[i + 1] == SE &&
                    (best == replies.size() || distance(i + 1) < distance(best))) {
                    best = i + 1;
                }
            }
            cut = best;
        } else if (!faults.split.empty()) {
            cut = std::min<std::size_t>(std::strtoul(faults.split.c_str(), nullptr, 10),
                                        replies.size());
        }
        SendAll(fd, replies.data(), cut);
        if (faults.resetMidExchange) {
            reset = true;
            break;
        }
        if (cut < replies.size()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(faults.splitDelayMs));
            SendAll(fd, replies.data() + cut, replies.size() - cut);
        }
        // Keep the buffer small: drop what was parsed.
        in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(parsed));
        parsed = 0;
    }
    if (reset) {
        const linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    log_->Write(
        {{"event", "config-close"}, {"module", "config"}, {"device", device}, {"reset", reset}});
    ::close(fd);
}

bool ConfigServer::Command(const std::vector<std::string>& words, std::string& reply) {
    // config-fault DEVICE NAME on|off, with NAME one of the boolean fault switches.
    if (words.empty() || words[0] != "config-fault") {
        return false;
    }
    if (words.size() != 4 || (words[3] != "on" && words[3] != "off")) {
        reply = "error: usage: config-fault DEVICE|all refusePassword|silent|garbage|"
                "resetMidExchange on|off";
        return true;
    }
    const bool on = words[3] == "on";
    const auto ip = ParseIpv4(words[1]);
    std::lock_guard lock(mutex_);
    std::size_t changed = 0;
    for (DeviceState& d : devices_) {
        if (words[1] != "all" && (!ip || d.ip != *ip)) {
            continue;
        }
        Faults& f = d.faults;
        if (words[2] == "refusePassword") {
            f.refusePassword = on;
        } else if (words[2] == "silent") {
            f.silent = on;
        } else if (words[2] == "garbage") {
            f.garbage = on;
        } else if (words[2] == "resetMidExchange") {
            f.resetMidExchange = on;
        } else {
            reply = "error: unknown fault switch " + words[2];
            return true;
        }
        ++changed;
    }
    reply = changed == 0 ? "error: no such device " + words[1]
                         : "ok " + std::to_string(changed) + " devices";
    return true;
}

const Registration registration([]() -> std::unique_ptr<Module> {
    return std::make_unique<ConfigServer>();
});

} // namespace
} // namespace sim
