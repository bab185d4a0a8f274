#pragma once
// The targets of the three search modes, held by the document for the current run. Loading,
// saving and the dialogs' validation rules live in TargetStore and TargetRules.

#include "platform/Address.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace inventory {

enum class SearchMode : int {
    Broadcast = 1,
    ByIp = 2,
    ByMac = 3,
};

struct IpRange {
    platform::Ipv4 from = 0; // wire order; from <= to as numbers
    platform::Ipv4 to = 0;
    bool operator==(const IpRange&) const = default;
};

struct SearchTargets {
    SearchMode mode = SearchMode::Broadcast;
    platform::Ipv4 broadcastAddress = 0xFFFFFFFFu;
    std::vector<platform::Ipv4> ipList;
    std::vector<IpRange> ipRanges;
    int rangeRate = 10; // unicast requests per second during a range walk
    std::vector<platform::Mac> macList;
    bool macRangeOn = false;
    platform::Mac macFrom{0, 0, 0, 0, 0, 0};
    platform::Mac macTo{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    bool operator==(const SearchTargets&) const = default;
};

} // namespace inventory
