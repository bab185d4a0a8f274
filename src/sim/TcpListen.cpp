/*
 * Opens a non-blocking IPv4 TCP listening socket on one address and port. Failures to set an
 * option are ignored; only socket, bind and listen failures are reported, and the descriptor is
 * closed before -1 is returned.
 */
#include "TcpListen.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {

int OpenTcpListener(std::string_view module, Ipv4 address, std::uint16_t port, int backlog,
                    bool sharedPort, std::string& error) {
    const std::string name(module);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = name + ": socket: " + std::strerror(errno);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (sharedPort) {
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    }
    ::setsockopt(fd, IPPROTO_IP, IP_FREEBIND, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = address;
    local.sin_port = htons(port);
    // On failure, `error` reads as the module name, "listen", address:port and the system's reason
    // text.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(fd, backlog) != 0) {
        error = name + ": listen " + FormatIpv4(address) + ":" + std::to_string(port) + ": " +
                std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace sim
