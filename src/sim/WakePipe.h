#pragma once
// How the simulator's module threads are told to stop: each polls the read end of a pipe next
// to its sockets, and Stop() writes one byte to it.

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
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

} // namespace sim
