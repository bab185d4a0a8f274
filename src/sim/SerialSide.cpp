// The serial side of every simulated serial port (`--serial-echo`): what a host would see at the
// far end of a device's TCP link with a loopback plug on the serial connector. A port in TCP
// server mode (link mode 1) listens on its local port at the device's own address; one in TCP
// client mode (link mode 2) connects to its destination from the device's address, again every
// second while it cannot. Every byte received is sent back.
//
// The link settings are the configuration server's (its `config-links` command), read again
// every 300 ms so a port written through the configuration connection moves its link.
//
// Control command: `serial-drop DEVICE SECONDS` closes every serial link of the device and
// refuses new ones (no listener, no connect) for that long: a link outage.

#include "EventLog.h"
#include "Modules.h"
#include "SimModule.h"
#include "TcpListen.h"
#include "WakePipe.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <tuple>

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;

// Refresh turns each `config-links` reply into the wanted Link per (device, port) key and rebuilds
// `endpoints_` from it. Run, the one worker thread, then loops: it refreshes at most every 300 ms,
// lets Arm open any missing listener or connect, and polls every socket of every Endpoint for up
// to 100 ms. It then acts on each ready descriptor: accepting, finishing a connect, or echoing on
// a Connection. `mutex_` guards `endpoints_` and `refusedUntil_` against Command, which runs on
// the control thread. The lock is released between building the poll set and dispatching, so every
// ready descriptor is checked against the endpoint's current sockets before use.
struct Link {
    Ipv4 device = 0;
    int port = 0;
    int mode = 0; // 1 TCP server, 2 TCP client
    std::uint16_t localPort = 0;
    Ipv4 destination = 0;
    std::uint16_t destinationPort = 0;
    bool operator==(const Link&) const = default;
};

// Owns its descriptor. A non-empty `pending` makes Run poll the socket only for writing, so
// nothing more is read until the earlier echo has gone out.
struct Connection {
    int fd = -1;
    std::string pending; // received, not yet echoed
};

// One per (device, port) key. `listener` and `connecting` are -1 while not open. `nextTry` is the
// earliest time Arm may try again; its default value lets the first attempt happen at once.
struct Endpoint {
    Link link;
    int listener = -1;
    int connecting = -1; // client mode: a connect in progress
    Clock::time_point nextTry{};
    std::vector<Connection> connections;
};

class SerialSide final : public Module {
public:
    std::string_view Name() const override { return "serial"; }
    void AddOptions(CLI::App& app) override {
        app.add_flag("--serial-echo", enabled_,
                     "Serve the serial side of every port: a TCP echo in the port's link mode");
    }
    bool Load(const nlohmann::json&, std::string&) override { return true; }
    bool Active() const override { return enabled_; }
    // `context_` is set before the worker starts because Run and Refresh use it from the first
    // pass.
    bool Start(Context& context, std::string& error) override {
        context_ = &context;
        return worker_.Start("serial", error, [this] { Run(); });
    }
    // The worker is stopped before the sockets are closed under the lock, so Run no longer polls
    // or dispatches on them.
    void Stop() override {
        worker_.Stop();
        std::lock_guard lock(mutex_);
        for (auto& [key, e] : endpoints_) {
            Close(e);
        }
        endpoints_.clear();
    }
    bool Command(const std::vector<std::string>& words, std::string& reply) override;

private:
    using Key = std::pair<Ipv4, int>;

    void Run();
    void Refresh();
    void Arm(Endpoint& e, Clock::time_point now);
    void Close(Endpoint& e);
    // A device with no entry, or whose time has passed, is not refused. Entries are only
    // overwritten, never removed.
    bool Refused(Ipv4 device, Clock::time_point now) const {
        const auto it = refusedUntil_.find(device);
        return it != refusedUntil_.end() && now < it->second;
    }
    void Event(const char* what, const Link& link) {
        context_->log.Write({{"event", what},
                             {"module", "serial"},
                             {"device", FormatIpv4(link.device)},
                             {"port", link.port}});
    }

    bool enabled_ = false;
    Context* context_ = nullptr;
    StoppableThread worker_;
    std::mutex mutex_; // the worker and the control thread
    // Keyed by device address and port number, as in the `config-links` entries.
    std::map<Key, Endpoint> endpoints_;
    std::map<Ipv4, Clock::time_point> refusedUntil_;
};

// Closes the sockets but keeps `link` and `nextTry`, so Arm can reopen the endpoint on a later
// pass.
void SerialSide::Close(Endpoint& e) {
    CloseFd(e.listener);
    CloseFd(e.connecting);
    for (Connection& c : e.connections) {
        CloseFd(c.fd);
    }
    e.connections.clear();
}

// The control command runs without `mutex_` held; the lock is taken only to merge the result. A
// reply that does not start with "ok ", or whose JSON is not an array, leaves the current
// endpoints as they are.
void SerialSide::Refresh() {
    const std::string reply = context_->control("config-links");
    if (reply.rfind("ok ", 0) != 0) {
        return;
    }
    const auto links = nlohmann::json::parse(reply.substr(3), nullptr, false);
    if (!links.is_array()) {
        return;
    }
    std::map<Key, Link> wanted;
    for (const auto& entry : links) {
        Link l;
        // Each entry is read as [device, port, mode, local port, destination, destination port].
        // An address that does not parse becomes 0.
        l.device = ParseIpv4(entry[0].get<std::string>()).value_or(0);
        l.port = entry[1].get<int>();
        l.mode = entry[2].get<int>();
        l.localPort = entry[3].get<std::uint16_t>();
        l.destination = ParseIpv4(entry[4].get<std::string>()).value_or(0);
        l.destinationPort = entry[5].get<std::uint16_t>();
        // An entry is kept only if it is mode 1 with a nonzero local port, or mode 2 with a
        // nonzero destination port. For example, mode 1 with local port 0, or mode 3, is dropped.
        // When two entries share a key, the later one wins.
        if (l.mode == 1 ? l.localPort != 0 : l.mode == 2 && l.destinationPort != 0) {
            wanted[{l.device, l.port}] = l;
        }
    }
    std::lock_guard lock(mutex_);
    // An endpoint whose key is no longer wanted, or whose settings differ in any field, is closed
    // and erased along with its connections. An unchanged one keeps its connections.
    for (auto it = endpoints_.begin(); it != endpoints_.end();) {
        const auto w = wanted.find(it->first);
        if (w == wanted.end() || !(w->second == it->second.link)) {
            Close(it->second);
            it = endpoints_.erase(it);
        } else {
            ++it;
        }
    }
    // New or changed keys get a socketless endpoint; Arm opens it on the next Run pass.
    for (const auto& [key, link] : wanted) {
        if (endpoints_.find(key) == endpoints_.end()) {
            endpoints_[key].link = link;
        }
    }
}

// Opens the listener or starts the connect that the endpoint lacks.
void SerialSide::Arm(Endpoint& e, Clock::time_point now) {
    // While the device is refused, nothing new is opened. The existing connections were already
    // closed by Command.
    if (Refused(e.link.device, now)) {
        return;
    }
    if (e.link.mode == 1 && e.listener < 0 && now >= e.nextTry) {
        std::string error;
        // The shared port lets this address-specific listener coexist with wildcard listeners on
        // the same port. A failure waits a second before the next try.
        e.listener = OpenTcpListener("serial", e.link.device, e.link.localPort, 8, true, error);
        if (e.listener < 0) {
            e.nextTry = now + std::chrono::seconds(1);
        }
    }
    // A client opens only when it has no connection and none in progress, so it keeps at most one
    // outgoing link. `nextTry` is set before the attempt, so a failed socket, bind or connect
    // waits a second.
    if (e.link.mode == 2 && e.connecting < 0 && e.connections.empty() && now >= e.nextTry) {
        e.nextTry = now + std::chrono::seconds(1);
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in from{}, to{};
        from.sin_family = to.sin_family = AF_INET;
        from.sin_addr.s_addr = e.link.device;
        to.sin_addr.s_addr = e.link.destination;
        to.sin_port = htons(e.link.destinationPort);
        const int on = 1;
        ::setsockopt(fd, IPPROTO_IP, IP_FREEBIND, &on, sizeof on);
        // EINPROGRESS is the normal result of a non-blocking connect. Run detects completion when
        // the socket becomes writable.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 &&
             errno != EINPROGRESS)) {
            CloseFd(fd);
            return;
        }
        e.connecting = fd;
    }
}

void SerialSide::Run() {
    // The epoch start makes the first pass refresh at once.
    auto lastRefresh = Clock::time_point{};
    std::vector<pollfd> fds;
    // What each pollfd stands for: endpoint key, and -1 listener, -2 connecting, else the index
    // of the connection.
    std::vector<std::pair<Key, int>> roles;
    for (;;) {
        const auto now = Clock::now();
        if (now - lastRefresh >= std::chrono::milliseconds(300)) {
            Refresh();
            lastRefresh = now;
        }
        // The poll set is rebuilt on every pass because Refresh and Command may change the
        // endpoints between passes.
        fds.clear();
        roles.clear();
        // Slot 0 is the worker's wake descriptor; any event on it ends Run. Its role entry is a
        // placeholder that is never read.
        fds.push_back({worker_.WakeFd(), POLLIN, 0});
        roles.push_back({{0, 0}, 0});
        {
            std::lock_guard lock(mutex_);
            for (auto& [key, e] : endpoints_) {
                Arm(e, now);
                if (e.listener >= 0) {
                    fds.push_back({e.listener, POLLIN, 0});
                    roles.push_back({key, -1});
                }
                if (e.connecting >= 0) {
                    fds.push_back({e.connecting, POLLOUT, 0});
                    roles.push_back({key, -2});
                }
                for (std::size_t i = 0; i < e.connections.size(); ++i) {
                    const Connection& c = e.connections[i];
                    // Reading waits while an echo is pending, so a peer that does not read its
                    // echoes stops being read from.
                    fds.push_back(
                        {c.fd, static_cast<short>(c.pending.empty() ? POLLIN : POLLOUT), 0});
                    roles.push_back({key, static_cast<int>(i)});
                }
            }
        }
        // The 100 ms timeout bounds how late retries and refreshes run. Any poll error other than
        // EINTR ends the thread.
        if (::poll(fds.data(), fds.size(), 100) < 0 && errno != EINTR) {
            return;
        }
        if (fds[0].revents != 0) {
            return;
        }
        std::lock_guard lock(mutex_);
        // Each ready slot is resolved through its key and role, then checked against the
        // descriptor the endpoint holds now. Slots whose sockets were closed or replaced since
        // poll are skipped.
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            const auto it = endpoints_.find(roles[i].first);
            if (it == endpoints_.end()) {
                continue;
            }
            Endpoint& e = it->second;
            const int role = roles[i].second;
            if (role == -1) {
                if (e.listener != fds[i].fd) {
                    continue;
                }
                // One accept per readiness event; further queued clients are accepted on later
                // passes.
                const int fd =
                    ::accept4(e.listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd >= 0) {
                    const int on = 1;
                    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    e.connections.push_back({fd, {}});
                    Event("serial-accept", e.link);
                }
            } else if (role == -2) {
                if (e.connecting != fds[i].fd) {
                    continue;
                }
                // SO_ERROR holds the outcome of the non-blocking connect. On failure the socket is
                // closed, and Arm tries again once `nextTry` has passed.
                int error = 0;
                socklen_t length = sizeof error;
                ::getsockopt(e.connecting, SOL_SOCKET, SO_ERROR, &error, &length);
                if (error != 0) {
                    CloseFd(e.connecting);
                } else {
                    const int on = 1;
                    ::setsockopt(e.connecting, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    e.connections.push_back({e.connecting, {}});
                    e.connecting = -1;
                    Event("serial-connect", e.link);
                }
            } else {
                const auto index = static_cast<std::size_t>(role);
                if (index >= e.connections.size() || e.connections[index].fd != fds[i].fd) {
                    continue;
                }
                Connection& c = e.connections[index];
                bool closed = false;
                // Leftover echo goes out first; a partial send drops only the bytes sent, and
                // EAGAIN keeps everything for the next pass.
                if (!c.pending.empty()) {
                    const ssize_t n = ::send(c.fd, c.pending.data(), c.pending.size(),
                                             MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (n > 0) {
                        c.pending.erase(0, static_cast<std::size_t>(n));
                    } else if (n < 0 && errno != EAGAIN) {
                        closed = true;
                    }
                } else {
                    char buffer[65536];
                    const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                    // A read of 0 means the peer closed. EAGAIN and EINTR only wait for the next
                    // pass.
                    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                        closed = true;
                    } else if (n > 0) {
                        // The echo is sent at once, and whatever was not sent is kept in
                        // `pending`, all of it when the send fails or would block. For example,
                        // 1000 bytes received and 600 sent leaves the last 400 pending, and the
                        // next pass polls for writing.
                        const ssize_t s = ::send(c.fd, buffer, static_cast<std::size_t>(n),
                                                 MSG_NOSIGNAL | MSG_DONTWAIT);
                        const std::size_t sent = s > 0 ? static_cast<std::size_t>(s) : 0;
                        c.pending.assign(buffer + sent, static_cast<std::size_t>(n) - sent);
                    }
                }
                if (closed) {
                    CloseFd(c.fd);
                    // Erasing shifts later connections down one index. Their slots in this pass
                    // then fail the descriptor check and are handled on the next pass.
                    e.connections.erase(e.connections.begin() + role);
                    Event("serial-close", e.link);
                }
            }
        }
    }
}

// Needs exactly three words and a whole number of seconds from 0 to 3600. `stoi` reads a leading
// number, so "5s" counts as 5, while "x" leaves -1 and gets the usage reply. Zero seconds closes
// the links without refusing new ones.
bool SerialSide::Command(const std::vector<std::string>& words, std::string& reply) {
    if (words.empty() || words[0] != "serial-drop") {
        return false;
    }
    const auto device = words.size() == 3 ? ParseIpv4(words[1]) : std::nullopt;
    int seconds = -1;
    if (words.size() == 3) {
        try {
            seconds = std::stoi(words[2]);
        } catch (const std::exception&) {
        }
    }
    if (!device || seconds < 0 || seconds > 3600) {
        reply = "error: usage: serial-drop DEVICE SECONDS";
        return true;
    }
    std::lock_guard lock(mutex_);
    int dropped = 0;
    for (auto& [key, e] : endpoints_) {
        if (key.first == *device) {
            // Counts only established connections, not listeners or connects in progress.
            dropped += static_cast<int>(e.connections.size());
            Close(e);
            // Clearing `nextTry` lets Arm reopen on its first pass after the refusal ends.
            e.nextTry = {};
        }
    }
    // Replaces any earlier refusal, so a shorter drop can also shorten a longer one already
    // running.
    refusedUntil_[*device] = Clock::now() + std::chrono::seconds(seconds);
    reply = "ok " + std::to_string(dropped) + " links dropped";
    return true;
}

} // namespace

std::unique_ptr<Module> MakeSerialSide() {
    return std::make_unique<SerialSide>();
}

} // namespace sim
