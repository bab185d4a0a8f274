/*
 * Asks the kernel over rtnetlink which interface and source address it would use for one IPv4
 * destination. LookupRoute builds an RTM_GETROUTE request, installs OnRoute as the valid-message
 * callback with a Parsed record on its own stack, sends, and lets the receive loop call OnRoute
 * for each answer. The route counts as found only when some answer named an output interface.
 */
#include "platform/Route.h"

#include "platform/Netlink.h"

#include <linux/rtnetlink.h>
#include <netlink/attr.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>

#include <memory>

namespace platform {

namespace {

struct MessageDeleter {
    void operator()(nl_msg* msg) const { nlmsg_free(msg); }
};

struct Parsed {
    RouteChoice choice;
    bool seen = false;
};

// Runs once per answer message, so a later message overwrites what an earlier one set; a message
// that does not parse is skipped rather than failing the lookup.
int OnRoute(nl_msg* msg, void* arg) {
    auto* parsed = static_cast<Parsed*>(arg);
    nlattr* attributes[RTA_MAX + 1] = {};
    if (nlmsg_parse(nlmsg_hdr(msg), sizeof(rtmsg), attributes, RTA_MAX, nullptr) < 0) {
        return NL_SKIP;
    }
    if (attributes[RTA_OIF] != nullptr) {
        parsed->choice.interfaceIndex = static_cast<int>(nla_get_u32(attributes[RTA_OIF]));
        parsed->seen = true;
    }
    if (attributes[RTA_PREFSRC] != nullptr) {
        // The attribute holds the address in wire order, as Ipv4 does.
        parsed->choice.source = nla_get_u32(attributes[RTA_PREFSRC]);
    }
    return NL_OK;
}

} // namespace

Result<RouteChoice> LookupRoute(Ipv4 destination) {
    const std::string target = FormatIpv4(destination);
    NetlinkSocket sock;
    if (sock.get() == nullptr) {
        return Fail(sock.Error());
    }
    std::unique_ptr<nl_msg, MessageDeleter> msg(nlmsg_alloc_simple(RTM_GETROUTE, 0));
    rtmsg header{};
    header.rtm_family = AF_INET;
    // A 32-bit destination length asks for the route to this single host address.
    header.rtm_dst_len = 32;
    if (!msg || nlmsg_append(msg.get(), &header, sizeof header, NLMSG_ALIGNTO) < 0 ||
        nla_put_u32(msg.get(), RTA_DST, destination) < 0) {
        return Fail("no memory for a route request");
    }
    Parsed parsed;
    // Must come before the send so the answers handled inside nl_recvmsgs_default reach `parsed`.
    nl_socket_modify_cb(sock.get(), NL_CB_VALID, NL_CB_CUSTOM, OnRoute, &parsed);
    int rc = nl_send_auto(sock.get(), msg.get());
    if (rc >= 0) {
        rc = nl_recvmsgs_default(sock.get());
    }
    if (rc < 0) {
        return Fail("no route to " + target + ": " + NetlinkErrorText(rc));
    }
    if (!parsed.seen) {
        return Fail("no route to " + target + ": the kernel named no interface");
    }
    return parsed.choice;
}

} // namespace platform
