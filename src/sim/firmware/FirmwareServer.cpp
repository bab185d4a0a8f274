// The firmware receivers: every device listens on the port of its transfer (55952 for the
// framed transfer, 55955 for the QS normal header, 55950 for the QS special and original
// headers) on its own address, which is also the port the PC's category probe finds. One accept
// thread serves every listener; each connection runs on a thread of its own. A device keeps the
// last image it took whole; the control channel reads it back, and the device's search reply
// carries its new version from then on. README.md ("firmware") describes the device keys.

#include "EventLog.h"
#include "FirmwareDevice.h"
#include "Modules.h"
#include "SimModule.h"
#include "TcpListen.h"
#include "WakePipe.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <list>
#include <mutex>
#include <set>
#include <thread>

namespace sim {
namespace firmware {
namespace {

// Message types of the framed transfer, to the device and back.
constexpr std::uint16_t kData = 0, kCommit = 1, kAbort = 2, kLogin = 4, kQuery = 5, kImageCheck = 6;
// Reply types share numbers with request types: a commit (1) is answered with type 1 and an image
// check (6) with type 6. Type 3 refuses queries, bad blocks, failed commits and unknown types.
constexpr std::uint16_t kCommitAnswer = 1, kAcknowledged = 2, kRefused = 3, kLoginRequired = 4,
                        kReady = 5, kImageEcho = 6;

// Used as the wait for the first byte of every framed header, the QS header and each QS block, so
// a sender may pause this long between steps.
constexpr int kIdleMs = 120000;    // a connection that sends nothing this long is closed
// Exact applies this to each later recv, not to the whole read, so a slow sender that keeps
// sending within 2 s is never cut off.
constexpr int kHeaderMs = 2000;    // the rest of a header or block, once its first byte came
// Only the text (Normal) sender's commit waits for this tail; after the first chunk the wait drops
// to 50 ms per chunk.
constexpr int kCommitTailMs = 300; // the range list after the commit's first 8 bytes
// The QS image comes in blocks of this size, each acknowledged with "a"; the last is the
// remainder, e.g. size 1300 gives 512, 512 and 276.
constexpr std::size_t kQsBlock = 512;

// The fixed texts of the QS credential header.
constexpr std::string_view kQsUser = "vlpm8190";
// Header bytes 0..7, 8..15 and 16..31 must equal these three texts exactly. The fixed-length views
// compare every byte, so no terminator is looked for.
constexpr std::string_view kQsPassword = "vtkrmq38";
constexpr std::string_view kQsModel = "hnezwdtbl 379539";

// A blocking view of an accepted connection that gives up when the simulator stops.
class Connection {
public:
    // The connection does not own the descriptor: Serve closes it. `stop` is the server's flag, so
    // every wait or pause ends soon after Stop sets it.
    Connection(int fd, const std::atomic<bool>& stop) : fd_(fd), stop_(stop) {}

    // Waits until readable: 1 readable (or closed), 0 timed out, -1 stopping or failed.
    int Wait(int ms) {
        // The deadline is fixed once, so repeated 200 ms polls and EINTR retries never stretch the
        // total wait beyond `ms`.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (stop_) {
                return -1;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  until - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) {
                return 0;
            }
            pollfd p{fd_, POLLIN, 0};
            // Each poll is capped at 200 ms, so the stop flag is rechecked at least five times a
            // second even during a long idle wait.
            const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 200)));
            // A hang-up or error also gives n > 0, so "readable" includes a closed peer; the
            // following recv reports it as 0 or -1.
            if (n > 0) {
                return 1;
            }
            // An interrupted poll simply loops; the remaining time is recomputed from the fixed
            // deadline.
            if (n < 0 && errno != EINTR) {
                return -1;
            }
        }
    }

    // Up to `n` bytes within `ms`: the count, 0 when the peer closed, -1 on time-out or error.
    long Some(std::uint8_t* p, std::size_t n, int ms) {
        // Time-out, stop and poll failure all become -1 here, so callers only see 0 for an orderly
        // close by the peer.
        if (Wait(ms) != 1) {
            return -1;
        }
        // recv may return fewer than `n` bytes; Exact loops to gather the rest.
        const ssize_t got = ::recv(fd_, p, n, 0);
        return got < 0 ? -1 : static_cast<long>(got);
    }

    // Exactly `n` bytes: the first within `firstMs`, the rest within kHeaderMs each. `got` tells
    // how many came (0 and a false return: closed or silent before the first byte).
    bool Exact(std::uint8_t* p, std::size_t n, int firstMs, std::size_t* got = nullptr) {
        // For example, an 8-byte header of which 3 bytes arrive before the peer closes leaves
        // `got` at 3 and returns false. The callers use that count to tell a probe from a cut
        // header.
        std::size_t have = 0;
        while (have < n) {
            // Only the very first byte gets `firstMs`; once any byte has come, each further recv
            // must succeed within kHeaderMs.
            const long r = Some(p + have, n - have, have == 0 ? firstMs : kHeaderMs);
            if (r <= 0) {
                break;
            }
            have += static_cast<std::size_t>(r);
        }
        if (got != nullptr) {
            *got = have;
        }
        return have == n;
    }

    // Loops because send may take part of the buffer. A zero or negative return ends it with
    // false, and the bytes already sent stay sent.
    bool Send(const Bytes& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // MSG_NOSIGNAL makes writing to a closed peer fail with EPIPE instead of raising
            // SIGPIPE in the process.
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool Send(std::string_view text) { return Send(Bytes(text.begin(), text.end())); }

    // Sleeps `ms`, or less when the simulator stops; false then.
    bool Pause(unsigned ms) {
        // It never reads the socket, so anything the peer sends meanwhile waits in the receive
        // buffer for the next read.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            if (stop_) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // A stop that lands just as the time runs out still reports false, so callers abandon the
        // connection.
        return !stop_;
    }

    // Closing with a reset rather than an orderly end.
    void ArmReset() {
        // SO_LINGER with a zero timeout makes the later close in Serve send a reset instead of a
        // normal FIN.
        const linger hard{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }

private:
    int fd_;
    const std::atomic<bool>& stop_;
};

// Frame layout: type (LE16) at 0, address (LE32) at 2, length (LE16) at 6, then the payload.
// Length is passed separately, so refusals and acknowledgements can echo a block's length without
// carrying its bytes.
Bytes Reply(std::uint16_t type, std::uint32_t address, std::uint16_t length,
            const Bytes& payload = {}) {
    Bytes out(8 + payload.size());
    Store<2, Order::Little>(out.data(), type);
    StoreLe32(out.data() + 2, address);
    Store<2, Order::Little>(out.data() + 6, length);
    std::copy(payload.begin(), payload.end(), out.begin() + 8);
    return out;
}

// A reply with a NUL-terminated text (length = the text with its NUL; none for no text).
Bytes TextReply(std::uint16_t type, std::string_view text) {
    // An empty text sends length 0 and no NUL at all, not a lone terminator.
    if (text.empty()) {
        return Reply(type, 0, 0);
    }
    Bytes payload(text.begin(), text.end());
    payload.push_back(0);
    // E.g. "Model X" becomes 8 payload bytes: 7 characters plus the NUL.
    return Reply(type, 0, static_cast<std::uint16_t>(payload.size()), payload);
}

// Settings may be changed by firmware-fault while connections run. Records and their image fields
// are read and written under the server's mutex_.
struct DeviceRecord {
    DeviceSettings settings;
    std::optional<Bytes> image;
    std::string imageFrom; // the transfer that brought it
    unsigned downloads = 0;
    // Holds the phrase from the last Ended or Store call, e.g. "commit refused" or "stored", which
    // firmware-state reports.
    std::string last = "none"; // how the last transfer ended
};

class FirmwareServer final : public Module {
public:
    std::string_view Name() const override { return "firmware"; }
    void AddOptions(CLI::App& app) override {
        app.add_flag("--no-firmware", disabled_,
                     "Do not serve the firmware ports (nor the category probe on them)");
    }
    // Replaces every record, so images, download counts and states from an earlier load are
    // dropped.
    bool Load(const nlohmann::json& fleet, std::string& error) override {
        std::vector<DeviceSettings> settings;
        if (!LoadDevices(fleet, settings, error)) {
            return false;
        }
        devices_.clear();
        for (DeviceSettings& s : settings) {
            // Each record starts with no image, no downloads and state "none".
            devices_.push_back({std::move(s), std::nullopt, "", 0, "none"});
        }
        return true;
    }
    bool Active() const override { return !disabled_ && !devices_.empty(); }
    bool Start(Context& context, std::string& error) override;
    void Stop() override;
    bool Command(const std::vector<std::string>& words, std::string& reply) override;

private:
    // Maps one listening socket to the index of the first device that claimed its address and
    // port.
    struct Listener {
        int fd;
        std::size_t device;
    };

    void AcceptLoop();
    void Serve(int fd, std::size_t device);
    void ServeFramed(Connection& c, std::size_t device, const std::string& name);
    void ServeQs(Connection& c, std::size_t device, const std::string& name);
    // Keeps the image, counts the download and moves the version the device reports on.
    void Store(std::size_t device, Bytes image, bool kernel);
    void Ended(std::size_t device, std::string how);
    void Log(nlohmann::json event) {
        event["module"] = "firmware";
        log_->Write(std::move(event));
    }
    std::vector<std::size_t> Select(const std::string& which);

    bool disabled_ = false;
    EventLog* log_ = nullptr;
    // Called by Store with "ap", "kernel" and "silent" commands; each reply string is put into the
    // stored event.
    std::function<std::string(const std::string&)> control_;
    // Every Connection holds a reference to this flag; once Stop sets it, waits end within 200 ms
    // and pauses within 20 ms.
    std::atomic<bool> stop_{false};
    StoppableThread worker_;
    std::vector<Listener> listeners_;

    std::mutex mutex_; // guards devices_
    std::vector<DeviceRecord> devices_;

    // `done` is shared by the worker's lambda and this entry. It is set after Serve has closed the
    // descriptor, so the accept loop can join the thread and Stop can skip its shutdown.
    struct Worker {
        std::thread thread;
        int fd;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex workersMutex_;
    std::list<Worker> workers_;
};

// Listeners are opened before the accept thread starts, so AcceptLoop reads listeners_ without a
// lock.
bool FirmwareServer::Start(Context& context, std::string& error) {
    log_ = &context.log;
    control_ = context.control;
    // One listener per device: room for big fleets.
    rlimit files{};
    // Raises the soft descriptor limit to the hard limit; if either call fails, the current limit
    // is kept silently.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    // One receiver per address and port: of devices sharing an address the first one serves.
    std::set<std::pair<Ipv4, std::uint16_t>> taken;
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        const DeviceSettings& d = devices_[i].settings;
        // A second device on the same address and port gets no listener and never sees a
        // connection, though its record stays selectable by commands.
        if (d.port == 0 || !taken.insert({d.ip, d.port}).second) {
            continue;
        }
        // On failure Stop closes the listeners opened so far and Start returns false with `error`
        // as OpenTcpListener filled it.
        const int fd = OpenTcpListener("firmware", d.ip, d.port, 16, false, error);
        if (fd < 0) {
            Stop();
            return false;
        }
        listeners_.push_back({fd, i});
    }
    std::printf("firmware: %zu receivers\n", listeners_.size());
    std::fflush(stdout);
    return worker_.Start("firmware", error, [this] { AcceptLoop(); });
}

// Order matters: stop_ first so running connections leave their waits; then the accept thread so
// no new worker is added; then unfinished sockets are shut down to wake any blocked recv or send
// before each join.
void FirmwareServer::Stop() {
    stop_ = true;
    worker_.Stop();
    std::lock_guard lock(workersMutex_);
    for (Worker& w : workers_) {
        // Finished workers have already closed their descriptor, which may now be reused, so only
        // running ones are shut down.
        if (!*w.done) {
            ::shutdown(w.fd, SHUT_RDWR);
        }
        w.thread.join();
    }
    workers_.clear();
    // Listeners are closed only after the accept thread is gone, so it never polls a closed
    // descriptor.
    for (const Listener& l : listeners_) {
        ::close(l.fd);
    }
    listeners_.clear();
}

// The poll set is rebuilt each round: entry 0 is the wake descriptor, and entry i is
// listeners_[i-1].
void FirmwareServer::AcceptLoop() {
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        fds.push_back({worker_.WakeFd(), POLLIN, 0});
        for (const Listener& l : listeners_) {
            fds.push_back({l.fd, POLLIN, 0});
        }
        // The 500 ms time-out lets finished workers be reaped even when no connection arrives.
        if (::poll(fds.data(), fds.size(), 500) < 0 && errno != EINTR) {
            return;
        }
        if (fds[0].revents != 0 || stop_) {
            return;
        }
        // Finished workers are joined and dropped before new ones are added, so the list holds
        // only live or just-finished threads.
        std::lock_guard lock(workersMutex_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            if (*it->done) {
                it->thread.join();
                it = workers_.erase(it);
            } else {
                ++it;
            }
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if ((fds[i].revents & POLLIN) == 0) {
                continue;
            }
            // A failed accept, e.g. a peer that reset before it was taken, is skipped and the
            // other listeners are still served.
            const int fd = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            // TCP_NODELAY keeps the small 8-byte replies and one-byte "a" acknowledgements from
            // being held back by Nagle's algorithm.
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            const std::size_t device = listeners_[i - 1].device;
            auto done = std::make_shared<std::atomic<bool>>(false);
            // The thread marks itself done only after Serve returns, which is after the socket is
            // closed.
            workers_.push_back({std::thread([this, fd, device, done] {
                                    Serve(fd, device);
                                    *done = true;
                                }),
                                fd, done});
        }
    }
}

// `name` is the local address the peer connected to, i.e. the device's own address, and it labels
// every event of this connection.
void FirmwareServer::Serve(int fd, std::size_t device) {
    sockaddr_in local{}, peer{};
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    length = sizeof peer;
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length);
    const std::string name = FormatIpv4(local.sin_addr.s_addr);
    Transfer transfer;
    {
        // Settings can change under Command, so the transfer is read under mutex_.
        std::lock_guard lock(mutex_);
        transfer = devices_[device].settings.transfer;
    }
    Log({{"event", "firmware-connect"},
         {"device", name},
         {"port", ntohs(local.sin_port)},
         {"transfer", TransferName(transfer)},
         {"from", FormatIpv4(peer.sin_addr.s_addr) + ":" + std::to_string(ntohs(peer.sin_port))}});
    Connection c(fd, stop_);
    // Normal and ZetaNormal use the framed protocol; the three QS transfers use the raw
    // header-and-blocks one.
    if (transfer == Transfer::Normal || transfer == Transfer::ZetaNormal) {
        ServeFramed(c, device, name);
    } else {
        ServeQs(c, device, name);
    }
    ::close(fd);
}

void FirmwareServer::Ended(std::size_t device, std::string how) {
    std::lock_guard lock(mutex_);
    devices_[device].last = std::move(how);
}

// The digest is computed before locking. The record is updated under the lock, and the control
// commands are sent after it is released.
void FirmwareServer::Store(std::size_t device, Bytes image, bool kernel) {
    std::string command;
    std::string version;
    std::string silence;
    const std::size_t size = image.size();
    const std::string digest = Sha256Hex(image);
    {
        std::lock_guard lock(mutex_);
        DeviceRecord& r = devices_[device];
        DeviceSettings& d = r.settings;
        r.image = std::move(image);
        r.imageFrom = TransferName(d.transfer);
        ++r.downloads;
        r.last = "stored";
        // The silence command is only built here; it is sent after the version command, outside
        // the lock.
        if (d.faults.silentAfterDownload) {
            silence = "silent " + FormatMac(d.mac) + " on";
        }
        if (kernel) {
            // The kernel minor version wraps within a byte: 255 becomes 0. E.g. major 2, minor 7
            // reports "V2.8" and sends "kernel MAC 2 8".
            d.kernelMinor = static_cast<std::uint8_t>(d.kernelMinor + 1);
            version = "V" + std::to_string(d.kernelMajor) + "." + std::to_string(d.kernelMinor);
            command = "kernel " + FormatMac(d.mac) + " " + std::to_string(d.kernelMajor) + " " +
                      std::to_string(d.kernelMinor);
        } else {
            // An explicit versionAfter is reused on every download; otherwise the version counts
            // up, e.g. "ver1.45" → "ver1.46".
            d.apInfo = d.versionAfter.empty() ? NextVersion(d.apInfo) : d.versionAfter;
            version = d.apInfo;
            command = "ap " + FormatMac(d.mac) + " " + d.apInfo;
        }
    }
    nlohmann::json event = {{"event", "firmware-stored"},
                            {"device", FormatIpv4(devices_[device].settings.ip)},
                            {"size", size},
                            {"sha256", digest},
                            {kernel ? "kernel" : "apInfo", version}};
    // Without a control callback the version and silence changes stay local to this record and the
    // event has no reply fields.
    if (control_) {
        event["versionReply"] = control_(command);
        if (!silence.empty()) {
            event["silenced"] = control_(silence);
        }
    }
    Log(std::move(event));
}

// The tail is searched as text for each accepted magic, at any offset, e.g. "ZETA" anywhere among
// the 16 bytes.
bool HasMagic(const Bytes& tail, const std::vector<std::string>& magic) {
    const std::string text(tail.begin(), tail.end());
    for (const std::string& m : magic) {
        if (text.find(m) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Works on a snapshot of the settings taken at connect time, so a fault switched during a
// connection takes effect on the next one.
void FirmwareServer::ServeFramed(Connection& c, std::size_t device, const std::string& name) {
    DeviceSettings d;
    {
        std::lock_guard lock(mutex_);
        d = devices_[device].settings;
    }
    // Normal (text) blocks carry a 2-byte checksum and segment:offset addresses; ZetaNormal blocks
    // carry neither and use linear addresses.
    const bool text = d.transfer == Transfer::Normal;
    bool ready = false;    // the query was answered ready, or a log-in was accepted
    bool loggedIn = false; // a log-in was accepted
    bool first = true;
    unsigned blocksSeen = 0;
    BlockMap blocks;
    for (;;) {
        std::uint8_t h[8];
        std::size_t got = 0;
        // Each header waits up to kIdleMs for its first byte; a connection that closes before
        // sending anything is logged as a probe.
        if (!c.Exact(h, sizeof h, kIdleMs, &got)) {
            if (first && got == 0) {
                Log({{"event", "probe"}, {"device", name}, {"port", d.port}});
            } else if (!blocks.empty()) {
                Ended(device, "closed");
            }
            return;
        }
        first = false;
        // All three header fields are little-endian, matching Reply's layout.
        const std::uint16_t type = LoadLe16(h);
        const std::uint32_t address = LoadLe32(h + 2);
        const std::uint16_t length = LoadLe16(h + 6);
        Log({{"event", "firmware-frame"},
             {"device", name},
             {"type", type},
             {"address", address},
             {"length", length}});
        switch (type) {
        case kQuery:
            if (d.faults.closeAfterHeader) {
                Ended(device, "closed after the query");
                return;
            }
            if (d.faults.silentAfterHeader) {
                c.Pause(d.faults.silentMs);
                Ended(device, "silent after the query");
                return;
            }
            if (d.faults.refuseImage) {
                c.Send(Reply(kRefused, 0, 0));
            } else if (d.loginRequired && !loggedIn) {
                c.Send(Reply(kLoginRequired, 0, 0));
            } else {
                ready = true;
                c.Send(Reply(kReady, 0, 0));
            }
            break;
        // The payload is "user password", optionally NUL-terminated, e.g. "admin secret\0": the
        // user must be "admin" and the rest must equal the configured password.
        case kLogin: {
            Bytes data(length);
            if (!c.Exact(data.data(), data.size(), kHeaderMs)) {
                return;
            }
            // Without a NUL the whole payload is the credential text.
            const auto nul = std::find(data.begin(), data.end(), std::uint8_t{0});
            const std::string credentials(data.begin(), nul);
            const std::size_t blank = credentials.find(' ');
            const bool accepted = !d.faults.refuseLogin && blank != std::string::npos &&
                                  credentials.substr(0, blank) == "admin" &&
                                  credentials.substr(blank + 1) == d.password;
            // With no blank, substr(0, npos) logs the whole text as the user.
            Log({{"event", "firmware-login"},
                 {"device", name},
                 {"user", credentials.substr(0, blank)},
                 {"accepted", accepted}});
            if (accepted) {
                ready = loggedIn = true;
                // Acceptance and refusal both use type 5 (ready); only the text differs.
                c.Send(TextReply(kReady, d.loginNamesModel ? "Model " + d.model : ""));
            } else {
                c.Send(TextReply(kReady, "User name or password incorrect"));
            }
            break;
        }
        case kData: {
            // Text blocks are followed by a little-endian 16-bit sum of their data bytes, e.g. 01
            // 02 03 gives 6.
            Bytes data(length + (text ? 2u : 0u));
            if (!c.Exact(data.data(), data.size(), kHeaderMs)) {
                Ended(device, "block cut short");
                return;
            }
            // Every complete block counts, including ones refused below, so the reset hits on the
            // second block received.
            if (++blocksSeen == 2 && d.faults.resetMidTransfer) {
                c.ArmReset();
                Ended(device, "reset mid-transfer");
                return;
            }
            // Blocks arriving before the device is ready are refused and not kept.
            bool good = ready;
            if (text && good) {
                const std::uint16_t sum = LoadLe16(data.data() + length);
                good = sum == Checksum(data.data(), length);
                if (!good) {
                    Log({{"event", "firmware-checksum"}, {"device", name}, {"address", address}});
                }
            }
            if (!good) {
                c.Send(Reply(kRefused, address, length));
                break;
            }
            data.resize(length);
            // Text addresses are converted, e.g. 0x10000020 → 0x1000 × 16 + 0x20 = 0x10020. A
            // later block at the same key replaces the earlier one.
            blocks[text ? Linear(address) : address] = std::move(data);
            // The slow-blocks fault delays only the acknowledgement; the block is already stored.
            if (d.faults.slowBlocks && !c.Pause(d.faults.slowMs)) {
                return;
            }
            c.Send(Reply(kAcknowledged, address, length));
            break;
        }
        case kImageCheck: {
            // The echo returns the same bytes when a magic is found; refusal is shown by inverting
            // each byte, e.g. 0x5A → 0xA5.
            Bytes tail(length);
            if (!c.Exact(tail.data(), tail.size(), kHeaderMs)) {
                return;
            }
            Bytes echo = tail;
            const bool accepted = !d.faults.wrongMagic && HasMagic(tail, d.magic);
            if (!accepted) {
                for (std::uint8_t& b : echo) {
                    b = static_cast<std::uint8_t>(~b);
                }
            }
            Log({{"event", "firmware-image-check"}, {"device", name}, {"accepted", accepted}});
            c.Send(Reply(kImageEcho, address, length, echo));
            break;
        }
        case kCommit: {
            // The range list has no address or length field: what follows the first 8 bytes
            // (right away) is the rest of it. The short form is those 8 bytes alone.
            Bytes list(h + 2, h + 8);
            // Only the text sender's commit is followed by a range list. Reading stops at the
            // first gap longer than the current wait, or at a close.
            if (text) {
                std::uint8_t more[1024];
                int wait = kCommitTailMs;
                long n = 0;
                while ((n = c.Some(more, sizeof more, wait)) > 0) {
                    list.insert(list.end(), more, more + n);
                    wait = 50;
                }
            }
            std::optional<Bytes> image;
            // The 6 header bytes after the type plus any tail form the list of (start, length)
            // pairs. E.g. 10 more bytes make 16, i.e. two entries; a size not a multiple of 8
            // leaves no image.
            if (list.size() > 6) {
                std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
                for (std::size_t at = 0; at + 8 <= list.size(); at += 8) {
                    entries.emplace_back(LoadLe32(&list[at]), LoadLe32(&list[at + 4]));
                }
                if (list.size() % 8 == 0) {
                    image = AssembleRanges(blocks, entries);
                }
            } else if (!text) {
                image = AssembleWhole(blocks, address);
            } else if (!blocks.empty()) {
                // A short commit from a text sender: the image from its lowest block on.
                image = AssembleRanges(blocks, {{blocks.begin()->first, address}}, false);
            }
            // Blocks are dropped whatever the outcome, so after a refused or aborted commit every
            // block must be sent again.
            blocks.clear();
            Log({{"event", "firmware-commit"},
                 {"device", name},
                 {"form", list.size() > 6 ? "ranges" : "short"},
                 {"whole", image.has_value()}});
            // Not being ready outranks the abort fault: an unready sender is refused even when
            // commitAbort is on.
            if (!ready || !image) {
                Ended(device, "commit refused");
                c.Send(Reply(kRefused, 0, 0));
            } else if (d.faults.commitAbort) {
                Ended(device, "commit aborted");
                c.Send(TextReply(kCommitAnswer, "Abort"));
            } else {
                Store(device, std::move(*image), false);
                c.Send(TextReply(kCommitAnswer, "OK"));
            }
            break;
        }
        // An abort gets no reply; the connection just waits for the next header.
        case kAbort:
            blocks.clear();
            Ended(device, "aborted");
            break;
        default:
            // An unknown type is refused with its own address and length echoed back.
            c.Send(Reply(kRefused, address, length));
            break;
        }
    }
}

void FirmwareServer::ServeQs(Connection& c, std::size_t device, const std::string& name) {
    DeviceSettings d;
    {
        std::lock_guard lock(mutex_);
        d = devices_[device].settings;
    }
    std::uint32_t size = 0;
    bool kernel = false;
    // The original QS header is a single read of 1 to 4 size bytes, least significant first, e.g.
    // 00 10 → 4096.
    if (d.transfer == Transfer::QsOriginal) {
        // The size alone, 1 to 4 bytes, least significant first.
        std::uint8_t header[64];
        const long n = c.Some(header, sizeof header, kIdleMs);
        if (n <= 0) {
            Log({{"event", "probe"}, {"device", name}, {"port", d.port}});
            return;
        }
        // More than 4 bytes in that first read cannot be a size, so the header is refused.
        if (n > 4) {
            Log({{"event", "firmware-bad-header"}, {"device", name}, {"length", n}});
            Ended(device, "bad header");
            return;
        }
        for (long i = n - 1; i >= 0; --i) {
            size = size << 8 | header[i];
        }
    } else {
        const bool special = d.transfer == Transfer::QsSpecial;
        std::uint8_t header[40] = {};
        // Normal headers hold three texts and a 4-byte little-endian size in 36 bytes; special
        // headers add a kind byte at 36 and a zero at 37.
        const std::size_t want = special ? 40 : 36;
        std::size_t got = 0;
        if (!c.Exact(header, want, kIdleMs, &got)) {
            if (got == 0) {
                Log({{"event", "probe"}, {"device", name}, {"port", d.port}});
            } else {
                Log({{"event", "firmware-bad-header"}, {"device", name}, {"length", got}});
                Ended(device, "bad header");
            }
            return;
        }
        auto field = [&](std::size_t at, std::size_t n) {
            return std::string_view(reinterpret_cast<const char*>(header) + at, n);
        };
        // For normal headers byte 36 stays 0 from the initializer; it is only checked when
        // `special` is true.
        const char kind = static_cast<char>(header[36]);
        if (field(0, 8) != kQsUser || field(8, 8) != kQsPassword || field(16, 16) != kQsModel ||
            (special && ((kind != 'l' && kind != 'r') || header[37] != 0))) {
            Log({{"event", "firmware-bad-header"},
                 {"device", name},
                 {"hex", EventLog::Hex(header, want)}});
            Ended(device, "bad header");
            return;
        }
        size = LoadLe32(header + 32);
        // Kind 'l' marks a kernel image, which Store records as a kernel version; 'r' marks an AP
        // image.
        kernel = special && kind == 'l';
    }
    Log({{"event", "firmware-header"}, {"device", name}, {"size", size}, {"kernel", kernel}});
    if (d.faults.closeAfterHeader) {
        Ended(device, "closed after the header");
        return;
    }
    if (d.faults.silentAfterHeader) {
        c.Pause(d.faults.silentMs);
        Ended(device, "silent after the header");
        return;
    }
    // Sizes from 1 byte to 64 MiB are taken; the check comes after the header faults, so those
    // faults fire even for a bad size.
    if (size == 0 || size > (64u << 20)) {
        Ended(device, "size refused");
        return;
    }
    // The original receiver erases its flash before it takes the first block.
    if (d.transfer == Transfer::QsOriginal && !c.Pause(d.eraseMs)) {
        return;
    }
    // The first "a" invites the first block; one more follows each block.
    if (!c.Send("a")) {
        return;
    }
    Bytes image(size);
    unsigned block = 0;
    for (std::size_t at = 0; at < size; at += kQsBlock) {
        const std::size_t n = std::min<std::size_t>(kQsBlock, size - at);
        if (!c.Exact(image.data() + at, n, kIdleMs)) {
            Ended(device, "closed mid-transfer");
            return;
        }
        if (++block == 2 && d.faults.resetMidTransfer) {
            c.ArmReset();
            Ended(device, "reset mid-transfer");
            return;
        }
        // The original receiver is done with its last block: the image is kept before the
        // sender hears so.
        if (d.transfer == Transfer::QsOriginal && at + n == size) {
            Store(device, image, kernel);
        }
        if (d.faults.slowBlocks && !c.Pause(d.faults.slowMs)) {
            return;
        }
        if (!c.Send("a")) {
            Ended(device, "closed mid-transfer");
            return;
        }
    }
    // The original receiver sends no completion texts; its image is already stored.
    if (d.transfer == Transfer::QsOriginal) {
        return;
    }
    // The flash is erased ("S001"), then written ("S002").
    if (!c.Pause(d.eraseMs) || !c.Send("S001") || !c.Pause(d.writeMs)) {
        Ended(device, "closed before completion");
        return;
    }
    Store(device, std::move(image), kernel);
    c.Send("S002");
}

// "#N" picks device N by index; "all" picks every device; otherwise an address or MAC picks every
// device that has it, which may be several.
std::vector<std::size_t> FirmwareServer::Select(const std::string& which) {
    std::vector<std::size_t> chosen;
    if (which.size() > 1 && which[0] == '#') {
        char* end = nullptr;
        const unsigned long index = std::strtoul(which.c_str() + 1, &end, 10);
        // "#2x" or an index past the end selects nothing, so the command reports no match.
        if (*end == '\0' && index < devices_.size()) {
            chosen.push_back(index);
        }
        return chosen;
    }
    const auto ip = ParseIpv4(which);
    const auto mac = ParseMac(which);
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        const DeviceSettings& d = devices_[i].settings;
        if (which == "all" || (ip && d.ip == *ip) || (mac && d.mac == *mac)) {
            chosen.push_back(i);
        }
    }
    return chosen;
}

// Other commands return false, unhandled. The mutex is held for the whole command, including any
// file write.
bool FirmwareServer::Command(const std::vector<std::string>& words, std::string& reply) {
    const std::string& cmd = words[0];
    if (cmd != "firmware-fault" && cmd != "firmware-image" && cmd != "firmware-state") {
        return false;
    }
    if (words.size() < 2) {
        reply = "error: " + cmd + " needs a device (address, MAC, #index or all)";
        return true;
    }
    std::lock_guard lock(mutex_);
    const std::vector<std::size_t> chosen = Select(words[1]);
    if (chosen.empty()) {
        reply = "error: no device matches " + words[1];
        return true;
    }
    if (cmd == "firmware-fault") {
        // Exactly four words are needed. When there are fewer, `fault` stays null and the usage
        // reply is built without reading words[3].
        const FaultInfo* fault = words.size() == 4 ? FindFault(words[2]) : nullptr;
        if (fault == nullptr || (words[3] != "on" && words[3] != "off")) {
            std::string names;
            for (const FaultInfo& f : FaultList()) {
                names += (names.empty() ? "" : "|") + std::string(f.name);
            }
            reply = "error: usage: firmware-fault DEVICE|all " + names + " on|off";
            return true;
        }
        for (std::size_t i : chosen) {
            // The pointer-to-member sets the named switch in the stored settings; running
            // connections keep their snapshot.
            devices_[i].settings.faults.*fault->flag = words[3] == "on";
        }
        reply = "ok " + std::to_string(chosen.size()) + " devices";
        return true;
    }
    if (cmd == "firmware-state") {
        reply = "ok";
        for (std::size_t i : chosen) {
            const DeviceRecord& r = devices_[i];
            std::string last = r.last;
            // Spaces become dashes so each device stays space-separated key=value tokens, e.g.
            // "commit refused" → "commit-refused".
            std::replace(last.begin(), last.end(), ' ', '-');
            reply += " " + FormatIpv4(r.settings.ip) +
                     " transfer=" + std::string(TransferName(r.settings.transfer)) +
                     " port=" + std::to_string(r.settings.port) +
                     " downloads=" + std::to_string(r.downloads) + " last=" + last +
                     " size=" + std::to_string(r.image ? r.image->size() : 0);
        }
        return true;
    }
    // firmware-image DEVICE [PATH]: one device's last image, its size and digest, written to
    // PATH when given.
    if (chosen.size() != 1 || words.size() > 3) {
        // firmware-image needs a selection that resolves to exactly one device and at most one
        // path.
        reply = "error: usage: firmware-image DEVICE [PATH] (one device)";
        return true;
    }
    const DeviceRecord& r = devices_[chosen.front()];
    if (!r.image) {
        reply = "error: " + FormatIpv4(r.settings.ip) + " has taken no image";
        return true;
    }
    if (words.size() == 3) {
        // An existing file at the path is overwritten.
        std::ofstream out(words[2], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(r.image->data()),
                  static_cast<std::streamsize>(r.image->size()));
        // flush fails if the file could not be opened or written, so both cases give this reply.
        if (!out.flush()) {
            reply = "error: cannot write " + words[2];
            return true;
        }
    }
    reply = "ok size=" + std::to_string(r.image->size()) + " sha256=" + Sha256Hex(*r.image) +
            " from=" + r.imageFrom;
    return true;
}

} // namespace
} // namespace firmware

// Creates the firmware module; it serves nothing until Load and Start have run.
std::unique_ptr<Module> MakeFirmwareServer() {
    return std::make_unique<firmware::FirmwareServer>();
}

} // namespace sim
