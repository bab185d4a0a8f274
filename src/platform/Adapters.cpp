/*
 * Reads the host's network interfaces in two ways. ListAdapters fills Adapter records from three
 * rtnetlink caches (links, IPv4 addresses and routes), joined by interface index.
 * ListAdapterAddresses walks getifaddrs for a flat list of IPv4 addresses, each with a display
 * description. Both leave loopback interfaces out. The prefix and mask helpers convert between
 * prefix lengths and wire-order masks by way of HostOrder.
 */
#include "platform/Adapters.h"

#include "platform/Netlink.h"

#include <algorithm>
#include <arpa/inet.h>
#include <bit>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <memory>
#include <net/if.h>
#include <netinet/in.h>
#include <netlink/cache.h>
#include <netlink/route/addr.h>
#include <netlink/route/link.h>
#include <netlink/route/route.h>

namespace platform {

namespace {

std::string InterfaceAlias(const std::string& name) {
    // The name is joined into a sysfs path, so a name with '/' or a dot-only name would reach
    // outside the interface's directory; such names get no alias.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        return {};
    }
    // A missing file leaves the stream failed and the alias empty; only the first line is read,
    // and trailing newlines and spaces are dropped.
    std::ifstream in("/sys/class/net/" + name + "/ifalias");
    std::string alias;
    std::getline(in, alias);
    while (!alias.empty() && (alias.back() == '\n' || alias.back() == ' ')) {
        alias.pop_back();
    }
    return alias;
}

// A libnl cache, freed on every exit path.
struct CacheDeleter {
    void operator()(nl_cache* cache) const { nl_cache_free(cache); }
};
using Cache = std::unique_ptr<nl_cache, CacheDeleter>;

// The IPv4 address an nl_addr holds, when it holds one.
std::optional<Ipv4> Ipv4Of(nl_addr* address) {
    // Only an AF_INET address of exactly 4 bytes passes, so the four-byte read in FromOctets stays
    // inside the binary address.
    if (address == nullptr || nl_addr_get_family(address) != AF_INET ||
        nl_addr_get_len(address) != 4) {
        return std::nullopt;
    }
    return FromOctets(static_cast<const std::uint8_t*>(nl_addr_get_binary_addr(address)));
}

void AddGateways(nl_cache* routes, std::vector<Adapter>& adapters) {
    for (nl_object* object = nl_cache_get_first(routes); object != nullptr;
         object = nl_cache_get_next(object)) {
        auto* route = reinterpret_cast<rtnl_route*>(object);
        nl_addr* dst = rtnl_route_get_dst(route);
        // Keeps only IPv4 routes of the main table whose destination is absent or has prefix 0,
        // that is, default routes; a multipath default route contributes each of its next hops.
        if (rtnl_route_get_family(route) != AF_INET ||
            rtnl_route_get_table(route) != RT_TABLE_MAIN ||
            (dst != nullptr && nl_addr_get_prefixlen(dst) != 0)) {
            continue;
        }
        for (int i = 0; i < rtnl_route_get_nnexthops(route); ++i) {
            rtnl_nexthop* hop = rtnl_route_nexthop_n(route, i);
            const std::optional<Ipv4> gateway = Ipv4Of(rtnl_route_nh_get_gateway(hop));
            const int index = rtnl_route_nh_get_ifindex(hop);
            for (Adapter& adapter : adapters) {
                // A next hop without a gateway adds nothing, and a hop whose interface index
                // matches no adapter is dropped.
                if (gateway && adapter.index == index) {
                    adapter.gateways.push_back(*gateway);
                }
            }
        }
    }
}

} // namespace

Ipv4 InterfaceAddress::Netmask() const {
    return PrefixMask(prefix);
}

Ipv4 PrefixMask(int prefix) {
    if (prefix <= 0) {
        return 0;
    }
    if (prefix >= 32) {
        return 0xFFFFFFFFu;
    }
    return FromHostOrder(~((1u << (32 - prefix)) - 1u));
}

std::optional<int> MaskPrefix(Ipv4 mask) {
    const std::uint32_t value = HostOrder(mask);
    const int prefix = std::popcount(value);
    if (PrefixMask(prefix) != mask) {
        return std::nullopt;
    }
    return prefix;
}

Result<std::vector<Adapter>> ListAdapters() {
    NetlinkSocket sock;
    if (sock.get() == nullptr) {
        return Fail(sock.Error());
    }
    nl_cache* raw = nullptr;
    int rc = rtnl_link_alloc_cache(sock.get(), AF_UNSPEC, &raw);
    // The cache is wrapped before rc is checked, so anything libnl left in raw is freed on the
    // error path too.
    Cache links(raw);
    if (rc < 0) {
        return Fail("reading the interfaces: " + NetlinkErrorText(rc));
    }
    // raw is reset before each allocation; otherwise a call that fails without setting raw would
    // hand the previous cache's pointer to a second owner, and it would be freed twice.
    raw = nullptr;
    rc = rtnl_addr_alloc_cache(sock.get(), &raw);
    Cache addresses(raw);
    if (rc < 0) {
        return Fail("reading the addresses: " + NetlinkErrorText(rc));
    }
    raw = nullptr;
    rc = rtnl_route_alloc_cache(sock.get(), AF_INET, 0, &raw);
    Cache routes(raw);
    if (rc < 0) {
        return Fail("reading the routes: " + NetlinkErrorText(rc));
    }

    std::vector<Adapter> adapters;
    // Adapters come from the link cache first, because addresses and gateways are attached
    // afterwards by finding the adapter with the same index.
    for (nl_object* object = nl_cache_get_first(links.get()); object != nullptr;
         object = nl_cache_get_next(object)) {
        auto* link = reinterpret_cast<rtnl_link*>(object);
        if ((rtnl_link_get_flags(link) & IFF_LOOPBACK) != 0) {
            continue;
        }
        Adapter adapter;
        adapter.index = rtnl_link_get_ifindex(link);
        const char* name = rtnl_link_get_name(link);
        adapter.name = name != nullptr ? name : "";
        nl_addr* lladdr = rtnl_link_get_addr(link);
        // The hardware address is copied only when it is exactly six bytes long; otherwise mac
        // stays all zero.
        if (lladdr != nullptr && nl_addr_get_len(lladdr) == adapter.mac.size()) {
            std::memcpy(adapter.mac.data(), nl_addr_get_binary_addr(lladdr), adapter.mac.size());
        }
        adapters.push_back(std::move(adapter));
    }
    for (nl_object* object = nl_cache_get_first(addresses.get()); object != nullptr;
         object = nl_cache_get_next(object)) {
        auto* entry = reinterpret_cast<rtnl_addr*>(object);
        const std::optional<Ipv4> local = Ipv4Of(rtnl_addr_get_local(entry));
        // Skips non-IPv4 entries and entries without a readable local address.
        if (rtnl_addr_get_family(entry) != AF_INET || !local) {
            continue;
        }
        for (Adapter& adapter : adapters) {
            if (adapter.index == rtnl_addr_get_ifindex(entry)) {
                adapter.addresses.push_back({*local, rtnl_addr_get_prefixlen(entry)});
            }
        }
    }
    AddGateways(routes.get(), adapters);
    // Sorting after every attachment gives index order whatever order the caches were in.
    std::sort(adapters.begin(), adapters.end(),
              [](const Adapter& a, const Adapter& b) { return a.index < b.index; });
    return adapters;
}

std::vector<AdapterAddress> ListAdapterAddresses() {
    std::vector<AdapterAddress> out;
    ifaddrs* list = nullptr;
    // On failure the list is empty and there is nothing to free.
    if (::getifaddrs(&list) != 0) {
        return out;
    }
    for (const ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET ||
            (it->ifa_flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        AdapterAddress entry;
        sockaddr_in address{};
        // The address is copied into a sockaddr_in rather than read through a cast pointer; the
        // family was already checked to be AF_INET.
        std::memcpy(&address, it->ifa_addr, sizeof address);
        entry.address = address.sin_addr.s_addr;
        entry.addressText = FormatIpv4(entry.address);
        // The netmask stays 0 when the entry has none or it is not IPv4.
        if (it->ifa_netmask != nullptr && it->ifa_netmask->sa_family == AF_INET) {
            sockaddr_in mask{};
            std::memcpy(&mask, it->ifa_netmask, sizeof mask);
            entry.netmask = mask.sin_addr.s_addr;
        }
        entry.interfaceName = it->ifa_name != nullptr ? it->ifa_name : "";
        entry.description = entry.interfaceName;
        const std::string alias = InterfaceAlias(entry.interfaceName);
        if (!alias.empty()) {
            // For example "eth0" with the alias "uplink" is shown as "eth0 (uplink)".
            entry.description += " (" + alias + ")";
        }
        out.push_back(std::move(entry));
    }
    ::freeifaddrs(list);
    return out;
}

} // namespace platform
