/*
 * Opens and connects a libnl route socket in the constructor, recording libnl's error text and
 * leaving the socket null on failure, and frees it in the destructor.
 */
#include "platform/Netlink.h"

#include <netlink/errno.h>
#include <netlink/netlink.h>
#include <netlink/socket.h>

namespace platform {

NetlinkSocket::NetlinkSocket() {
    sock_ = nl_socket_alloc();
    if (sock_ == nullptr) {
        error_ = "no memory for a netlink socket";
        return;
    }
    const int rc = nl_connect(sock_, NETLINK_ROUTE);
    if (rc < 0) {
        error_ = "netlink: " + NetlinkErrorText(rc);
        nl_socket_free(sock_);
        sock_ = nullptr;
    }
}

NetlinkSocket::~NetlinkSocket() {
    if (sock_ != nullptr) {
        nl_socket_free(sock_);
    }
}

std::string NetlinkErrorText(int code) {
    return nl_geterror(code);
}

} // namespace platform
