/*
 * CheckRing picks a root, then searches depth-first with an IndexStack of packed (switch, slot)
 * pairs as the path. marks records each switch's depth on that path, with 255 for excluded or
 * abandoned switches, and stack messages are collected into notices. ApplyRingLayout then moves
 * each switch marked 1..depth to that position of RingLayout.
 */
#include "topology/RingCheck.h"

#include "topology/IndexStack.h"
#include "topology/Strings.h"

#include <cstdio>

namespace topology {
namespace {

constexpr std::uint8_t kExcluded = 255;

} // namespace

std::string RingCheckResult::Message() const {
    switch (kind) {
    case Kind::NoRoot:
        return std::string(text::kNoRoot.text);
    case Kind::NoRing:
        return std::string(text::kNoRing.text);
    case Kind::Ring:
        break;
    }
    char line[128];
    // The ring text's %d receives the number of switches in the ring.
    std::snprintf(line, sizeof line, std::string(text::kRingFound.text).c_str(), depth);
    return line;
}

RingCheckResult CheckRing(const SwitchTable& table) {
    RingCheckResult result;
    const std::size_t count = table.Count();
    std::vector<int> degree(count);
    result.marks.assign(count, 0);

    std::optional<std::size_t> root;
    for (std::size_t i = 0; i < count; ++i) {
        const int counter = table[i].linkCounter;
        // Counter 3 or 4 gives degree 2, counter 1 gives 1. Degree below 2 excludes the switch
        // before the search starts.
        degree[i] = (counter + 1) / 2;
        if (counter >= 3 && counter % 2 == 1) {
            root = i; // a later one replaces an earlier one
        }
        result.marks[i] = degree[i] < 2 ? kExcluded : 0;
    }
    // Fallback root: the first switch with a nonzero IP address and degree of at least 2.
    if (!root) {
        for (std::size_t i = 0; i < count; ++i) {
            if (table[i].ip != 0 && degree[i] >= 2) {
                root = i;
                break;
            }
        }
    }
    if (!root) {
        result.kind = RingCheckResult::Kind::NoRoot;
        return result;
    }
    result.root = *root;

    IndexStack stack([&result](std::string_view text) { result.notices.emplace_back(text); });
    auto& m = result.marks;
    auto neighbour = [&table](std::size_t index, std::size_t slot) -> std::size_t {
        return table[index].slotIndex[slot];
    };
    // A slot index of count or more names no switch in the table.
    auto unusable = [&](std::size_t b) { return b >= count; };

    int depth = 1;
    m[*root] = 1;
    stack.Push(IndexStack::Pack(*root, 0));
    std::size_t b = neighbour(*root, 0);
    for (;;) {
        if (b == *root) {
            result.kind = RingCheckResult::Kind::Ring;
            result.depth = depth;
            return result;
        }
        // An unvisited switch goes onto the path at its slot 0, one level deeper, and the search
        // follows that slot.
        if (!unusable(b) && m[b] == 0) {
            stack.Push(IndexStack::Pack(b, 0));
            ++depth;
            m[b] = static_cast<std::uint8_t>(depth);
            const std::size_t last = b;
            b = neighbour(b, 0);
            // Trace root → B → root: b goes back to B, which is marked 2, so the next pass
            // backtracks, pops (B, 0) and tries B's slot 1.
            if (b == *root && depth == 2) {
                b = last; // straight back to the root is no ring
            }
            continue;
        }
        // Excluded, abandoned or already on the path: try the next slot of the deepest switch
        // that has one left.
        int packed = stack.Pop();
        // Unpacking divides by 256, so slots must stay below 256.
        std::size_t e = static_cast<std::size_t>(packed / 256);
        std::size_t f = static_cast<std::size_t>(packed % 256);
        // Slot f was the last usable one when f + 1 reaches the degree or kSlots. That switch is
        // abandoned, its depth is given back, and the next entry down is popped. An empty stack
        // means every path failed.
        while (f + 1 >= static_cast<std::size_t>(degree[e]) || f + 1 >= kSlots) {
            depth = m[e] - 1;
            m[e] = kExcluded;
            if (stack.IsEmpty()) {
                result.kind = RingCheckResult::Kind::NoRing;
                return result;
            }
            packed = stack.Pop();
            e = static_cast<std::size_t>(packed / 256);
            f = static_cast<std::size_t>(packed % 256);
        }
        // The switch goes back onto the path with its next slot, and that neighbour is tried.
        stack.Push(IndexStack::Pack(e, f + 1));
        b = neighbour(e, f + 1);
    }
}

void ApplyRingLayout(SwitchTable& table, const RingCheckResult& result) {
    if (result.kind != RingCheckResult::Kind::Ring) {
        return;
    }
    // Holds depth + 1 points, so every mark from 1 to depth is a valid index.
    const std::vector<CanvasPoint> places = RingLayout(result.depth);
    // Taking the smaller size keeps a result with fewer marks than the table from reading past its
    // end.
    const std::size_t count = std::min(table.Count(), result.marks.size());
    for (std::size_t i = 0; i < count; ++i) {
        const int mark = result.marks[i];
        if (mark >= 1 && mark <= result.depth) {
            table[i].x = places[static_cast<std::size_t>(mark)].x;
            table[i].y = places[static_cast<std::size_t>(mark)].y;
        }
    }
}

std::vector<CanvasPoint> RingLayout(int n) {
    std::vector<CanvasPoint> p(static_cast<std::size_t>(std::max(n, 0)) + 1);
    if (n < 1) {
        return p;
    }
    auto at = [&p](int i) -> CanvasPoint& { return p[static_cast<std::size_t>(i)]; };
    // For n = 4: a = 4, sx = 256, h = 2, sy = 192, and point 1 is at (562, 217) before negation;
    // point 2 gets x 818 and y 409.
    const int a = ((n + 1) / 4) * 2 + 2;
    const int sx = 1024 / a;
    const int h = n / 2;
    const int sy = 768 / (h + 2);
    at(1).x = (a / 2) * sx + 50;
    at(1).y = sy + 25;
    // e is the last index placed to the right of point 1: h for an even n, h + 1 for an odd one.
    const int e = (n % 2 == 1) ? h + 1 : h;
    for (int i = 2, j = e; i <= j; ++i, --j) {
        at(i).x = at(j).x = at(1).x + (i - 1) * sx;
    }
    for (int k = e + 1, m = n; k <= m; ++k, --m) {
        at(k).x = at(m).x = at(1).x - (k - e) * sx;
    }
    for (int i = 2, j = n; i <= j; ++i, --j) {
        at(i).y = at(j).y = at(1).y + (i - 1) * sy;
    }
    for (int i = 1; i <= n; ++i) {
        // Every y is negated, so all points end up with negative y values.
        at(i).y = -at(i).y;
    }
    return p;
}

} // namespace topology
