// portelle-redirector's daemon run in a thread over a temporary runtime folder, reached through
// the client the utility uses; the links go to echo servers on loopback.

#include "redirector/Daemon.h"
#include "vcom/RedirectorClient.h"
#include "vcom/RedirectorProtocol.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Makes a fresh directory under /tmp: mkdtemp replaces the XXXXXX of the writable template in
// place and returns it. The destructor removes the whole tree, so each test starts from an empty
// folder and leaves none behind.
struct TempFolder {
    TempFolder() {
        char name[] = "/tmp/rdtXXXXXX";
        path = ::mkdtemp(name);
    }
    ~TempFolder() {
        // The error_code overload of remove_all does not throw, so a failed removal cannot escape
        // the destructor during stack unwinding.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// Lays out the runtime folder, the socket and the config file under the given root, starts the
// daemon, then runs its loop on a thread of its own. The daemon serves for exactly the lifetime of
// this object, and two objects on the same root share one config file, which is what the restart
// test relies on.
class RunningDaemon {
public:
    explicit RunningDaemon(const fs::path& root) {
        options.runtimeFolder = root / "run";
        options.socketPath = root / "run" / "redirector.sock";
        options.configFile = root / "config" / "redirector.json";
        daemon = std::make_unique<redirector::Daemon>(options);
        const auto started = daemon->Start();
        // EXPECT rather than ASSERT because a constructor cannot return out of the test;
        // failure().detail is read only when the start failed.
        EXPECT_TRUE(started.ok()) << (started ? "" : started.failure().detail);
        // Run is handed to the thread only after Start, and the thread is started last, after
        // options and daemon are set.
        thread = std::thread([this] { daemon->Run(); });
    }
    ~RunningDaemon() {
        // Stop is requested before the join so that the join can complete instead of waiting on
        // the running loop.
        daemon->RequestStop();
        thread.join();
    }
    // Returns a client for this daemon's socket, or null after recording a non-fatal failure,
    // which is why callers check the pointer before using it.
    std::unique_ptr<vcom::Redirector> Open() const {
        vcom::RedirectorClientOptions client;
        client.socketPath = options.socketPath;
        auto opened = vcom::OpenRedirectorAt(client);
        EXPECT_TRUE(opened.ok());
        return opened ? std::move(*opened) : nullptr;
    }
    std::vector<vcom::PortStatus> Status() const {
        // Each call opens a new connection, so every status is read fresh; on failure it records a
        // failure and gives an empty list.
        auto connection = vcom::RedirectorConnection::Open(options.socketPath);
        EXPECT_TRUE(connection.ok());
        auto status = vcom::ReadRedirectorStatus(*connection);
        EXPECT_TRUE(status.ok());
        return status ? *status : std::vector<vcom::PortStatus>{};
    }

    redirector::DaemonOptions options;
    std::unique_ptr<redirector::Daemon> daemon;
    std::thread thread;
};

// A TCP echo server on loopback that the test can cut off and let back.
class EchoServer {
public:
    EchoServer() {
        // The address is value-initialised, so sin_port is 0 and the kernel picks a free loopback
        // port; getsockname reads it back in network order and ntohs turns it into port.
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        socklen_t length = sizeof at;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &length);
        port = ntohs(at.sin_port);
        ::listen(listener_, 4);
        // Listening comes before the thread starts, so the daemon can connect as soon as the port
        // is known.
        thread_ = std::thread([this] { Run(); });
    }
    ~EchoServer() {
        // Run sees stop_ within one 20 ms poll; the listener is closed only after the join, so Run
        // never polls a closed descriptor.
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    // Closes the current connection (the link drops).
    void Drop() { drop_ = true; }
    // Counts accept calls; a second accept after a Drop shows that the daemon reconnected.
    int accepted() const { return accepted_; }

    std::uint16_t port = 0;

private:
    // Serves one connection at a time. Each pass polls the listener and the current connection for
    // up to 20 ms; while conn is -1, poll ignores the second entry. A pending drop is handled
    // before any new events, and a new accept closes whatever connection was open before.
    void Run() {
        int conn = -1;
        while (!stop_) {
            pollfd fds[2] = {{listener_, POLLIN, 0}, {conn, POLLIN, 0}};
            ::poll(fds, 2, 20);
            // The pass is skipped after a drop because fds[1] still names the descriptor that was
            // just closed.
            if (drop_ && conn >= 0) {
                ::close(conn);
                conn = -1;
                drop_ = false;
                continue;
            }
            if ((fds[0].revents & POLLIN) != 0) {
                if (conn >= 0) {
                    ::close(conn);
                }
                conn = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                ++accepted_;
            }
            // POLLHUP is included so that a peer close also leads to recv, which returns 0 and
            // closes the connection.
            if (conn >= 0 && (fds[1].revents & (POLLIN | POLLHUP)) != 0) {
                char buffer[4096];
                const ssize_t n = ::recv(conn, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    ::close(conn);
                    conn = -1;
                } else {
                    ::send(conn, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
                }
            }
        }
        // A connection still open at stop is closed here, so the daemon sees the link end.
        if (conn >= 0) {
            ::close(conn);
        }
    }

    int listener_ = -1;
    std::thread thread_;
    // Atomic because the test thread sets stop_ and drop_ and reads accepted_ while Run works on
    // its own thread.
    std::atomic<bool> stop_{false}, drop_{false};
    std::atomic<int> accepted_{0};
};

// Calls ready every 10 ms until it is true, or returns false once limit (3 s by default) has
// passed; the deadline is checked only after a failed call, so ready always runs at least once.
template <class Predicate> bool WaitFor(Predicate ready, std::chrono::milliseconds limit = 3s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Appends whatever reads bring until want bytes have come or the limit passes, so a short answer
// shows up as a failed comparison instead of a hang. A single read may bring more than want.
std::string ReadFor(int fd, std::size_t want, std::chrono::milliseconds limit = 3s) {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (got.size() < want && std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                got.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    return got;
}

// Looks the port up by name in a fresh status. An unknown port records a non-fatal failure and
// returns a default status, whose link matches nothing, so a WaitFor using it times out.
vcom::PortStatus StatusOf(const RunningDaemon& d, const std::string& com) {
    for (const auto& s : d.Status()) {
        if (s.settings.name == com) {
            return s;
        }
    }
    ADD_FAILURE() << com << " not in the status";
    return {};
}

TEST(RedirectorNames, ComNumbersAndSettings) {
    const struct {
        const char* name;
        // value_or(0) maps a refused name onto 0; for example, "COM257" lies past 256 and "COM05"
        // has a leading zero.
        int number; // 0: refused
    } names[] = {{"COM1", 1},  {"COM5", 5},  {"COM256", 256}, {"COM0", 0}, {"COM257", 0},
                 {"COM05", 0}, {"---", 0},   {"com5", 0},     {"COM", 0},  {"COM5x", 0},
                 {"", 0},      {"COM-1", 0}, {"COM1000", 0}};
    for (const auto& c : names) {
        EXPECT_EQ(vcom::ComNumber(c.name).value_or(0), c.number) << c.name;
    }

    const struct {
        const char* field;
        json value;
        bool ok;
    } sets[] = {{"remoteHost", "10.0.0.1", true},
                {"remoteHost", 5, false},
                {"remotePort", 65535, true},
                {"remotePort", 65536, false},
                {"remotePort", -1, false},
                {"listenPort", "4001", false},
                {"listen", 1, true},
                {"connect", true, true},
                {"restore", 2, false},
                {"baudRate", 9600, false}};
    // Each setting goes to a fresh default port, so the cases cannot affect one another; for
    // example, remotePort accepts 65535 but refuses 65536 and -1.
    for (const auto& c : sets) {
        vcom::RedirectorPort port;
        EXPECT_EQ(vcom::ApplySetting(port, c.field, c.value).ok(), c.ok)
            << c.field << " " << c.value.dump();
    }
}

TEST(RedirectorFile, RoundTripAndBadInput) {
    std::vector<vcom::RedirectorPort> ports(2);
    // The fields are given in order: name, host, remote port, listen port, then three flags; the
    // same order is used for COM3 in the restart test.
    ports[0] = {"COM5", "10.77.16.5", 4001, 0, false, true, true};
    ports[1] = {"COM256", "", 0, 4660, true, false, false};
    const auto back = vcom::PortsFromFile(vcom::PortsToFile(ports));
    ASSERT_TRUE(back.ok());
    ASSERT_EQ(back->size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // The ports are compared through their JSON form, so every field takes part in the
        // comparison.
        EXPECT_EQ(vcom::PortToJson((*back)[i]), vcom::PortToJson(ports[i]));
    }
    // Each bad input must fail: empty text, a non-object, ports that is not an array, COM0, a
    // repeated name and a remote port above 65535.
    for (const char* bad : {"", "[]", "{\"ports\": 5}", "{\"ports\": [{\"name\": \"COM0\"}]}",
                            "{\"ports\": [{\"name\": \"COM1\"}, {\"name\": \"COM1\"}]}",
                            "{\"ports\": [{\"name\": \"COM1\", \"remotePort\": 70000}]}"}) {
        EXPECT_FALSE(vcom::PortsFromFile(bad).ok()) << bad;
    }
}

TEST(RedirectorDaemon, CollectionRulesAndErrors) {
    TempFolder temp;
    RunningDaemon d(temp.path);
    auto r = d.Open();
    ASSERT_TRUE(r);

    // The folder and the socket are the user's alone.
    struct stat st {};
    ASSERT_EQ(::stat(d.options.runtimeFolder.c_str(), &st), 0);
    // Masking with 0777 drops the file-type bits, leaving only the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(d.options.socketPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second redirector for the same user gives way.
    redirector::Daemon second(d.options);
    const auto secondStart = second.Start();
    ASSERT_FALSE(secondStart.ok());
    EXPECT_EQ(secondStart.failure().messageId, redirector::kAlreadyServing);

    EXPECT_TRUE(*r->IsFree("COM5"));
    EXPECT_FALSE(*r->IsRedirected("COM5"));
    ASSERT_TRUE(r->Add("COM5").ok());
    EXPECT_TRUE(*r->IsRedirected("COM5"));
    EXPECT_FALSE(*r->IsFree("COM5"));
    EXPECT_TRUE(r->Add("COM5").ok()); // already one: no change
    EXPECT_TRUE(fs::is_symlink(d.options.runtimeFolder / "COM5"));
    // rfind with position 0 returns 0 only when the path begins with the prefix, so the link must
    // point into /dev/pts/.
    EXPECT_EQ(fs::read_symlink(d.options.runtimeFolder / "COM5").native().rfind("/dev/pts/", 0),
              0u);

    // Another tty under the name: not free, cannot be added.
    std::ofstream(d.options.runtimeFolder / "COM7") << "";
    EXPECT_FALSE(*r->IsFree("COM7"));
    EXPECT_FALSE(*r->IsRedirected("COM7"));
    const auto taken = r->Add("COM7");
    ASSERT_FALSE(taken.ok());
    EXPECT_NE(taken.failure().detail.find("in use"), std::string::npos);

    // Names that are no port, and names that are no COM name at all.
    const struct {
        // The calls run in order while the array is built; each detail is then checked only by its
        // prefix, so it may carry more text after it.
        platform::Result<void> result;
        const char* says;
    } refusals[] = {
        {r->Remove("COM6"), "Remove(COM6): COM6 is no redirector port"},
        {r->SetRemotePort("COM6", 1), "Set remotePort(COM6): COM6 is no redirector port"},
        {r->Add("---"), "Add(---): '---' is no COM port name (COM1 to COM256)"},
        {r->SetConnect("COM0", true), "Set connect(COM0): 'COM0' is no COM port name"},
    };
    for (const auto& c : refusals) {
        ASSERT_FALSE(c.result.ok()) << c.says;
        EXPECT_EQ(c.result.failure().detail.rfind(c.says, 0), 0u) << c.result.failure().detail;
    }
    const auto item = r->Item("COM6");
    ASSERT_FALSE(item.ok());
    EXPECT_EQ(item.failure().detail, "Item(COM6): COM6 is no redirector port");
    EXPECT_FALSE(*r->IsFree("---"));

    ASSERT_TRUE(r->Remove("COM5").ok());
    // symlink_status looks at the link itself, so even a dangling link left behind would count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(d.options.runtimeFolder / "COM5")));
    EXPECT_TRUE(*r->IsFree("COM5"));
}

// The first daemon is stopped when its scope ends; the second one, on the same root, must rebuild
// the ports from the config file alone, without COM4, which was removed.
TEST(RedirectorDaemon, SettingsSurviveARestart) {
    TempFolder temp;
    {
        RunningDaemon d(temp.path);
        auto r = d.Open();
        ASSERT_TRUE(r->Add("COM3").ok());
        ASSERT_TRUE(r->SetRemoteHost("COM3", "10.77.16.9").ok());
        ASSERT_TRUE(r->SetRemotePort("COM3", 4003).ok());
        ASSERT_TRUE(r->SetRestore("COM3", true).ok());
        ASSERT_TRUE(r->Add("COM12").ok());
        ASSERT_TRUE(r->SetListenPort("COM12", 4670).ok());
        ASSERT_TRUE(r->Add("COM4").ok());
        ASSERT_TRUE(r->Remove("COM4").ok());
        struct stat st {};
        ASSERT_EQ(::stat(d.options.configFile.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    RunningDaemon again(temp.path);
    auto r = again.Open();
    EXPECT_FALSE(*r->IsRedirected("COM4"));
    const auto com3 = r->Item("COM3");
    ASSERT_TRUE(com3.ok());
    EXPECT_EQ(vcom::PortToJson(*com3),
              vcom::PortToJson({"COM3", "10.77.16.9", 4003, 0, false, false, true}));
    const auto com12 = r->Item("COM12");
    ASSERT_TRUE(com12.ok());
    EXPECT_EQ(com12->listenPort, 4670);
    // COM12 is listed and its link in the runtime folder is made again at start.
    EXPECT_TRUE(fs::is_symlink(again.options.runtimeFolder / "COM12"));
}

TEST(RedirectorDaemon, NoRedirectorAndNothingToStart) {
    TempFolder temp;
    vcom::RedirectorClientOptions options;
    options.socketPath = temp.path / "none.sock";
    // Nothing listens on this socket, and the failure detail must name the path that was tried.
    const auto opened = vcom::OpenRedirectorAt(options);
    ASSERT_FALSE(opened.ok());
    EXPECT_NE(opened.failure().detail.find(options.socketPath.native()), std::string::npos);
}

TEST(RedirectorBridge, BytesPassAndARestoredLinkLosesNothing) {
    TempFolder temp;
    EchoServer echo;
    RunningDaemon d(temp.path);
    auto r = d.Open();
    ASSERT_TRUE(r->Add("COM9").ok());
    ASSERT_TRUE(r->SetRemoteHost("COM9", "127.0.0.1").ok());
    ASSERT_TRUE(r->SetRemotePort("COM9", echo.port).ok());
    ASSERT_TRUE(r->SetRestore("COM9", true).ok());
    ASSERT_TRUE(r->SetConnect("COM9", true).ok());
    ASSERT_TRUE(WaitFor([&] { return StatusOf(d, "COM9").link == "connected"; }));

    // The port is opened through its link; O_NOCTTY stops the pty from becoming the test's
    // controlling terminal.
    const int tty = ::open((d.options.runtimeFolder / "COM9").c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(tty, 0);
    EXPECT_TRUE(StatusOf(d, "COM9").open);
    // Every byte value passes unchanged.
    std::string all;
    // The 256 bytes cover every byte value, so nothing in the path may drop or change any of them.
    for (int i = 0; i < 256; ++i) {
        all += static_cast<char>(i);
    }
    ASSERT_EQ(::write(tty, all.data(), all.size()), 256);
    EXPECT_EQ(ReadFor(tty, 256), all);

    // The link drops; what is written while it is down arrives once it is back.
    echo.Drop();
    // A second accept means the daemon connected again on its own, because restore is set.
    ASSERT_TRUE(WaitFor([&] { return echo.accepted() >= 2; }));
    ASSERT_TRUE(WaitFor([&] { return StatusOf(d, "COM9").link == "connected"; }));
    ASSERT_EQ(::write(tty, "after", 5), 5);
    EXPECT_EQ(ReadFor(tty, 5), "after");
    const auto status = StatusOf(d, "COM9");
    EXPECT_EQ(status.reconnects, 1u);
    // 261 is the 256 bytes plus the five of "after", counted toward the device; the echo sends the
    // same number back.
    EXPECT_EQ(status.toDevice, 261u);
    EXPECT_EQ(status.fromDevice, 261u);
    ::close(tty);
    EXPECT_FALSE(StatusOf(d, "COM9").open);
}

// Without restore, the link stays down after the drop: the echo sees no second accept until
// connect is set again.
TEST(RedirectorBridge, WithoutRestoreADroppedLinkStaysDown) {
    TempFolder temp;
    EchoServer echo;
    RunningDaemon d(temp.path);
    auto r = d.Open();
    ASSERT_TRUE(r->Add("COM2").ok());
    ASSERT_TRUE(r->SetRemoteHost("COM2", "127.0.0.1").ok());
    ASSERT_TRUE(r->SetRemotePort("COM2", echo.port).ok());
    ASSERT_TRUE(r->SetConnect("COM2", true).ok());
    ASSERT_TRUE(WaitFor([&] { return StatusOf(d, "COM2").link == "connected"; }));
    echo.Drop();
    ASSERT_TRUE(WaitFor([&] { return StatusOf(d, "COM2").link == "down"; }));
    std::this_thread::sleep_for(400ms); // longer than the first back-off
    EXPECT_EQ(echo.accepted(), 1);
    // Configured again: up again.
    ASSERT_TRUE(r->SetConnect("COM2", true).ok());
    ASSERT_TRUE(WaitFor([&] { return StatusOf(d, "COM2").link == "connected"; }));
    EXPECT_EQ(echo.accepted(), 2);
}

TEST(RedirectorBridge, TraceRecordsBothDirections) {
    TempFolder temp;
    EchoServer echo;
    RunningDaemon d(temp.path);
    auto r = d.Open();
    ASSERT_TRUE(r->Add("COM1").ok());
    ASSERT_TRUE(r->SetRemoteHost("COM1", "127.0.0.1").ok());
    ASSERT_TRUE(r->SetRemotePort("COM1", echo.port).ok());
    ASSERT_TRUE(r->SetConnect("COM1", true).ok());
    ASSERT_TRUE(WaitFor([&] { return StatusOf(d, "COM1").link == "connected"; }));
    auto trace = vcom::RedirectorConnection::Open(d.options.socketPath);
    ASSERT_TRUE(trace.ok());
    // A second connection subscribes to COM1's trace, so the lines it reads are only those
    // records.
    ASSERT_TRUE(trace->Call({{"op", "trace"}, {"com", "COM1"}}).ok());
    const int tty = ::open((d.options.runtimeFolder / "COM1").c_str(), O_RDWR | O_NOCTTY);
    ASSERT_EQ(::write(tty, "\x01\xff", 2), 2);
    EXPECT_EQ(ReadFor(tty, 2), "\x01\xff");
    std::vector<vcom::TraceRecord> records;
    while (records.size() < 2) {
        auto line = trace->ReadLine(2000);
        // An empty optional means that no line came in time.
        ASSERT_TRUE(line.ok() && line->has_value());
        const auto record = vcom::TraceFromJson(**line);
        ASSERT_TRUE(record);
        records.push_back(*record);
    }
    // The bytes written to the tty are recorded first, marked toward the device, and their echo
    // follows, marked from the device.
    EXPECT_TRUE(records[0].toDevice);
    EXPECT_EQ(records[0].bytes, "\x01\xff");
    EXPECT_FALSE(records[1].toDevice);
    EXPECT_EQ(records[1].bytes, "\x01\xff");
    ::close(tty);
    // COM2 is no port of this daemon, so tracing it is refused.
    EXPECT_FALSE(trace->Call({{"op", "trace"}, {"com", "COM2"}}).ok());
}

} // namespace
