/*
 * Implements the device-table orders. Each key compares its own field first and, on a tie, falls
 * to the IPv4 address in host order and then the MAC bytes. The MAC key instead falls to the IPv4
 * address alone.
 */
#include "inventory/SortKey.h"

#include <cstring>

namespace inventory {
namespace {

int Sign(int value) {
    // Folds any memcmp result or difference into -1, 0 or 1.
    return (value > 0) - (value < 0);
}

int CompareBytes(const void* a, const void* b, std::size_t n) {
    return Sign(std::memcmp(a, b, n)); // memcmp compares as unsigned char
}

int CompareIpv4(const DeviceRecord& a, const DeviceRecord& b) {
    const auto x = platform::HostOrder(a.ipAddress);
    const auto y = platform::HostOrder(b.ipAddress);
    return (x > y) - (x < y);
}

int CompareMac(const DeviceRecord& a, const DeviceRecord& b) {
    return CompareBytes(a.macAddress.data(), b.macAddress.data(), a.macAddress.size());
}

int ThenIpv4Mac(int first, const DeviceRecord& a, const DeviceRecord& b) {
    if (first != 0) {
        return first;
    }
    if (const int ip = CompareIpv4(a, b); ip != 0) {
        return ip;
    }
    return CompareMac(a, b);
}

} // namespace

bool IsValidSortKey(int value) {
    return value >= static_cast<int>(SortKey::HostName) &&
           value <= static_cast<int>(SortKey::ApInfo);
}

int CompareBy(SortKey key, const DeviceRecord& a, const DeviceRecord& b) {
    switch (key) {
    case SortKey::HostName:
        // Exactly 16 bytes of each name are compared; names equal there tie and fall to address
        // and MAC.
        return ThenIpv4Mac(CompareBytes(a.hostName.data(), b.hostName.data(), 16), a, b);
    case SortKey::Model:
        return ThenIpv4Mac(CompareBytes(a.modelName.data(), b.modelName.data(), 16), a, b);
    case SortKey::Mac:
        if (const int mac = CompareMac(a, b); mac != 0) {
            return mac;
        }
        return CompareIpv4(a, b);
    case SortKey::Status:
        return ThenIpv4Mac(
            CompareBytes(a.portStatus.data(), b.portStatus.data(), a.portStatus.size()), a, b);
    case SortKey::Kernel: {
        // Major is compared numerically, then minor, so kernel 2.10 sorts after 2.9.
        int first = (a.kernelMajor > b.kernelMajor) - (a.kernelMajor < b.kernelMajor);
        if (first == 0) {
            first = (a.kernelMinor > b.kernelMinor) - (a.kernelMinor < b.kernelMinor);
        }
        return ThenIpv4Mac(first, a, b);
    }
    case SortKey::ApInfo:
        return ThenIpv4Mac(CompareBytes(a.apInfo.data(), b.apInfo.data(), a.apInfo.size()), a, b);
    case SortKey::Ipv4:
    // A key value outside the enum lands here and sorts by address, like the default key.
    default:
        return ThenIpv4Mac(0, a, b);
    }
}

} // namespace inventory
