/*
 * Serves the simulator's line-based control socket and provides the matching one-shot client.
 * ControlServer::Start binds a UNIX stream socket and runs Run on a StoppableThread. Run accepts
 * one connection at a time and hands it to Serve, which splits the byte stream into lines and
 * answers each through Execute. Both loops also poll the worker's wake descriptor, so Stop can end
 * them while they are blocked. RunControlClient sends one line, half-closes the socket and reads
 * until the server closes it.
 */
#include "Control.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace sim {

std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

namespace {

// sun_path needs room for the terminating zero that memset leaves after the copied bytes, which is
// why a path of exactly sizeof sun_path bytes is refused.
bool MakeAddress(const std::string& path, sockaddr_un& address, std::string& error) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        error = "control socket path is empty or too long: " + path;
        return false;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// send may write only part of the text, so it loops on the remainder. MSG_NOSIGNAL makes writing
// to a closed peer fail instead of raising SIGPIPE. EINTR is retried; any other error or a zero
// write returns false.
bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

ControlServer::~ControlServer() {
    Stop();
}

bool ControlServer::Start(const std::string& path, std::string& error) {
    sockaddr_un address;
    if (!MakeAddress(path, address, error)) {
        return false;
    }
    ::unlink(path.c_str()); // a stale socket from an earlier run
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) {
        error = std::string("control socket: ") + std::strerror(errno);
        return false;
    }
    // A backlog of 8 queues further connections while one is being served.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0) {
        error = "control socket " + path + ": " + std::strerror(errno);
        return false;
    }
    path_ = path;
    // The path is recorded only once bind and listen have worked, so Stop unlinks the socket file
    // only in that case.
    return worker_.Start("control socket", error, [this] { Run(); });
}

void ControlServer::Stop() {
    // The worker is stopped before the listener is closed, so Run is no longer polling that
    // descriptor when it goes.
    worker_.Stop();
    CloseFd(listener_);
    if (!path_.empty()) {
        ::unlink(path_.c_str());
        path_.clear();
    }
}

void ControlServer::Run() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {worker_.WakeFd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // A wake on the second descriptor means Stop was called. It is checked before accepting,
        // so a waiting client does not delay shutdown.
        if (fds[1].revents != 0) {
            return;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                // Serve runs on this same thread, so later clients wait in the backlog until this
                // one disconnects, idles out or is dropped.
                Serve(connection);
                ::close(connection);
            }
        }
    }
}

void ControlServer::Serve(int connection) {
    // One client at a time; a client that goes quiet for 5 s is dropped so it cannot block
    // the channel.
    std::string pending;
    char buffer[1024];
    for (;;) {
        pollfd fds[2] = {{connection, POLLIN, 0}, {worker_.WakeFd(), POLLIN, 0}};
        // A 5000 ms timeout (ready is 0), a poll error or a Stop wake each end the connection.
        const int ready = ::poll(fds, 2, 5000);
        if (ready <= 0 || fds[1].revents != 0) {
            return;
        }
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t end;
        // One read may carry several commands or part of one. Each complete line is answered in
        // order, and the remainder stays in pending; a trailing \r is dropped, so CRLF lines work.
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (!WriteAll(connection, Execute(line) + "\n")) {
                return;
            }
        }
        // A partial line longer than 65536 bytes ends the connection instead of growing pending
        // further.
        if (pending.size() > 65536) {
            return;
        }
    }
}

std::string ControlServer::Execute(const std::string& line) {
    const std::vector<std::string> words = SplitWords(line);
    if (words.empty()) {
        return "error: empty command";
    }
    // ping is answered here, so the channel can be checked without any module. Other commands go
    // to the modules in their given order, and the first whose Command returns true supplies the
    // reply.
    if (words[0] == "ping") {
        return "ok pong";
    }
    std::string reply;
    for (Module* module : modules_) {
        if (module->Command(words, reply)) {
            return reply;
        }
    }
    return "error: unknown command \"" + words[0] + "\"";
}

// Returns 2 for a bad path or a failed connect; otherwise 0 or 1, depending on how the reply
// begins.
int RunControlClient(const std::string& path, const std::string& command) {
    sockaddr_un address;
    std::string error;
    if (!MakeAddress(path, address, error)) {
        std::fprintf(stderr, "portelle-sim ctl: %s\n", error.c_str());
        return 2;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "portelle-sim ctl: cannot connect to %s: %s\n", path.c_str(),
                     std::strerror(errno));
        if (fd >= 0) {
            ::close(fd);
        }
        return 2;
    }
    std::string reply;
    if (WriteAll(fd, command + "\n")) {
        ::shutdown(fd, SHUT_WR);
        char buffer[1024];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
            reply.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    // Trailing line ends are stripped so the printed reply ends with exactly one. "ok pong" gives
    // 0; "error: ..." or an empty reply after a failed send gives 1.
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) {
        reply.pop_back();
    }
    std::printf("%s\n", reply.c_str());
    return reply.rfind("ok", 0) == 0 ? 0 : 1;
}

} // namespace sim
