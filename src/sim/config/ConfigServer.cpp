// The configuration server: every simulated device serves its serial-port settings on TCP 23
// (55960 for the QS devices) as Telnet subnegotiations of option 44 (the category-probe ports are
// the firmware module's). One listener on 0.0.0.0 per configuration port serves the whole fleet:
// getsockname() on an accepted socket tells which device was called.
// This file holds the listeners and the connections; the device's answers are DeviceSession's,
// the framing Subnegotiation's, the fleet keys ConfigSettings' and the faults ConfigFaults'.
// README.md in this folder describes the device keys, the wire behaviour and the fault switches.

#include "ConfigSettings.h"
#include "DeviceSession.h"
#include "EventLog.h"
#include "Modules.h"
#include "SimModule.h"
#include "Subnegotiation.h"
#include "TcpListen.h"
#include "WakePipe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace sim {
namespace config {
namespace {

class ConfigServer final : public Module {
public:
    std::string_view Name() const override { return "config"; }

    void AddOptions(CLI::App& app) override;
    bool Load(const nlohmann::json& fleet, std::string& error) override {
        return LoadDevices(fleet, devices_, error);
    }
    bool Active() const override { return !disabled_ && !devices_.empty(); }
    bool Start(Context& context, std::string& error) override;
    void Stop() override;
    bool Command(const std::vector<std::string>& words, std::string& reply) override;

private:
    struct Listener {
        int fd = -1;
        bool full = false; // the connect-timeout trap: never accepted
        int filler = -1;   // the connection that keeps its queue full
    };

    void AcceptLoop();
    void Serve(int fd);
    void Reap(bool all);
    DeviceState* Find(Ipv4 ip, std::uint16_t port);

    bool disabled_ = false;
    EventLog* log_ = nullptr;
    const std::atomic<bool>* stopping_ = nullptr;
    std::atomic<bool> stop_{false};
    StoppableThread worker_;
    std::vector<Listener> listeners_;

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

void ConfigServer::AddOptions(CLI::App& app) {
    app.add_flag("--no-config-server", disabled_, "Do not serve the configuration ports");
}

bool ConfigServer::Start(Context& context, std::string& error) {
    log_ = &context.log;
    stopping_ = &context.stopping;
    // Connections and listeners of big fleets: room for them.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    // The category-probe ports are the firmware ports: the firmware module serves them.
    std::set<std::uint16_t> configPorts;
    for (const DeviceState& d : devices_) {
        configPorts.insert(d.configPort);
    }
    for (std::uint16_t port : configPorts) {
        const int fd = OpenTcpListener("config", 0, port, 128, true, error);
        if (fd < 0) {
            return false;
        }
        listeners_.push_back({fd, false, -1});
    }
    // The connect-timeout trap: a listener on the device's own address whose queue one
    // connection of ours fills, so the kernel drops every further SYN.
    for (const DeviceState& d : devices_) {
        if (!d.faults.connectTimeout) {
            continue;
        }
        const int fd = OpenTcpListener("config", d.ip, d.configPort, 0, true, error);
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
        listeners_.push_back({fd, true, filler});
    }
    std::printf("config: %zu devices, %zu listeners\n", devices_.size(), listeners_.size());
    std::fflush(stdout);
    return worker_.Start("config", error, [this] { AcceptLoop(); });
}

void ConfigServer::Stop() {
    stop_ = true;
    worker_.Stop();
    Reap(true);
    for (Listener& l : listeners_) {
        ::close(l.fd);
        if (l.filler >= 0) {
            ::close(l.filler);
        }
    }
    listeners_.clear();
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
        fds.push_back({worker_.WakeFd(), POLLIN, 0});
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
            const int fd = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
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

// Leaves out the last subnegotiation of a reply batch of several (a lone SIGNATURE reply stays,
// so the device can still be logged in to).
void DropLastItem(Bytes& batch) {
    for (std::size_t i = batch.size(); i-- > 1;) {
        if (i + 2 < batch.size() && batch[i] == kIac && batch[i + 1] == kSb &&
            batch[i + 2] == kOption) {
            batch.resize(i);
            return;
        }
    }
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
    bool restarting = false; // resetAfterPorts: this connection meets the restart
    {
        std::lock_guard lock(mutex_);
        d = Find(local.sin_addr.s_addr, ntohs(local.sin_port));
        if (d != nullptr) {
            faults = d->faults;
            greeting = d->greeting;
            restarting = d->restartDue;
            d->restartDue = false;
        }
    }
    log_->Write(
        {{"event", "config-connect"},
         {"module", "config"},
         {"device", device},
         {"port", ntohs(local.sin_port)},
         {"from", FormatIpv4(peer.sin_addr.s_addr) + ":" + std::to_string(ntohs(peer.sin_port))},
         {"known", d != nullptr}});
    if (d == nullptr || restarting) {
        // No device serves this port on this address: refuse as a closed port does.
        const linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(fd);
        return;
    }
    DeviceSession session(*d, mutex_);
    SubnegotiationParser parser(static_cast<std::size_t>(d->groups));
    if (!faults.silent && !greeting.empty()) {
        SendAll(fd, greeting.data(), greeting.size());
    }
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
        parser.Feed(buffer, static_cast<std::size_t>(n));
        Bytes replies;
        while (const auto request = parser.Next()) {
            log_->Write({{"event", "config-request"},
                         {"module", "config"},
                         {"device", device},
                         {"sub", request->sub},
                         {"hex", EventLog::Hex(request->data.data(), request->data.size())}});
            session.Handle(*request, replies);
        }
        if (replies.empty()) {
            continue;
        }
        if (faults.dropLastItem) {
            DropLastItem(replies);
        }
        if (replies.empty()) {
            continue;
        }
        if (first && faults.garbage) {
            replies.insert(replies.begin(), kGarbageBytes.begin(), kGarbageBytes.end());
        }
        first = false;
        log_->Write({{"event", "config-reply"},
                     {"module", "config"},
                     {"device", device},
                     {"hex", EventLog::Hex(replies.data(), replies.size())}});
        if (faults.replyDelayMs != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(faults.replyDelayMs));
        }
        const std::size_t cut = FirstSendLength(faults, replies);
        SendAll(fd, replies.data(), cut);
        if (faults.resetMidExchange) {
            reset = true;
            break;
        }
        if (cut < replies.size()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(faults.splitDelayMs));
            SendAll(fd, replies.data() + cut, replies.size() - cut);
        }
    }
    if (reset) {
        const linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    log_->Write(
        {{"event", "config-close"}, {"module", "config"}, {"device", device}, {"reset", reset}});
    ::close(fd);
}

// The fault switches that `config-fault` may change, as "a|b|c".
std::string RunTimeFaultNames() {
    std::string names;
    for (const FaultInfo& fault : FaultList()) {
        if (fault.atRunTime) {
            names += (names.empty() ? "" : "|") + std::string(fault.name);
        }
    }
    return names;
}

bool ConfigServer::Command(const std::vector<std::string>& words, std::string& reply) {
    // config-links: the TCP link settings of every serial port, for the serial side (serial
    // module): "ok [[device, port, linkMode, serverPort, destination, destinationPort], ...]".
    if (words.size() == 1 && words[0] == "config-links") {
        nlohmann::json links = nlohmann::json::array();
        std::lock_guard lock(mutex_);
        for (const DeviceState& d : devices_) {
            for (std::size_t i = 0; i < d.ports.size(); ++i) {
                const PortState& p = d.ports[i];
                links.push_back({FormatIpv4(d.ip), i + 1, p.linkMode, p.serverPort,
                                 FormatIpv4(p.destination), p.destinationPort});
            }
        }
        reply = "ok " + links.dump();
        return true;
    }
    // config-fault DEVICE NAME on|off, with NAME one of the fault switches settable at run time.
    if (words.empty() || words[0] != "config-fault") {
        return false;
    }
    if (words.size() != 4 || (words[3] != "on" && words[3] != "off")) {
        reply = "error: usage: config-fault DEVICE|all " + RunTimeFaultNames() + " on|off";
        return true;
    }
    const FaultInfo* fault = FindFault(words[2]);
    if (fault == nullptr || !fault->atRunTime) {
        reply = "error: unknown fault switch " + words[2];
        return true;
    }
    const bool on = words[3] == "on";
    const auto ip = ParseIpv4(words[1]);
    std::lock_guard lock(mutex_);
    std::size_t changed = 0;
    for (DeviceState& d : devices_) {
        if (words[1] == "all" || (ip && d.ip == *ip)) {
            d.faults.*fault->flag = on;
            ++changed;
        }
    }
    reply = changed == 0 ? "error: no such device " + words[1]
                         : "ok " + std::to_string(changed) + " devices";
    return true;
}

} // namespace
} // namespace config

std::unique_ptr<Module> MakeConfigServer() {
    return std::make_unique<config::ConfigServer>();
}

} // namespace sim
