#pragma once
// How the simulator's module threads are told to stop: each polls the read end of a pipe next
// to its sockets, and Stop() writes one byte to it.

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

namespace sim {

// Closes a descriptor held in `fd` (if any) and marks it closed.
inline void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

class WakePipe {
public:
    WakePipe() = default;
    ~WakePipe() { Close(); }
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;

    // False with `error` ("<who>: pipe: ...") on failure.
    bool Open(const std::string& who, std::string& error) {
        if (::pipe2(fds_, O_CLOEXEC) == 0) {
            return true;
        }
        error = who + ": pipe: " + std::strerror(errno);
        return false;
    }
    // The descriptor to poll for readability.
    int ReadEnd() const { return fds_[0]; }
    void Signal() {
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = ::write(fds_[1], &byte, 1);
    }
    void Close() {
        CloseFd(fds_[0]);
        CloseFd(fds_[1]);
    }

private:
    int fds_[2] = {-1, -1};
};

// A module's worker thread and the pipe that tells it to stop: the thread polls WakeFd() next
// to its sockets and returns when it becomes readable.
class StoppableThread {
public:
    // Opens the pipe and runs `body` on the thread. False with `error` ("<who>: pipe: ...") on
    // failure.
    bool Start(const std::string& who, std::string& error, std::function<void()> body) {
        if (!wake_.Open(who, error)) {
            return false;
        }
        thread_ = std::thread(std::move(body));
        return true;
    }
    int WakeFd() const { return wake_.ReadEnd(); }
    // Wakes the thread, waits for it to end and closes the pipe; nothing when never started.
    void Stop() {
        if (thread_.joinable()) {
            wake_.Signal();
            thread_.join();
        }
        wake_.Close();
    }

private:
    WakePipe wake_;
    std::thread thread_;
};

} // namespace sim
