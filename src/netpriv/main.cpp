// portelle-netpriv: the one program of the package that holds CAP_NET_ADMIN and CAP_NET_RAW. The
// programs start it with a socket on descriptor 3 and send it the few privileged steps they
// need (platform/NetHelper.h); it does nothing else.

#include "platform/NetHelper.h"

#include <cstdio>
#include <cstring>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kChannel = 3;

bool IsSeqPacketSocket(int fd) {
    int type = 0;
    socklen_t length = sizeof type;
    return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_SEQPACKET;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("portelle-netpriv (portelle " PORTELLE_VERSION ")");
        return 0;
    }
    if (argc != 1 || !IsSeqPacketSocket(kChannel)) {
        std::fprintf(stderr, "portelle-netpriv: started by portelle, portelle-cli and netloom "
                             "only (it serves the socket on descriptor 3)\n");
        return 2;
    }
    // Nothing it starts (it starts nothing) may gain privileges; its own stay as granted.
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    platform::ServeHelperRequests(kChannel, platform::ProcessPrivilegedOps());
    return 0;
}
