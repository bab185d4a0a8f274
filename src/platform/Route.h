#pragma once
// Which interface and source address the kernel would use to reach an IPv4 address.

#include "platform/Address.h"
#include "platform/Result.h"

namespace platform {

struct RouteChoice {
    int interfaceIndex = 0;
    Ipv4 source = 0; // the preferred source; 0 when the kernel names none
};

// Asks the kernel (RTM_GETROUTE) for its route to `destination`. A failure says why (no route,
// no netlink socket).
Result<RouteChoice> LookupRoute(Ipv4 destination);

} // namespace platform
