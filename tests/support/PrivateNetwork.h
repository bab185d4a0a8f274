#pragma once
// Moves the calling test program into a network namespace of its own, with only the loopback
// interface up and a multicast route over it. Socket tests that broadcast or join groups then
// cannot reach any network but this private one. Needs root (CI runs as root); without it the
// callers skip.

#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

// True when the process now runs in a private network namespace; `why` says what failed.
inline bool EnterPrivateNetwork(std::string& why) {
    static int state = 0; // 0 not tried, 1 inside, -1 failed
    static std::string reason;
    if (state != 0) {
        why = reason;
        return state == 1;
    }
    state = -1;
    if (::unshare(CLONE_NEWNET) != 0) {
        reason = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
        why = reason;
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_MULTICAST);
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    rtentry route{};
    auto* dst = reinterpret_cast<sockaddr_in*>(&route.rt_dst);
    dst->sin_family = AF_INET;
    dst->sin_addr.s_addr = htonl(0xE0000000u);
    auto* mask = reinterpret_cast<sockaddr_in*>(&route.rt_genmask);
    mask->sin_family = AF_INET;
    mask->sin_addr.s_addr = htonl(0xF0000000u);
    reinterpret_cast<sockaddr_in*>(&route.rt_gateway)->sin_family = AF_INET;
    route.rt_flags = RTF_UP;
    char device[] = "lo";
    route.rt_dev = device;
    ok = ok && ::ioctl(fd, SIOCADDRT, &route) == 0;
    if (!ok) {
        reason = std::string("loopback set-up: ") + std::strerror(errno);
    }
    ::close(fd);
    state = ok ? 1 : -1;
    why = reason;
    return ok;
}

} // namespace testsupport

// Skips the current test unless the process could move into a private network namespace.
#define REQUIRE_PRIVATE_NETWORK()                                                                  \
    do {                                                                                           \
        std::string why_;                                                                          \
        if (!testsupport::EnterPrivateNetwork(why_)) {                                             \
            GTEST_SKIP() << "needs a private network namespace (root): " << why_;                  \
        }                                                                                          \
    } while (0)
