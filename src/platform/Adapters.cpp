#include "platform/Adapters.h"

#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace platform {

namespace {

std::string InterfaceAlias(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        return {};
    }
    std::ifstream in("/sys/class/net/" + name + "/ifalias");
    std::string alias;
    std::getline(in, alias);
    while (!alias.empty() && (alias.back() == '\n' || alias.back() == ' ')) {
        alias.pop_back();
    }
    return alias;
}

} // namespace

std::vector<AdapterAddress> ListAdapterAddresses() {
    std::vector<AdapterAddress> out;
    ifaddrs* list = nullptr;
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
        std::memcpy(&address, it->ifa_addr, sizeof address);
        entry.address = address.sin_addr.s_addr;
        entry.addressText = FormatIpv4(entry.address);
        if (it->ifa_netmask != nullptr && it->ifa_netmask->sa_family == AF_INET) {
            sockaddr_in mask{};
            std::memcpy(&mask, it->ifa_netmask, sizeof mask);
            entry.netmask = mask.sin_addr.s_addr;
        }
        entry.interfaceName = it->ifa_name != nullptr ? it->ifa_name : "";
        entry.description = entry.interfaceName;
        const std::string alias = InterfaceAlias(entry.interfaceName);
        if (!alias.empty()) {
            entry.description += " (" + alias + ")";
        }
        out.push_back(std::move(entry));
    }
    ::freeifaddrs(list);
    return out;
}

} // namespace platform
