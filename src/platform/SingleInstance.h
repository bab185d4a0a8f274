#pragma once
// A named, system-wide single-instance lock: at most one holder per name and user at a time. It
// is an flock()ed file in $XDG_RUNTIME_DIR (else /tmp, with the user id in the file name), so the
// lock also holds across network namespaces and goes away by itself when its process ends.

#include <chrono>
#include <string>
#include <string_view>

namespace platform {

class SingleInstance {
public:
    explicit SingleInstance(std::string_view name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock if nobody holds it; true when this object holds it afterwards.
    bool TryAcquire();
    // Tries, then while another holder has it waits `interval` and tries again, at most
    // `retries` times.
    bool AcquireWaiting(int retries, std::chrono::milliseconds interval);
    bool Held() const { return fd_ >= 0; }
    void Release();

    // The lock file of a name.
    static std::string LockPath(std::string_view name);

private:
    std::string name_;
    int fd_ = -1;
};

} // namespace platform
