/*
 * Runs a single-threaded epoll loop that bridges pseudo-terminals to TCP links. Each Port pairs a
 * raw pty master with either an outgoing connection or a listener whose accepted connection
 * becomes the link; bytes travel through the toDevice and fromDevice buffers, and UpdateInterest
 * recomputes each descriptor's EPOLLIN/EPOLLOUT interest after every change. A Unix control socket
 * accepts clients of the same user or root that send one JSON object per line; Handle answers the
 * operations, and "trace" subscribes a client to a port's traffic. Start must succeed before Run.
 * watched_ maps each descriptor to its Kind and owner, and settings persist to configFile through
 * Save.
 */
#include "redirector/Daemon.h"

#include "platform/Files.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace redirector {

using nlohmann::json;
using vcom::LinkState;

namespace {

// One read from a tty, link or buffer: the stack buffers in OnMaster and OnLink have this size.
constexpr std::size_t kChunk = 64 * 1024;
// Link reads stop once fromDevice holds this much, so a slow tty reader slows the device through
// TCP flow control; a single read can push fromDevice past it by at most one kChunk.
constexpr std::size_t kFromDeviceLimit = 256 * 1024;
// 8 MiB of unsent output per control client; Send closes a client whose queue grows past it.
constexpr std::size_t kClientOutputLimit = 8u << 20;
// Retry delays in seconds double after each failed attempt up to the last value: 0.25, 0.5, 1, 2,
// 4, 5, 5 and so on.
constexpr double kFirstBackoff = 0.25;
constexpr double kLastBackoff = 5.0;
// OnTimers fails a connect still in progress after this long.
constexpr auto kConnectTimeout = std::chrono::seconds(5);

std::string Errno(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

json Ok() {
    return json{{"ok", true}};
}

json Refuse(const std::string& error) {
    return json{{"ok", false}, {"error", error}};
}

// Wall-clock milliseconds since the epoch, as a double: the timestamp of each trace record.
double NowMillis() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Turns off Nagle's algorithm so small serial writes leave at once instead of waiting to be
// coalesced.
void SetNoDelay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

} // namespace

// One redirected COM name: its pty pair and links, its network state, two byte queues each with an
// offset of what has already been passed on, counters, and the clients tracing it.
struct Daemon::Port {
    vcom::RedirectorPort settings;
    int master = -1;
    int slave = -1; // held so that a client closing the tty does not hang up the master
    std::string tty;
    // link lives in the runtime folder; systemLink is set only when system links are on and its
    // creation succeeded, and is empty otherwise.
    std::filesystem::path link, systemLink;

    // sock is the link socket, connecting or connected; listener exists only in listen mode and
    // stays open across connections.
    int sock = -1;
    int listener = -1;
    // True between a non-blocking connect returning EINPROGRESS and its outcome; connectDeadline
    // bounds that wait.
    bool connecting = false;
    Clock::time_point connectDeadline{};
    // When set, OnTimers starts the next connect or listen attempt at retryAt.
    bool retryPending = false;
    Clock::time_point retryAt{};
    // The next retry delay in seconds; LinkEstablished and Configure reset it.
    double backoff = kFirstBackoff;
    LinkState state = LinkState::Down;
    // Picks Reconnecting over Connecting and makes later establishments count in reconnects.
    bool everConnected = false;
    std::string error;

    std::string toDevice; // read from the tty, not yet sent
    // The buffer is only cleared once everything in it has been sent, so the offset stays valid in
    // between.
    std::size_t toDeviceSent = 0;
    std::string fromDevice; // read from the link, not yet written to the tty
    // Same scheme as toDevice: bytes before fromDeviceWritten are already in the tty.
    std::size_t fromDeviceWritten = 0;

    std::uint64_t bytesTo = 0, bytesFrom = 0;
    std::uint32_t reconnects = 0;
    // Non-owning pointers into clients_; Run removes a client from every port's list before
    // destroying it.
    std::vector<Client*> tracers;
};

// A control connection. input holds bytes up to the next newline and output holds replies the
// socket has not taken yet. closing only marks the client; Run closes and frees it after the
// round, so pointers to it stay valid while events are being handled.
struct Daemon::Client {
    int fd = -1;
    std::string input;
    std::string output;
    bool tracing = false;
    bool closing = false;
};

Daemon::Daemon(DaemonOptions options) : options_(std::move(options)) {}

// The control socket file is only unlinked when this daemon created the listening socket.
Daemon::~Daemon() {
    for (auto& client : clients_) {
        ::close(client->fd);
    }
    for (auto& port : ports_) {
        CloseLink(*port);
        CloseListener(*port);
        DropTty(*port);
    }
    if (control_ >= 0) {
        ::close(control_);
        ::unlink(options_.socketPath.c_str());
    }
    if (wake_ >= 0) {
        ::close(wake_);
    }
    if (epoll_ >= 0) {
        ::close(epoll_);
    }
}

// Only writes to the non-blocking eventfd, which Run sees as a Wake event before it stops.
void Daemon::RequestStop() {
    if (wake_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    }
}

// Order: epoll and the wake descriptor, the runtime folder, the control socket, then the stored
// ports.
platform::Result<void> Daemon::Start() {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epoll_ < 0 || wake_ < 0) {
        return platform::Fail(Errno("epoll"));
    }
    Watch(wake_, EPOLLIN, {Kind::Wake});

    // The runtime folder: ours alone.
    std::error_code ec;
    std::filesystem::create_directories(options_.runtimeFolder, ec);
    struct stat folder {};
    // lstat rather than stat, so a symlink in the folder's place fails the check instead of being
    // followed.
    if (::lstat(options_.runtimeFolder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        return platform::Fail("cannot make the folder " + options_.runtimeFolder.native());
    }
    // A folder owned by another user is refused; the links and the socket would otherwise live
    // where that user controls them.
    if (folder.st_uid != ::getuid()) {
        return platform::Fail(options_.runtimeFolder.native() + " belongs to another user");
    }
    ::chmod(options_.runtimeFolder.c_str(), 0700);

    // The control socket; a daemon that answers on it already wins.
    if (vcom::RedirectorConnection::Open(options_.socketPath)) {
        // Only an answering daemon counts; otherwise the path is taken as a leftover and unlinked
        // below.
        return platform::Fail(kAlreadyServing,
                              "a redirector already serves " + options_.socketPath.native());
    }
    ::unlink(options_.socketPath.c_str());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its terminating NUL must fit sun_path, so a path exactly sun_path long is
    // refused.
    if (options_.socketPath.native().size() >= sizeof address.sun_path) {
        return platform::Fail("socket path too long: " + options_.socketPath.native());
    }
    std::strncpy(address.sun_path, options_.socketPath.c_str(), sizeof address.sun_path - 1);
    control_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // With umask 0177 the socket file is created with mode 0600 at bind time, so no other user can
    // connect before the chmod below.
    const mode_t mask = ::umask(0177);
    const int bound = ::bind(control_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::umask(mask);
    // A failed socket() is caught here too, as control_ is negative and bind fails on it.
    if (control_ < 0 || bound != 0 || ::listen(control_, 16) != 0) {
        return platform::Fail(Errno(("listening on " + options_.socketPath.native()).c_str()));
    }
    ::chmod(options_.socketPath.c_str(), 0600);
    Watch(control_, EPOLLIN, {Kind::Control});

    // The stored ports.
    const auto text = platform::ReadSmallFile(options_.configFile, 4u << 20);
    // A config file that cannot be read starts the daemon with no ports.
    if (text) {
        const auto stored = vcom::PortsFromFile(*text);
        if (!stored) {
            // Kept aside rather than overwritten by the next change.
            std::fprintf(stderr, "portelle-redirector: %s: %s; set aside as %s.bad\n",
                         options_.configFile.c_str(), stored.failure().detail.c_str(),
                         options_.configFile.c_str());
            // Renamed so the next Save does not overwrite the file that could not be parsed.
            std::filesystem::rename(options_.configFile, options_.configFile.native() + ".bad", ec);
        } else {
            for (const vcom::RedirectorPort& settings : *stored) {
                // Each Port lives behind a unique_ptr, so the address that Watch stores stays
                // valid as ports_ grows.
                auto port = std::make_unique<Port>();
                port->settings = settings;
                // A port whose tty cannot be made is still added and configured, so it shows up in
                // status and can be removed; its master stays -1.
                if (auto made = MakeTty(*port); !made) {
                    std::fprintf(stderr, "portelle-redirector: %s: %s\n", settings.name.c_str(),
                                 made.failure().detail.c_str());
                }
                ports_.push_back(std::move(port));
                Configure(*ports_.back());
            }
        }
    }
    return {};
}

// Run dispatches by descriptor through watched_; interest_ keeps the current mask so Rewatch can
// skip needless changes.
void Daemon::Watch(int fd, std::uint32_t events, Ref ref) {
    epoll_event e{};
    e.events = events;
    e.data.fd = fd;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e);
    watched_[fd] = ref;
    interest_[fd] = events;
}

void Daemon::Rewatch(int fd, std::uint32_t events) {
    auto it = interest_.find(fd);
    // Unwatched descriptors and unchanged masks are skipped, so UpdateInterest can run after every
    // event at little cost.
    if (it == interest_.end() || it->second == events) {
        return;
    }
    epoll_event e{};
    e.events = events;
    e.data.fd = fd;
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &e);
    it->second = events;
}

// Callers unwatch before closing, so epoll and both maps forget a descriptor before its number can
// be handed out again.
void Daemon::Unwatch(int fd) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    watched_.erase(fd);
    interest_.erase(fd);
}

// --- The tty --------------------------------------------------------------------------------

platform::Result<void> Daemon::MakeTty(Port& port) {
    // The master is non-blocking, so reads and writes in the loop never stall it.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0) {
        return platform::Fail(Errno("posix_openpt"));
    }
    char name[128];
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0) {
        const std::string why = Errno("pseudo-terminal");
        ::close(master);
        return platform::Fail(why);
    }
    // The daemon opens the slave itself and keeps it for as long as the port exists.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        const std::string why = Errno(name);
        ::close(master);
        return platform::Fail(why);
    }
    // Raw: bytes pass unchanged both ways, nothing echoed.
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    port.master = master;
    port.slave = slave;
    port.tty = name;

    // A name that is not a COM name gets number 0 for the system link.
    const int number = vcom::ComNumber(port.settings.name).value_or(0);
    port.link = options_.runtimeFolder / port.settings.name;
    std::error_code ec;
    // Only a symlink is removed; any other entry of that name makes create_symlink fail, and that
    // is recorded in port.error.
    if (std::filesystem::is_symlink(port.link, ec)) {
        std::filesystem::remove(port.link, ec); // left by a daemon that did not end cleanly
    }
    // A link that cannot be made is not fatal: the port still works through its tty path, and the
    // error shows in status.
    std::filesystem::create_symlink(port.tty, port.link, ec);
    if (ec) {
        port.error = "link " + port.link.native() + ": " + ec.message();
    }
    if (options_.systemLinks) {
        port.systemLink = "/dev/ttyPORTELLE" + std::to_string(number);
        if (std::filesystem::is_symlink(port.systemLink, ec)) {
            std::filesystem::remove(port.systemLink, ec);
        }
        std::filesystem::create_symlink(port.tty, port.systemLink, ec);
        if (ec) {
            port.error = "link " + port.systemLink.native() + ": " + ec.message();
            // Cleared so that DropTty does not remove a system link this port did not make.
            port.systemLink.clear();
        }
    }
    Watch(master, EPOLLIN, {Kind::Master, &port});
    return {};
}

void Daemon::DropTty(Port& port) {
    std::error_code ec;
    // The runtime link is removed only while it still points at this port's tty, so a link that
    // was replaced in the meantime stays.
    if (!port.link.empty() && std::filesystem::is_symlink(port.link, ec) &&
        std::filesystem::read_symlink(port.link, ec) == port.tty) {
        std::filesystem::remove(port.link, ec);
    }
    if (!port.systemLink.empty() && std::filesystem::is_symlink(port.systemLink, ec)) {
        std::filesystem::remove(port.systemLink, ec);
    }
    if (port.master >= 0) {
        Unwatch(port.master);
        ::close(port.master);
        port.master = -1;
    }
    if (port.slave >= 0) {
        ::close(port.slave);
        port.slave = -1;
    }
}

// --- The link -------------------------------------------------------------------------------

void Daemon::Configure(Port& port) {
    // Tears down any link and listener and resets retries, backoff and error, then rebuilds from
    // the settings: connect wins when both connect and listen are set and complete.
    CloseLink(port);
    CloseListener(port);
    port.retryPending = false;
    port.backoff = kFirstBackoff;
    port.error.clear();
    // Without restore, bytes held back from an earlier link are discarded; with it they still go
    // out once a link comes up.
    if (!port.settings.restore) {
        port.toDevice.clear();
        port.toDeviceSent = 0;
    }
    if (port.settings.connect && port.settings.remotePort != 0 &&
        !port.settings.remoteHost.empty()) {
        StartConnect(port);
    } else if (port.settings.listen && port.settings.listenPort != 0) {
        OpenListener(port);
    } else {
        port.state = LinkState::Down;
    }
    // Runs last, because whether the tty is read depends on the link state just chosen.
    UpdateInterest(port);
}

void Daemon::StartConnect(Port& port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port.settings.remotePort);
    // A literal IPv4 address is used as it is; anything else is resolved with getaddrinfo, IPv4
    // only, and the first result is taken.
    if (::inet_pton(AF_INET, port.settings.remoteHost.c_str(), &to.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(port.settings.remoteHost.c_str(), nullptr, &hints, &found) != 0 ||
            found == nullptr) {
            port.state = port.everConnected ? LinkState::Reconnecting : LinkState::Connecting;
            LinkFailed(port, "cannot resolve " + port.settings.remoteHost);
            return;
        }
        to.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        LinkFailed(port, Errno("socket"));
        return;
    }
    SetNoDelay(fd);
    port.sock = fd;
    port.state = port.everConnected ? LinkState::Reconnecting : LinkState::Connecting;
    // An immediate success is handled as established at once; EINPROGRESS instead waits for
    // EPOLLOUT, and OnLink then reads the outcome with SO_ERROR.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        Watch(fd, EPOLLIN, {Kind::Link, &port});
        LinkEstablished(port, fd);
        return;
    }
    // port.sock is already set, so LinkFailed closes the descriptor.
    if (errno != EINPROGRESS) {
        const std::string why = Errno("connect");
        LinkFailed(port, why);
        return;
    }
    port.connecting = true;
    port.connectDeadline = Clock::now() + kConnectTimeout;
    Watch(fd, EPOLLOUT, {Kind::Link, &port});
}

void Daemon::OpenListener(Port& port) {
    // SO_REUSEADDR lets the port be bound again while old connections on it linger; the listener
    // accepts on every interface with a backlog of 4.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port.settings.listenPort);
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(fd, 4) != 0) {
        port.error =
            Errno(("listening on port " + std::to_string(port.settings.listenPort)).c_str());
        if (fd >= 0) {
            ::close(fd);
        }
        port.state = LinkState::Down;
        // With restore a port that cannot be bound is retried on the backoff schedule; without it
        // the port stays Down until it is configured again.
        if (port.settings.restore) {
            port.retryPending = true; // the port may be free later
            port.retryAt =
                Clock::now() + std::chrono::milliseconds(static_cast<int>(port.backoff * 1000));
            port.backoff = std::min(port.backoff * 2, kLastBackoff);
        }
        return;
    }
    port.listener = fd;
    port.state = LinkState::Listening;
    Watch(fd, EPOLLIN, {Kind::Listener, &port});
}

// Resets the backoff so the next outage starts again at the first delay.
void Daemon::LinkEstablished(Port& port, int fd) {
    port.sock = fd;
    port.connecting = false;
    port.state = LinkState::Connected;
    port.backoff = kFirstBackoff;
    port.error.clear();
    // Counts every establishment after the first: connect, drop and connect again gives 1.
    if (port.everConnected) {
        ++port.reconnects;
    }
    port.everConnected = true;
    UpdateInterest(port);
}

// toDevice is left alone here; LinkFailed and Configure decide whether it is kept.
void Daemon::CloseLink(Port& port) {
    if (port.sock >= 0) {
        Unwatch(port.sock);
        ::close(port.sock);
        port.sock = -1;
    }
    port.connecting = false;
    // What the device sent and the tty has not taken yet still goes to the tty.
}

void Daemon::CloseListener(Port& port) {
    if (port.listener >= 0) {
        Unwatch(port.listener);
        ::close(port.listener);
        port.listener = -1;
    }
}

// Three outcomes. Without restore the whole link goes down and held bytes are dropped. With
// restore and a listener, the port waits for the device to connect again. With restore in connect
// mode, a retry is scheduled at the current backoff, which then doubles. Any other case keeps its
// state.
void Daemon::LinkFailed(Port& port, const std::string& why) {
    CloseLink(port);
    port.error = why;
    if (!port.settings.restore) {
        CloseListener(port);
        port.state = LinkState::Down;
        port.toDevice.clear();
        port.toDeviceSent = 0;
    } else if (port.listener >= 0) {
        port.state = LinkState::Listening; // the device connects again
    } else if (port.settings.connect) {
        port.state = LinkState::Reconnecting;
        port.retryPending = true;
        port.retryAt =
            Clock::now() + std::chrono::milliseconds(static_cast<int>(port.backoff * 1000));
        port.backoff = std::min(port.backoff * 2, kLastBackoff);
    }
    UpdateInterest(port);
}

// One connection per event; the listener is level-triggered, so further pending connections raise
// the next wait.
void Daemon::OnListener(Port& port) {
    const int fd = ::accept4(port.listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        return;
    }
    SetNoDelay(fd);
    // A device that connects again replaces its old connection (which may not have noticed the
    // outage yet).
    CloseLink(port);
    // The old link was unwatched and closed just above, before the new descriptor is registered.
    Watch(fd, EPOLLIN, {Kind::Link, &port});
    LinkEstablished(port, fd);
}

// --- Moving bytes ----------------------------------------------------------------------------

void Daemon::UpdateInterest(Port& port) {
    // A socket still connecting does not count as a link.
    const bool linked = port.sock >= 0 && !port.connecting;
    if (port.master >= 0) {
        std::uint32_t events = 0;
        // Read the tty while the bytes have somewhere to go: the link, the outage buffer, or
        // (no link and no restore) nowhere, as a line with nothing on it.
        const std::size_t pending = port.toDevice.size() - port.toDeviceSent;
        // With a link and nothing queued the tty is read. With a backlog it is not read, so the
        // pty's own buffer holds back the writer. Without a link, restore reads until toDevice
        // reaches kOutageBuffer (one read may overshoot by up to kChunk), and no restore reads and
        // drops the bytes.
        if ((linked && pending == 0) ||
            (!linked && port.settings.restore && port.toDevice.size() < kOutageBuffer) ||
            (!linked && !port.settings.restore)) {
            events |= EPOLLIN;
        }
        // EPOLLOUT is asked for only while bytes wait; a level-triggered writable tty would
        // otherwise wake every round.
        if (port.fromDevice.size() > port.fromDeviceWritten) {
            events |= EPOLLOUT;
        }
        Rewatch(port.master, events);
    }
    if (port.sock >= 0) {
        std::uint32_t events = 0;
        // A connecting socket waits only for writability, which is how a non-blocking connect
        // reports completion.
        if (port.connecting) {
            events = EPOLLOUT;
        } else {
            if (port.fromDevice.size() < kFromDeviceLimit) {
                events |= EPOLLIN;
            }
            if (port.toDevice.size() > port.toDeviceSent) {
                events |= EPOLLOUT;
            }
        }
        Rewatch(port.sock, events);
    }
}

// With no tracers nothing is formatted; otherwise one JSON line is built once and sent to every
// tracer.
void Daemon::Trace(Port& port, bool toDevice, const char* data, std::size_t n) {
    if (port.tracers.empty()) {
        return;
    }
    // Send only marks failing clients as closing and never removes them from tracers, so the loop
    // below stays valid.
    const std::string line =
        vcom::TraceToJson({toDevice, NowMillis(), std::string(data, n)}).dump() + "\n";
    for (Client* client : port.tracers) {
        Send(*client, line);
    }
}

// Sends until everything has gone or the socket is full; returning 0 is treated as a failure.
void Daemon::FlushToDevice(Port& port) {
    while (port.sock >= 0 && !port.connecting && port.toDeviceSent < port.toDevice.size()) {
        const ssize_t n =
            ::send(port.sock, port.toDevice.data() + port.toDeviceSent,
                   port.toDevice.size() - port.toDeviceSent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A full socket ends the loop; EPOLLOUT, which UpdateInterest then asks for, resumes the
        // flush.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        if (n <= 0) {
            LinkFailed(port, Errno("send"));
            return;
        }
        port.toDeviceSent += static_cast<std::size_t>(n);
    }
    // Both are reset once everything is sent, so the buffer does not keep growing with sent bytes:
    // 100 bytes with 60 sent stay at offset 60 until the other 40 go.
    if (port.toDeviceSent == port.toDevice.size()) {
        port.toDevice.clear();
        port.toDeviceSent = 0;
    }
}

// Errors other than EINTR only stop the loop; the bytes stay queued for the next EPOLLOUT.
void Daemon::FlushFromDevice(Port& port) {
    while (port.master >= 0 && port.fromDeviceWritten < port.fromDevice.size()) {
        const ssize_t n = ::write(port.master, port.fromDevice.data() + port.fromDeviceWritten,
                                  port.fromDevice.size() - port.fromDeviceWritten);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break; // full (EAGAIN): EPOLLOUT tells when it takes more
        }
        port.fromDeviceWritten += static_cast<std::size_t>(n);
    }
    if (port.fromDeviceWritten == port.fromDevice.size()) {
        port.fromDevice.clear();
        port.fromDeviceWritten = 0;
    }
}

// Writes queued device bytes to the tty before reading, so the output path keeps moving even while
// the input path is held back.
void Daemon::OnMaster(Port& port, std::uint32_t events) {
    if ((events & EPOLLOUT) != 0) {
        FlushFromDevice(port);
    }
    // HUP and ERR also lead to a read; a read that returns nothing or fails is ignored, and a read
    // without a link and without restore drops its bytes, as on a disconnected line.
    if ((events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0) {
        char buffer[kChunk];
        const bool linked = port.sock >= 0 && !port.connecting;
        const ssize_t n = ::read(port.master, buffer, sizeof buffer);
        if (n > 0) {
            const auto got = static_cast<std::size_t>(n);
            // Bytes held back during an outage are counted and traced when the link comes up, so
            // each byte is counted once.
            port.bytesTo += linked ? got : 0;
            if (linked) {
                Trace(port, true, buffer, got);
                // Straight to the link when nothing waits before these bytes.
                std::size_t sent = 0;
                // A direct send happens only while nothing is queued, so new bytes never overtake
                // held ones; whatever the socket does not take is queued.
                if (port.toDevice.empty()) {
                    const ssize_t s = ::send(port.sock, buffer, got, MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (s > 0) {
                        sent = static_cast<std::size_t>(s);
                    } else if (s < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                        // On a hard send error the whole read is queued first: with restore it
                        // goes out after reconnecting, and without restore LinkFailed clears it.
                        port.toDevice.append(buffer, got);
                        LinkFailed(port, Errno("send"));
                        return;
                    }
                }
                port.toDevice.append(buffer + sent, got - sent);
            } else if (port.settings.restore) {
                port.toDevice.append(buffer, got); // waits for the link
            }
        }
    }
    UpdateInterest(port);
}

void Daemon::OnLink(Port& port, std::uint32_t events) {
    if (port.connecting) {
        // SO_ERROR holds the connect result; HUP or ERR with no error code is reported as a
        // refused connection.
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(port.sock, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0 || (events & (EPOLLERR | EPOLLHUP)) != 0) {
            errno = error != 0 ? error : ECONNREFUSED;
            LinkFailed(port, Errno(("connect to " + port.settings.remoteHost + ":" +
                                    std::to_string(port.settings.remotePort))
                                       .c_str()));
            return;
        }
        LinkEstablished(port, port.sock);
        // What was written during the outage goes first.
        if (!port.toDevice.empty()) {
            const std::size_t pending = port.toDevice.size() - port.toDeviceSent;
            port.bytesTo += pending;
            Trace(port, true, port.toDevice.data() + port.toDeviceSent, pending);
        }
        FlushToDevice(port);
        UpdateInterest(port);
        return;
    }
    // A failed flush has already closed the link through LinkFailed, and sock < 0 shows that.
    if ((events & EPOLLOUT) != 0) {
        FlushToDevice(port);
        if (port.sock < 0) {
            return;
        }
    }
    if ((events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0) {
        char buffer[kChunk];
        const ssize_t n = ::recv(port.sock, buffer, sizeof buffer, MSG_DONTWAIT);
        // A recv of 0 means the device closed its side in an orderly way.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            LinkFailed(port,
                       n == 0 ? std::string("the device closed the connection") : Errno("recv"));
            return;
        }
        if (n > 0) {
            const auto got = static_cast<std::size_t>(n);
            port.bytesFrom += got;
            Trace(port, false, buffer, got);
            std::size_t written = 0;
            // The tty gets the bytes directly only while nothing is queued, keeping their order; a
            // failing write counts as 0 bytes, so the whole read is queued.
            if (port.fromDevice.empty() && port.master >= 0) {
                const ssize_t w = ::write(port.master, buffer, got);
                written = w > 0 ? static_cast<std::size_t>(w) : 0;
            }
            port.fromDevice.append(buffer + written, got - written);
        }
    }
    UpdateInterest(port);
}

// Runs after every wait, whether it timed out or not. A connect that timed out with restore on
// only gets a future retryAt, so the retry check below skips it this round.
void Daemon::OnTimers() {
    const auto now = Clock::now();
    for (auto& p : ports_) {
        Port& port = *p;
        if (port.connecting && now >= port.connectDeadline) {
            LinkFailed(port, "connect to " + port.settings.remoteHost + ":" +
                                 std::to_string(port.settings.remotePort) + ": timed out");
        }
        if (port.retryPending && now >= port.retryAt) {
            port.retryPending = false;
            if (port.settings.connect) {
                StartConnect(port);
            } else if (port.settings.listen && port.listener < 0) {
                // The listener < 0 check keeps a second listener from being opened beside a
                // working one.
                OpenListener(port);
            }
            UpdateInterest(port);
        }
    }
}

// Returns -1, wait forever, when no deadline is pending. Otherwise it gives the time until the
// earliest deadline.
int Daemon::NextTimeoutMs() const {
    auto next = Clock::time_point::max();
    for (const auto& p : ports_) {
        if (p->connecting) {
            next = std::min(next, p->connectDeadline);
        }
        if (p->retryPending) {
            next = std::min(next, p->retryAt);
        }
    }
    if (next == Clock::time_point::max()) {
        return -1;
    }
    // duration_cast truncates, so 1 is added to wake just after the deadline and not just before
    // it: 249.6 ms left becomes 249 + 1 = 250.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count() + 1;
    // An overdue deadline gives 0, an immediate poll, and waits are capped at one minute.
    return static_cast<int>(std::clamp<long long>(ms, 0, 60000));
}

// --- The loop -------------------------------------------------------------------------------

void Daemon::Run() {
    // At most 64 events per wait; any others stay ready for the next one.
    epoll_event events[64];
    while (!stopping_) {
        const int n = ::epoll_wait(epoll_, events, 64, NextTimeoutMs());
        // EINTR leaves n negative, so the dispatch loop is skipped and only timers and reaping run
        // this round.
        if (n < 0 && errno != EINTR) {
            std::fprintf(stderr, "portelle-redirector: epoll_wait: %s\n", std::strerror(errno));
            return;
        }
        // stopping_ is checked per event, so a wake stops the rest of the round from being
        // dispatched.
        for (int i = 0; i < n && !stopping_; ++i) {
            const auto it = watched_.find(events[i].data.fd);
            if (it == watched_.end()) {
                continue; // closed by an earlier event of this round
            }
            const Ref ref = it->second;
            switch (ref.kind) {
            case Kind::Wake:
                stopping_ = true;
                break;
            case Kind::Control:
                AcceptClient();
                break;
            case Kind::Master:
                OnMaster(*ref.port, events[i].events);
                break;
            case Kind::Link:
                OnLink(*ref.port, events[i].events);
                break;
            case Kind::Listener:
                OnListener(*ref.port);
                break;
            case Kind::Client:
                OnClient(*ref.client, events[i].events);
                break;
            }
        }
        OnTimers();
        // Clients that ended this round.
        for (auto it = clients_.begin(); it != clients_.end();) {
            // Reaping happens only here, after dispatch, so Client pointers in tracers and in this
            // round's events stay valid until now.
            if ((*it)->closing) {
                Client* gone = it->get();
                for (auto& port : ports_) {
                    std::erase(port->tracers, gone);
                }
                Unwatch(gone->fd);
                ::close(gone->fd);
                it = clients_.erase(it);
            } else {
                ++it;
            }
        }
    }
}

// --- Control clients ------------------------------------------------------------------------

void Daemon::AcceptClient() {
    // One connection per event; the control socket is level-triggered, so further pending clients
    // wake the next wait.
    const int fd = ::accept4(control_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        return;
    }
    ucred peer{};
    socklen_t length = sizeof peer;
    // Only the daemon's own user or root may use the control socket; any other peer is closed
    // without a reply.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        (peer.uid != ::getuid() && peer.uid != 0)) {
        ::close(fd);
        return;
    }
    auto client = std::make_unique<Client>();
    client->fd = fd;
    // The Ref holds a raw pointer, and clients_ owns the Client.
    Watch(fd, EPOLLIN, {Kind::Client, nullptr, client.get()});
    clients_.push_back(std::move(client));
}

// Only marks the client; Run unwatches, closes and frees it after the round.
void Daemon::CloseClient(Client& client) {
    client.closing = true;
}

// Nothing is sent to a closing client. With an empty queue a direct send is tried first; otherwise
// the line goes behind what is already queued, so order holds.
void Daemon::Send(Client& client, const std::string& line) {
    if (client.closing) {
        return;
    }
    if (client.output.empty()) {
        const ssize_t n = ::send(client.fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == static_cast<ssize_t>(line.size())) {
            return;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            CloseClient(client);
            return;
        }
        // A partial send queues only the rest, from offset n; a full socket with n < 0 queues the
        // whole line.
        client.output.append(line, n > 0 ? static_cast<std::size_t>(n) : 0);
    } else {
        client.output += line;
    }
    if (client.output.size() > kClientOutputLimit) {
        CloseClient(client); // a reader that does not keep up loses its trace, not our memory
        return;
    }
    // EPOLLOUT is asked for only while output is queued; OnClient drops it again once the queue is
    // empty.
    Rewatch(client.fd, EPOLLIN | EPOLLOUT);
}

void Daemon::OnClient(Client& client, std::uint32_t events) {
    // One send per event; whatever went is erased from the front of the queue.
    if ((events & EPOLLOUT) != 0 && !client.output.empty()) {
        const ssize_t n = ::send(client.fd, client.output.data(), client.output.size(),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            client.output.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            CloseClient(client);
            return;
        }
        if (client.output.empty()) {
            Rewatch(client.fd, EPOLLIN);
        }
    }
    if ((events & (EPOLLIN | EPOLLHUP | EPOLLERR)) == 0) {
        return;
    }
    char buffer[4096];
    // Closes the client on end of stream or a hard error; a would-block recv just returns.
    const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        CloseClient(client);
        return;
    }
    if (n < 0) {
        return;
    }
    client.input.append(buffer, static_cast<std::size_t>(n));
    // Complete lines are consumed on every read, so only a line still lacking its newline can push
    // input past 64 KiB; such a client is closed.
    if (client.input.size() > 65536) {
        CloseClient(client);
        return;
    }
    std::size_t end;
    // Each complete line is one request; once the client is marked closing, the lines left over
    // are not handled.
    while (!client.closing && (end = client.input.find('\n')) != std::string::npos) {
        const std::string line = client.input.substr(0, end);
        client.input.erase(0, end + 1);
        // Parsing without exceptions: invalid JSON gives a discarded value, answered with a
        // refusal.
        const json request = json::parse(line, nullptr, false);
        json reply;
        if (request.is_discarded() || !request.is_object()) {
            reply = Refuse("a request is one JSON object a line");
        } else if (request.value("op", "") == "trace") {
            Port* port = Find(request.value("com", ""));
            if (port == nullptr) {
                reply = Refuse(request.value("com", "") + " is no redirector port");
            } else {
                reply = Ok();
                client.tracing = true;
                port->tracers.push_back(&client);
            }
        } else {
            reply = Handle(request);
        }
        // Replies go through Send, so they queue behind any trace lines still waiting for this
        // client.
        Send(client, reply.dump() + "\n");
    }
}

// --- The operations -------------------------------------------------------------------------

Daemon::Port* Daemon::Find(const std::string& name) {
    for (auto& port : ports_) {
        if (port->settings.name == name) {
            return port.get();
        }
    }
    return nullptr;
}

// A name is free when it is a COM name, no port of ours uses it, and no entry, not even a dangling
// symlink, exists under its runtime or system link path.
bool Daemon::IsFree(const std::string& name) {
    const auto number = vcom::ComNumber(name);
    if (!number || Find(name) != nullptr) {
        return false;
    }
    // Another tty of that name: a link we did not make, or the system-wide name.
    std::error_code ec;
    if (std::filesystem::exists(
            std::filesystem::symlink_status(options_.runtimeFolder / name, ec)) ||
        std::filesystem::exists(
            std::filesystem::symlink_status("/dev/ttyPORTELLE" + std::to_string(*number), ec))) {
        return false;
    }
    return true;
}

// Writes the settings of every port in order; a write that fails is only reported, and the daemon
// keeps running with its settings in memory.
void Daemon::Save() {
    std::vector<vcom::RedirectorPort> settings;
    for (const auto& port : ports_) {
        settings.push_back(port->settings);
    }
    std::error_code ec;
    std::filesystem::create_directories(options_.configFile.parent_path(), ec);
    if (!platform::WriteFileAtomically(options_.configFile, vcom::PortsToFile(settings), 0600)) {
        std::fprintf(stderr, "portelle-redirector: cannot write %s\n", options_.configFile.c_str());
    }
}

std::map<std::string, bool> Daemon::OpenTtys() const {
    // Which of our ttys another process holds open: its /proc/PID/fd entries.
    std::map<std::string, bool> open;
    // Every port starts as not open; held lists the daemon's own slave descriptors so that these
    // do not count as another process holding the tty.
    std::set<std::string> held; // our own descriptors of the ttys, in /proc/self/fd
    for (const auto& port : ports_) {
        open[port->tty] = false;
        held.insert(std::to_string(port->slave));
    }
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return open;
    }
    // Only numeric /proc entries are processes; fd folders that cannot be opened are skipped, so
    // those processes never count as holding a tty.
    const std::string self = std::to_string(::getpid());
    while (const dirent* entry = ::readdir(proc)) {
        const std::string pid = entry->d_name;
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit)) {
            continue;
        }
        const std::string folder = "/proc/" + pid + "/fd";
        DIR* fds = ::opendir(folder.c_str());
        if (fds == nullptr) {
            continue;
        }
        while (const dirent* fd = ::readdir(fds)) {
            // The daemon's own slave descriptors are skipped; any other descriptor pointing at the
            // tty counts.
            if (pid == self && held.count(fd->d_name) != 0) {
                continue;
            }
            char target[256];
            const std::string path = folder + "/" + fd->d_name;
            // readlink does not terminate the string, so one byte is kept for the NUL; a target
            // that fills the buffer is cut short and does not match.
            const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
            if (n <= 0) {
                continue;
            }
            target[n] = '\0';
            auto it = open.find(target);
            if (it != open.end()) {
                it->second = true;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return open;
}

vcom::PortStatus Daemon::StatusOf(const Port& port) const {
    vcom::PortStatus s;
    s.settings = port.settings;
    s.link = vcom::LinkStateName(port.state);
    s.linkName = port.link.native();
    s.tty = port.tty;
    s.toDevice = port.bytesTo;
    s.fromDevice = port.bytesFrom;
    s.reconnects = port.reconnects;
    // buffered reports the bytes still waiting to go to the device.
    s.buffered = port.toDevice.size() - port.toDeviceSent;
    s.error = port.error;
    return s;
}

json Daemon::Handle(const json& request) {
    const std::string op = request.value("op", "");
    // com is empty unless it is a string, and an empty name then fails the COM check below.
    const std::string com = request.contains("com") && request["com"].is_string()
                                ? request["com"].get<std::string>()
                                : std::string();
    if (op == "ports") {
        json names = json::array();
        for (const auto& port : ports_) {
            names.push_back(port->settings.name);
        }
        return json{{"ok", true}, {"ports", names}};
    }
    if (op == "status") {
        const auto open = OpenTtys();
        json list = json::array();
        for (const auto& port : ports_) {
            vcom::PortStatus s = StatusOf(*port);
            const auto it = open.find(port->tty);
            s.open = it != open.end() && it->second;
            list.push_back(vcom::StatusToJson(s));
        }
        return json{{"ok", true}, {"ports", list}};
    }
    if (op == "isRedirected") {
        return json{{"ok", true}, {"value", Find(com) != nullptr}};
    }
    if (op == "isFree") {
        return json{{"ok", true}, {"value", IsFree(com)}};
    }
    // Every remaining operation needs a valid COM name.
    if (op != "add" && op != "remove" && op != "item" && op != "set") {
        return Refuse("unknown operation '" + op + "'");
    }
    if (!vcom::ComNumber(com)) {
        return Refuse("'" + com + "' is no COM port name (COM1 to COM" +
                      std::to_string(vcom::kMaxComNumber) + ")");
    }
    Port* port = Find(com);
    if (op == "add") {
        // Adding an existing port succeeds without changing anything.
        if (port != nullptr) {
            return Ok(); // already one: nothing changes
        }
        if (!IsFree(com)) {
            return Refuse(com + " is in use by another tty");
        }
        auto made = std::make_unique<Port>();
        made->settings.name = com;
        // A port whose tty cannot be made is discarded and nothing is saved.
        if (auto tty = MakeTty(*made); !tty) {
            return Refuse(com + ": " + tty.failure().detail);
        }
        ports_.push_back(std::move(made));
        Configure(*ports_.back());
        Save();
        return Ok();
    }
    if (port == nullptr) {
        return Refuse(com + " is no redirector port");
    }
    if (op == "item") {
        return json{{"ok", true}, {"port", vcom::PortToJson(port->settings)}};
    }
    if (op == "remove") {
        // Its descriptors are unwatched before the Port is freed below, so no watched_ entry still
        // points at it.
        CloseLink(*port);
        CloseListener(*port);
        DropTty(*port);
        // Tracers of this port are only marked; Run reaps them after the round.
        for (Client* tracer : port->tracers) {
            tracer->closing = true; // its port is gone: the trace ends
        }
        std::erase_if(ports_, [port](const auto& p) { return p.get() == port; });
        Save();
        return Ok();
    }
    // set
    const std::string field = request.value("field", "");
    if (!request.contains("value")) {
        return Refuse("set " + field + ": no value");
    }
    // The setting is applied to a copy, so a rejected value leaves the port untouched.
    vcom::RedirectorPort changed = port->settings;
    if (auto applied = vcom::ApplySetting(changed, field, request["value"]); !applied) {
        return Refuse(applied.failure().detail);
    }
    // Comparing the JSON forms tells whether the setting really changed anything.
    const bool differs = vcom::PortToJson(changed) != vcom::PortToJson(port->settings);
    port->settings = changed;
    // A setting written again re-arms a link that went down, as a reconfiguration does.
    if (differs || port->state == LinkState::Down) {
        Configure(*port);
    }
    // Only a real change is written to the config file.
    if (differs) {
        Save();
    }
    return Ok();
}

} // namespace redirector
