// Simulated managed switches for the topology viewer. Each switch answers the discovery request
// (UDP 45955) with one reply to the requester's port 45954 that names the switch and, for every
// port with a neighbour, the port number, the neighbour's MAC and a port description. Switches
// come from the fleet document's "switches" array or are generated as rings, lines, stars and
// random meshes, with neighbours that never answer and long port descriptions on request. Locate
// frames (management frames, op 0x07) that reach UDP 55954 are logged.
//
// This is the simulator's own encoding of the exchange, written from the wire layout, and shares
// no code with the viewer.

#include "EventLog.h"
#include "Fleet.h"
#include "ManagementFrame.h"
#include "Modules.h"
#include "SimBytes.h"
#include "SimModule.h"
#include "UdpPort.h"
#include "WakePipe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace sim {
namespace {

// Every datagram in the exchange begins with the magic word and then a message type, both
// big-endian. kNameRoom is the fixed width of the name field, and kMaxText is the longest text
// that a one-byte length prefix can announce.
constexpr std::uint32_t kSwitchMagic = 0x23242249;
constexpr std::uint32_t kRequest = 0xA0000001;
constexpr std::uint32_t kReply = 0xA0000002;
constexpr std::size_t kNameRoom = 16;
constexpr std::size_t kMaxText = 255;

struct SwitchPort {
    std::uint8_t port = 0;
    Mac neighbour{};
    std::string description;
};

// silent and replyDelayMs are read when a request is scheduled. silent can be changed by the
// control thread under mutex_.
struct SimSwitch {
    std::string name;
    Ipv4 ip = 0;
    Mac mac{};
    bool silent = false;            // never answers
    std::uint32_t replyDelayMs = 0; // answers this long after the request
    std::vector<SwitchPort> ports;
};

// Builds the reply as magic, reply type, 8 zero bytes, the name in a 16-byte room, the address
// written with Be32 of its HostOrder value, and the switch MAC. Then comes one record per port:
// port byte, neighbour MAC, length byte and that many description bytes. There is no port count,
// so the records run to the end of the datagram. A switch with no ports sends just the header.
std::vector<std::uint8_t> EncodeReply(const SimSwitch& s) {
    std::vector<std::uint8_t> out;
    ByteWriter w(out);
    w.Be32(kSwitchMagic)
        .Be32(kReply)
        .Zeros(8)
        .Text(s.name, kNameRoom)
        .Be32(HostOrder(s.ip))
        .Raw(s.mac);
    for (const SwitchPort& p : s.ports) {
        // Longer texts are cut so that the length fits its byte. For example, a 300-byte
        // description is sent with length 255 and its first 255 bytes.
        const std::size_t length = std::min(p.description.size(), kMaxText);
        w.U8(p.port).Raw(p.neighbour).U8(static_cast<std::uint8_t>(length));
        w.Raw(std::string_view(p.description).substr(0, length));
    }
    return out;
}

// Gives a locally administered MAC: 02:53:57, then the group (0 for generated switches, 1 for
// silent neighbours), then the low 16 bits of index. An index of 65537 therefore gives the same
// MAC as index 1.
Mac MakeMac(std::uint8_t group, std::size_t index) {
    return Mac{0x02,
               0x53,
               0x57,
               group,
               static_cast<std::uint8_t>(index >> 8),
               static_cast<std::uint8_t>(index)};
}

// The generated fleet: topologies side by side, addresses counting up from a base.
class Generator {
public:
    Generator(Ipv4 base, std::uint32_t seed, bool longTexts)
        : next_(HostOrder(base)), random_(seed), longTexts_(longTexts) {}

    // Splits "kind:N" at the colon. For example, "mesh:12" gives kind mesh and n 12. A missing
    // colon or a non-numeric count leaves n at 0 and is rejected. stoul reads only the leading
    // digits, so "ring:5x" counts as 5.
    bool Add(const std::string& shape, std::vector<SimSwitch>& out, std::string& error) {
        const auto colon = shape.find(':');
        const std::string kind = shape.substr(0, colon);
        unsigned n = 0;
        if (colon != std::string::npos) {
            try {
                n = static_cast<unsigned>(std::stoul(shape.substr(colon + 1)));
            } catch (...) {
                n = 0;
            }
        }
        if (n == 0 || n > 4000 ||
            (kind != "ring" && kind != "line" && kind != "star" && kind != "mesh")) {
            error = "--switches wants ring:N, line:N, star:N or mesh:N (N 1..4000): " + shape;
            return false;
        }
        const std::size_t first = out.size();
        for (unsigned i = 0; i < n; ++i) {
            SimSwitch s;
            char name[kNameRoom + 1];
            // Numbers run per kind across shapes. With "ring:2" then "ring:3", the second ring is
            // named ring-03 to ring-05. snprintf cuts the name to 16 characters, which fits
            // kNameRoom.
            std::snprintf(name, sizeof name, "%s-%02u", kind.c_str(), ++counters_[kind]);
            s.name = name;
            s.ip = FromHostOrder(next_++);
            s.mac = MakeMac(0, ++made_);
            out.push_back(std::move(s));
        }
        // Indices are relative to first, so links only join switches of this shape. out does not
        // grow after this point, so the references returned by at stay valid.
        auto at = [&](unsigned i) -> SimSwitch& { return out[first + i]; };
        if (kind == "ring") {
            // Each ring switch gets a port to its next switch and then one to its previous switch.
            // With n 2, both ports of a switch name the same neighbour; with n 1, no links are
            // made.
            for (unsigned i = 0; i < n && n > 1; ++i) {
                Link(at(i), at((i + 1) % n));
                Link(at(i), at((i + n - 1) % n));
            }
        } else if (kind == "line") {
            // The two end switches of a line get one port each, and the inner ones get two.
            for (unsigned i = 0; i < n; ++i) {
                if (i + 1 < n) {
                    Link(at(i), at(i + 1));
                }
                if (i > 0) {
                    Link(at(i), at(i - 1));
                }
            }
        } else if (kind == "star") {
            // The hub at index 0 gets n-1 ports, and each leaf gets one port back to it.
            for (unsigned i = 1; i < n; ++i) {
                Link(at(0), at(i));
                Link(at(i), at(0));
            }
        } else {
            // A random tree keeps the mesh connected; a few extra links make loops.
            std::set<std::pair<unsigned, unsigned>> edges;
            // Each node i attaches to a random earlier node, so every node connects back to node
            // 0. Pairs are stored as (smaller, larger), so the set collapses a repeated extra edge
            // or one that equals a tree edge.
            for (unsigned i = 1; i < n; ++i) {
                edges.insert({static_cast<unsigned>(random_() % i), i});
            }
            // There are at most n/2 attempts. Self-pairs are skipped, and the set drops
            // duplicates, so fewer loops can result. The links are made in sorted edge order, in
            // both directions.
            for (unsigned extra = 0; extra < n / 2 && n > 2; ++extra) {
                unsigned a = static_cast<unsigned>(random_() % n);
                unsigned b = static_cast<unsigned>(random_() % n);
                if (a != b) {
                    edges.insert({std::min(a, b), std::max(a, b)});
                }
            }
            for (const auto& [a, b] : edges) {
                Link(at(a), at(b));
                Link(at(b), at(a));
            }
        }
        return true;
    }

    // K neighbours that never answer, spread evenly over the generated switches.
    void AddSilent(unsigned k, std::vector<SimSwitch>& out) {
        // Attachment points spread out evenly. With 10 switches and k 4, the silent neighbours
        // hang off switches 0, 2, 5 and 7. Link runs before push_back, because push_back may
        // reallocate out and invalidate the reference. Silent entries sit beyond replying, so they
        // never receive neighbours themselves; with k 0 the loop is skipped.
        const std::size_t replying = out.size();
        if (replying == 0) {
            return;
        }
        for (unsigned i = 0; i < k; ++i) {
            SimSwitch s;
            s.name = "silent";
            s.silent = true;
            s.mac = MakeMac(1, i + 1);
            Link(out[i * replying / k % replying], s);
            out.push_back(std::move(s));
        }
    }

private:
    // Port numbers are 1-based in link order and wrap past 255, since they are stored in one byte.
    // A description reads like "Port 1 to ring-02", and falls back to the formatted MAC when the
    // neighbour has no name.
    void Link(SimSwitch& from, const SimSwitch& to) {
        SwitchPort p;
        p.port = static_cast<std::uint8_t>(from.ports.size() + 1);
        p.neighbour = to.mac;
        p.description = "Port " + std::to_string(p.port) + " to " +
                        (to.name.empty() ? FormatMac(to.mac) : to.name);
        if (longTexts_) {
            // Fill to 255 bytes on odd ports, 200 on even ones.
            const std::size_t want = p.port % 2 == 1 ? kMaxText : 200;
            // The text is padded past the target and then cut exactly, so odd ports end at 255
            // bytes and even ports at 200.
            while (p.description.size() < want) {
                p.description += " link-description";
            }
            p.description.resize(want);
        }
        from.ports.push_back(std::move(p));
    }

    std::uint32_t next_;
    std::mt19937 random_;
    bool longTexts_;
    std::map<std::string, unsigned> counters_;
    std::size_t made_ = 0;
};

bool SwitchesFromJson(const nlohmann::json& doc, std::vector<SimSwitch>& out, std::string& error) {
    if (!doc.contains("switches")) {
        return true;
    }
    const nlohmann::json& list = doc["switches"];
    if (!list.is_array()) {
        error = "\"switches\" must be an array";
        return false;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        const nlohmann::json& j = list[i];
        const std::string where = "switches[" + std::to_string(i) + "]";
        if (!j.is_object()) {
            error = where + " must be an object";
            return false;
        }
        SimSwitch s;
        s.name = j.value("name", "");
        s.silent = j.value("silent", false);
        s.replyDelayMs = j.value("replyDelayMs", 0u);
        const auto mac = ParseMac(j.value("macAddress", ""));
        if (!mac) {
            error = where + ": macAddress missing or malformed";
            return false;
        }
        s.mac = *mac;
        const std::string ipText = j.value("ipAddress", "0.0.0.0");
        const auto ip = ParseIpv4(ipText);
        if (!ip) {
            error = where + ": ipAddress malformed: " + ipText;
            return false;
        }
        s.ip = *ip;
        if (s.name.size() > kNameRoom) {
            error = where + ": name longer than 16 characters";
            return false;
        }
        std::uint8_t nextPort = 1;
        for (const nlohmann::json& p : j.value("ports", nlohmann::json::array())) {
            SwitchPort port;
            port.port = static_cast<std::uint8_t>(p.value("port", static_cast<unsigned>(nextPort)));
            nextPort = static_cast<std::uint8_t>(port.port + 1);
            const auto neighbour = ParseMac(p.value("neighbour", ""));
            if (!neighbour) {
                error = where + ": a port's neighbour MAC is missing or malformed";
                return false;
            }
            port.neighbour = *neighbour;
            port.description = p.value("description", "");
            if (port.description.size() > kMaxText) {
                error = where + ": a port description is longer than 255 bytes";
                return false;
            }
            s.ports.push_back(std::move(port));
        }
        out.push_back(std::move(s));
    }
    return true;
}

// Returns a whole document holding only "switches", with the same keys that SwitchesFromJson
// reads. A dump can therefore be given back as a fleet.
nlohmann::json SwitchesToJson(const std::vector<SimSwitch>& switches) {
    nlohmann::json list = nlohmann::json::array();
    for (const SimSwitch& s : switches) {
        nlohmann::json ports = nlohmann::json::array();
        for (const SwitchPort& p : s.ports) {
            ports.push_back({{"port", p.port},
                             {"neighbour", FormatMac(p.neighbour)},
                             {"description", p.description}});
        }
        list.push_back({{"name", s.name},
                        {"ipAddress", FormatIpv4(s.ip)},
                        {"macAddress", FormatMac(s.mac)},
                        {"silent", s.silent},
                        {"replyDelayMs", s.replyDelayMs},
                        {"ports", ports}});
    }
    return {{"switches", list}};
}

class SwitchFleet final : public Module {
public:
    std::string_view Name() const override { return "switches"; }

    void AddOptions(CLI::App& app) override {
        app.add_option("--switches", shapes_,
                       "Generate switches: ring:N, line:N, star:N or mesh:N (repeatable)");
        app.add_option("--switch-seed", seed_, "Seed of the generated meshes")
            ->capture_default_str();
        app.add_option("--silent-neighbours", silentCount_,
                       "Add K neighbours that never answer to the generated switches");
        app.add_flag("--long-descriptions", longTexts_,
                     "Generated port descriptions of 200 and 255 bytes");
        app.add_option("--switch-base", baseText_, "First address of the generated switches")
            ->capture_default_str();
        app.add_option("--switch-bind", bindText_, "Address the switches listen on")
            ->capture_default_str();
        app.add_option("--switch-port", port_, "UDP port the switches listen on (0 = any)")
            ->capture_default_str();
        app.add_option("--switch-reply-port", replyPort_,
                       "UDP port the replies go to (0 = the request's source port)")
            ->capture_default_str();
        app.add_option("--switch-gap-us", gapMicroseconds_,
                       "Pause between two switches' replies to one request")
            ->capture_default_str();
        app.add_option("--locate-port", locatePort_,
                       "UDP port on which locate frames are logged (0 = none)")
            ->capture_default_str();
        app.add_option("--dump-switches", dumpPath_, "Write the switches as served (JSON)");
    }

    // Switches from the document come first and generated ones follow. The base and bind addresses
    // are checked even when no shape is given. A fresh Generator per Load means the same seed and
    // options rebuild the same meshes and addresses.
    bool Load(const nlohmann::json& fleet, std::string& error) override {
        switches_.clear();
        if (!SwitchesFromJson(fleet, switches_, error)) {
            return false;
        }
        const auto base = ParseIpv4(baseText_);
        const auto bind = ParseIpv4(bindText_);
        if (!base || !bind) {
            error = "--switch-base and --switch-bind must be IPv4 addresses";
            return false;
        }
        bindAddress_ = *bind;
        Generator generator(*base, seed_, longTexts_);
        std::vector<SimSwitch> generated;
        for (const std::string& shape : shapes_) {
            if (!generator.Add(shape, generated, error)) {
                return false;
            }
        }
        generator.AddSilent(silentCount_, generated);
        switches_.insert(switches_.end(), generated.begin(), generated.end());
        // The device responder owns the management port when the fleet has devices; it logs every
        // datagram there, locate frames included.
        const bool devices =
            fleet.contains("devices") && fleet["devices"].is_array() && !fleet["devices"].empty();
        // Locate frames are logged here only when the fleet has no devices, which keeps the
        // management port free for this module's socket.
        logLocates_ = locatePort_ != 0 && !devices;
        if (!dumpPath_.empty()) {
            std::ofstream out(dumpPath_, std::ios::trunc);
            out << SwitchesToJson(switches_).dump(2) << "\n";
            if (!out) {
                error = "cannot write " + dumpPath_;
                return false;
            }
        }
        return true;
    }

    // A fleet made only of silent switches still counts as active; it is started but never
    // answers.
    bool Active() const override { return !switches_.empty(); }

    // The request socket is opened with broadcast enabled. A configured port of 0 binds any free
    // port, and LocalPort reports the one chosen.
    bool Start(Context& context, std::string& error) override {
        log_ = &context.log;
        if (!OpenSocket(request_, port_, true, error)) {
            return false;
        }
        if (logLocates_ && !OpenSocket(locate_, locatePort_, false, error)) {
            return false;
        }
        std::size_t replying = 0;
        for (const SimSwitch& s : switches_) {
            replying += s.silent ? 0 : 1;
        }
        std::printf(
            "switches: %zu switches (%zu answering) on udp %s:%u%s\n", switches_.size(), replying,
            FormatIpv4(bindAddress_).c_str(), LocalPort(request_),
            logLocates_
                ? (", locate frames logged on udp " + std::to_string(LocalPort(locate_))).c_str()
                : "");
        std::fflush(stdout);
        // The worker starts only after the sockets are open, because Run polls them from its first
        // iteration.
        return worker_.Start("switches", error, [this] { Run(); });
    }

    void Stop() override {
        worker_.Stop();
        CloseFd(request_);
        CloseFd(locate_);
    }

    bool Command(const std::vector<std::string>& words, std::string& reply) override {
        // "switch-silent MAC on|off": a switch stops or starts answering.
        if (words.empty() || words[0] != "switch-silent") {
            return false;
        }
        // mac is nullopt unless there are exactly three words, so the || below returns before
        // words[2] can be read out of range. The method returns false only for commands it does
        // not own, which leaves them to other modules.
        const auto mac = words.size() == 3 ? ParseMac(words[1]) : std::nullopt;
        if (!mac || (words[2] != "on" && words[2] != "off")) {
            reply = "error: usage: switch-silent MAC on|off";
            return true;
        }
        std::lock_guard lock(mutex_);
        // Only the first switch with that MAC changes. Replies already scheduled are still sent,
        // because silent is checked only in Schedule.
        for (SimSwitch& s : switches_) {
            if (s.mac == *mac) {
                s.silent = words[2] == "on";
                reply = "ok";
                return true;
            }
        }
        reply = "error: no switch " + words[1];
        return true;
    }

private:
    bool OpenSocket(int& fd, std::uint16_t port, bool broadcast, std::string& error) {
        fd = OpenUdpPort(bindAddress_, port, broadcast, 1 << 20, "switches", error);
        return fd >= 0;
    }

    static std::uint16_t LocalPort(int fd) {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
        return ntohs(local.sin_port);
    }

    // One datagram with its source and the address it was sent to.
    std::size_t Receive(int fd, std::vector<std::uint8_t>& buffer, sockaddr_in& from,
                        Ipv4& destination) {
        const ssize_t n =
            ReceiveWithDestination(fd, buffer.data(), buffer.size(), from, destination);
        // A receive error counts as an empty datagram, which is logged and then ignored, since it
        // is shorter than 8 bytes.
        return n < 0 ? 0 : static_cast<std::size_t>(n);
    }

    void Run() {
        std::vector<std::uint8_t> buffer(65536);
        for (;;) {
            pollfd fds[3] = {
                {worker_.WakeFd(), POLLIN, 0}, {request_, POLLIN, 0}, {locate_, POLLIN, 0}};
            // The timeout is the time until the next pending reply, or -1 when none is pending.
            // Replies therefore leave on time even without new traffic, and the locate entry is
            // polled only while its socket is open.
            const int timeout = MillisecondsToNextDue();
            if (::poll(fds, locate_ >= 0 ? 3 : 2, timeout) < 0 && errno != EINTR) {
                std::fprintf(stderr, "switches: poll: %s\n", std::strerror(errno));
                return;
            }
            // Any event on the wake descriptor ends the thread, even with replies still pending.
            if (fds[0].revents != 0) {
                return;
            }
            sockaddr_in from{};
            Ipv4 destination = 0;
            if ((fds[1].revents & POLLIN) != 0) {
                const std::size_t n = Receive(request_, buffer, from, destination);
                log_->Datagram("switches", from.sin_addr.s_addr, ntohs(from.sin_port), destination,
                               LocalPort(request_), buffer.data(), n);
                // Only the 8-byte header is checked and the rest of the request is ignored. Each
                // matching request schedules one reply from every switch that is not silent.
                if (n >= 8 && LoadBe32(&buffer[0]) == kSwitchMagic &&
                    LoadBe32(&buffer[4]) == kRequest) {
                    Schedule(from);
                }
            }
            if (locate_ >= 0 && (fds[2].revents & POLLIN) != 0) {
                const std::size_t n = Receive(locate_, buffer, from, destination);
                log_->Datagram("switches", from.sin_addr.s_addr, ntohs(from.sin_port), destination,
                               LocalPort(locate_), buffer.data(), n);
                LogLocate(buffer.data(), n, from);
            }
            SendDue();
        }
    }

    void LogLocate(const std::uint8_t* d, std::size_t n, const sockaddr_in& from) {
        // The MAC and target address are read at the frame's fixed offsets. If several switches
        // share the MAC, the last one's name is used; an unknown MAC logs an empty name.
        if (!IsManagementFrame(d, n) || d[kOffOp] != kOpLocate) {
            return;
        }
        Mac mac{};
        std::copy_n(d + kOffMac, mac.size(), mac.begin());
        const Ipv4 ip = LoadAddress(d + kOffTargetAddress);
        std::string name;
        {
            std::lock_guard lock(mutex_);
            for (const SimSwitch& s : switches_) {
                if (s.mac == mac) {
                    name = s.name;
                }
            }
        }
        log_->Write({{"event", "locate"},
                     {"module", "switches"},
                     {"from", FormatIpv4(from.sin_addr.s_addr) + ":" +
                                  std::to_string(ntohs(from.sin_port))},
                     {"macAddress", FormatMac(mac)},
                     {"ipAddress", FormatIpv4(ip)},
                     {"switch", name}});
    }

    struct Pending {
        std::chrono::steady_clock::time_point due;
        std::size_t index;
        sockaddr_in to;
        bool operator>(const Pending& other) const { return due > other.due; }
    };

    // Replies go back to the request's source address. replyPort_ replaces the port unless it is
    // 0. The due time is replyDelayMs plus the gap times the switch's rank among answering
    // switches. For example, with a 200 µs gap, three undelayed switches are due at 0, 200 and 400
    // µs, while a switch with a 5 ms delay and rank 1 is due at 5.2 ms. The sort merges these with
    // replies to earlier requests.
    void Schedule(const sockaddr_in& from) {
        std::lock_guard lock(mutex_);
        sockaddr_in to = from;
        if (replyPort_ != 0) {
            to.sin_port = htons(replyPort_);
        }
        const auto now = std::chrono::steady_clock::now();
        std::size_t order = 0;
        for (std::size_t i = 0; i < switches_.size(); ++i) {
            if (switches_[i].silent) {
                continue;
            }
            // Real switches answer within a few milliseconds of each other, not all at once.
            const auto due = now + std::chrono::milliseconds(switches_[i].replyDelayMs) +
                             std::chrono::microseconds(gapMicroseconds_ * order++);
            pending_.push_back({due, i, to});
        }
        std::sort(pending_.begin(), pending_.end(),
                  [](const Pending& a, const Pending& b) { return a.due < b.due; });
    }

    int MillisecondsToNextDue() {
        std::lock_guard lock(mutex_);
        if (pending_.empty()) {
            return -1;
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
            pending_.front().due - std::chrono::steady_clock::now());
        // Waits in the past or shorter than a millisecond become 0, so poll returns at once.
        return static_cast<int>(std::max<long long>(0, wait.count()));
    }

    void SendDue() {
        for (;;) {
            Pending next;
            std::vector<std::uint8_t> reply;
            Ipv4 source = 0;
            {
                std::lock_guard lock(mutex_);
                // pending_ is sorted by due time, so the front is always the earliest reply, and
                // the loop stops at the first one not yet due.
                if (pending_.empty() || pending_.front().due > std::chrono::steady_clock::now()) {
                    return;
                }
                next = pending_.front();
                pending_.erase(pending_.begin());
                // The reply is encoded under the lock, because the switch list is shared with the
                // control thread. The send happens outside the lock, so Command never waits on the
                // network.
                reply = EncodeReply(switches_[next.index]);
                source = switches_[next.index].ip;
            }
            Send(reply, source, next.to);
        }
    }

    // From the switch's own address where the namespace owns it, else from the socket's.
    void Send(const std::vector<std::uint8_t>& reply, Ipv4 source, const sockaddr_in& to) {
        // If sending from the switch's address fails, the send is retried from the socket's own
        // address. A switch with address 0 is sent from the socket's address on the first try,
        // with no retry.
        if (SendFrom(request_, reply.data(), reply.size(), source, to) < 0 && source != 0) {
            SendFrom(request_, reply.data(), reply.size(), 0, to);
        }
    }

    std::vector<std::string> shapes_;
    std::uint32_t seed_ = 1;
    unsigned silentCount_ = 0;
    bool longTexts_ = false;
    std::string baseText_ = "10.77.24.1";
    std::string bindText_ = "0.0.0.0";
    std::uint16_t port_ = 45955;
    std::uint16_t replyPort_ = 45954;
    unsigned gapMicroseconds_ = 200;
    std::uint16_t locatePort_ = 55954;
    std::string dumpPath_;

    // This state is set by Load and Start. bindAddress_ and logLocates_ come from Load; log_ and
    // the sockets come from Start and stay -1 or null until then.
    Ipv4 bindAddress_ = 0;
    bool logLocates_ = false;
    EventLog* log_ = nullptr;
    int request_ = -1;
    int locate_ = -1;
    StoppableThread worker_;
    std::mutex mutex_; // the switches (control thread) and the pending replies
    std::vector<SimSwitch> switches_;
    // This list is kept ordered by due time and is shared between Run and Schedule under mutex_.
    std::vector<Pending> pending_;
};

} // namespace

// Each call returns a new, unloaded module. Options, Load and Start must follow in that order
// before it serves anything.
std::unique_ptr<Module> MakeSwitchFleet() {
    return std::make_unique<SwitchFleet>();
}

} // namespace sim
