#pragma once
// A connected rtnetlink socket of libnl, closed on every exit path. Used by the adapter list, the
// route lookup and the address and neighbour changes.

#include <string>

struct nl_sock;

namespace platform {

class NetlinkSocket {
public:
    NetlinkSocket();
    ~NetlinkSocket();
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;

    // Null when the socket could not be made or connected; Error() says why.
    nl_sock* get() const { return sock_; }
    const std::string& Error() const { return error_; }

private:
    nl_sock* sock_ = nullptr;
    std::string error_;
};

// libnl's text for one of its (negative) error codes.
std::string NetlinkErrorText(int code);

} // namespace platform
