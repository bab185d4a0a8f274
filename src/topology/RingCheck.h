#pragma once
// Does the switch table form a ring? The check picks a root switch from the link counters,
// searches depth-first along the switches' slots for a path back to the root, and on success the
// switches of the ring are laid out on a fixed pattern.

#include "topology/SwitchTable.h"

#include <cstdint>
#include <string>
#include <vector>

namespace topology {

struct CanvasPoint {
    int x = 0;
    int y = 0;
    bool operator==(const CanvasPoint&) const = default;
};

struct RingCheckResult {
    enum class Kind { NoRoot, NoRing, Ring };
    Kind kind = Kind::NoRoot;
    int depth = 0; // switches in the ring
    std::size_t root = 0;
    std::vector<std::uint8_t> marks;  // per switch: 1..depth = place in the ring
    std::vector<std::string> notices; // messages of the search's stack, in order

    // The message to show: 57352, 57353 or 57354 filled in.
    std::string Message() const;
};

// Reads the table only.
RingCheckResult CheckRing(const SwitchTable& table);

// Moves the switches of a found ring to their places; the others keep theirs.
void ApplyRingLayout(SwitchTable& table, const RingCheckResult& result);

// Positions 1..n of a ring of n switches (index 0 unused): 1 at the top, then clockwise.
std::vector<CanvasPoint> RingLayout(int n);

} // namespace topology
