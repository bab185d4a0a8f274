#pragma once
// The orders the device table can be kept in.

#include "inventory/DeviceRecord.h"

namespace inventory {

enum class SortKey : int {
    HostName = 2,
    Model = 3,
    Ipv4 = 4,
    Mac = 5,
    Status = 6,
    Kernel = 7,
    ApInfo = 8,
};

inline constexpr SortKey kDefaultSortKey = SortKey::Ipv4;

bool IsValidSortKey(int value);

// Negative, zero or positive as `a` comes before, with or after `b` in the key's order
// (all ascending, bytes compared unsigned).
int CompareBy(SortKey key, const DeviceRecord& a, const DeviceRecord& b);

} // namespace inventory
