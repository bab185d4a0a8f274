#pragma once
// The listening sockets the simulator's TCP modules open for their devices: non-blocking, address
// reuse, and IP_FREEBIND so a device outside the namespace's local block can listen on its address
// before the lab adds its route.

#include "Fleet.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

// The listening descriptor, or -1 with `error` naming the module, the address and the reason.
// `sharedPort`: the port is shared with wildcard listeners (the more specific one wins).
int OpenTcpListener(std::string_view module, Ipv4 address, std::uint16_t port, int backlog,
                    bool sharedPort, std::string& error);

} // namespace sim
