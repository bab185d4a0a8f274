#pragma once
// A made-up adapter address for tests of the "NIC Selection" list.

#include "platform/Adapters.h"

namespace testsupport {

inline platform::AdapterAddress Adapter(const char* address, const char* description) {
    platform::AdapterAddress a;
    a.address = *platform::ParseIpv4(address);
    a.addressText = address;
    a.interfaceName = description;
    a.description = description;
    return a;
}

} // namespace testsupport
