#pragma once
// The PC's own IPv4 address, as devices are told it in search requests and network settings.

#include "platform/Address.h"

#include <vector>

namespace platform {

// The first address the host name resolves to that is not loopback and is configured on one of
// this machine's interfaces; failing that, the first non-loopback interface address; failing
// that, the first non-loopback resolved address; 0 when there is none at all.
// (Debian maps the host name to 127.0.1.1 first, which would tell every device a loopback
// address.)
Ipv4 OwnHostAddress();

// The same choice over given inputs, for tests.
Ipv4 ChooseOwnAddress(const std::vector<Ipv4>& resolved, const std::vector<Ipv4>& interfaces);

bool IsLoopback(Ipv4 address);

} // namespace platform
