/*
 * Picks the machine's own IPv4 address from two sources: the addresses its host name resolves to,
 * and the addresses configured on its adapters. OwnHostAddress gathers both lists, and
 * ChooseOwnAddress applies the order of preference, so the choice can be checked with given lists.
 */
#include "platform/HostAddress.h"

#include "platform/Adapters.h"

#include <algorithm>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

bool IsLoopback(Ipv4 address) {
    return Octets(address)[0] == 127;
}

Ipv4 ChooseOwnAddress(const std::vector<Ipv4>& resolved, const std::vector<Ipv4>& interfaces) {
    for (const Ipv4 address : resolved) {
        if (!IsLoopback(address) &&
            std::find(interfaces.begin(), interfaces.end(), address) != interfaces.end()) {
            return address;
        }
    }
    for (const Ipv4 address : interfaces) {
        if (!IsLoopback(address) && address != 0) {
            return address;
        }
    }
    for (const Ipv4 address : resolved) {
        if (!IsLoopback(address) && address != 0) {
            return address;
        }
    }
    return 0;
}

Ipv4 OwnHostAddress() {
    std::vector<Ipv4> resolved;
    char name[256] = {};
    // Passing one byte less than the buffer keeps its last byte zero, so the name stays terminated
    // even when truncated.
    if (gethostname(name, sizeof name - 1) == 0) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        // SOCK_DGRAM asks for one result per address instead of one per socket type, and the find
        // below still drops repeats.
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* result = nullptr;
        if (getaddrinfo(name, nullptr, &hints, &result) == 0) {
            for (const addrinfo* it = result; it != nullptr; it = it->ai_next) {
                // The address is kept as s_addr holds it, in network byte order.
                const Ipv4 address =
                    reinterpret_cast<const sockaddr_in*>(it->ai_addr)->sin_addr.s_addr;
                if (std::find(resolved.begin(), resolved.end(), address) == resolved.end()) {
                    resolved.push_back(address);
                }
            }
            freeaddrinfo(result);
        }
    }
    std::vector<Ipv4> interfaces;
    for (const AdapterAddress& adapter : ListAdapterAddresses()) {
        interfaces.push_back(adapter.address);
    }
    return ChooseOwnAddress(resolved, interfaces);
}

} // namespace platform
