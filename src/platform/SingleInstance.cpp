/*
 * Holds an flock on a per-name lock file for as long as fd_ is open: TryAcquire opens and locks,
 * Release unlocks and closes, and the destructor calls Release.
 */
#include "platform/SingleInstance.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {

SingleInstance::SingleInstance(std::string_view name) : name_(name) {}

SingleInstance::~SingleInstance() {
    Release();
}

std::string SingleInstance::LockPath(std::string_view name) {
    std::string safe;
    for (char c : name) {
        // Slashes and NUL bytes become underscores so the name stays one file name, e.g. "a/b"
        // gives "a_b.lock".
        safe += (c == '/' || c == '\0') ? '_' : c;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &info) == 0 &&
        S_ISDIR(info.st_mode) && ::access(runtime, W_OK) == 0) {
        return std::string(runtime) + "/" + safe + ".lock";
    }
    return "/tmp/" + safe + "-" + std::to_string(::getuid()) + ".lock";
}

bool SingleInstance::TryAcquire() {
    if (fd_ >= 0) {
        return true;
    }
    const std::string path = LockPath(name_);
    // O_NOFOLLOW refuses a symbolic link at the path; a failed open also counts as not acquired.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool SingleInstance::AcquireWaiting(int retries, std::chrono::milliseconds interval) {
    if (TryAcquire()) {
        return true;
    }
    // Up to retries + 1 attempts in all: with 3 retries of 100 ms the call sleeps about 300 ms at
    // most. Every failed attempt is retried, including a failed open.
    for (int i = 0; i < retries; ++i) {
        std::this_thread::sleep_for(interval);
        if (TryAcquire()) {
            return true;
        }
    }
    return false;
}

void SingleInstance::Release() {
    if (fd_ >= 0) {
        // The file stays: removing it could let a third process lock a fresh file while a
        // second one still holds the old one.
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace platform
