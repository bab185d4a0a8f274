#include "topology/RingCheck.h"
#include "TestHelpers.h"
#include "topology/IndexStack.h"

#include <gtest/gtest.h>

#include <map>

namespace topology {

void PrintTo(const CanvasPoint& p, std::ostream* out) {
    *out << "(" << p.x << ", " << p.y << ")";
}

namespace {

using testing::MacOf;
using testing::Reply;

// The expected places of rings of 1 to 8 switches, position 1 first.
const std::map<int, std::vector<CanvasPoint>> kPlaces = {
    {1, {{562, -409}}},
    {2, {{562, -281}, {50, -537}}},
    {3, {{562, -281}, {818, -537}, {306, -537}}},
    {4, {{562, -217}, {818, -409}, {306, -601}, {306, -409}}},
    {5, {{562, -217}, {818, -409}, {818, -601}, {306, -601}, {306, -409}}},
    {6, {{562, -178}, {818, -331}, {818, -484}, {306, -637}, {50, -484}, {306, -331}}},
    {7,
     {{560, -178}, {730, -331}, {900, -484}, {730, -637}, {390, -637}, {220, -484}, {390, -331}}},
    {8,
     {{560, -153},
      {730, -281},
      {900, -409},
      {730, -537},
      {390, -665},
      {220, -537},
      {220, -409},
      {390, -281}}},
};

TEST(RingLayout, PlacesOfSmallRings) {
    for (const auto& [n, places] : kPlaces) {
        const std::vector<CanvasPoint> layout = RingLayout(n);
        ASSERT_EQ(layout.size(), places.size() + 1) << n;
        for (std::size_t i = 0; i < places.size(); ++i) {
            EXPECT_EQ(layout[i + 1], places[i]) << "n=" << n << " position " << i + 1;
        }
    }
}

TEST(RingLayout, LargeRingStaysOnTheCanvas) {
    const std::vector<CanvasPoint> layout = RingLayout(150);
    for (int i = 1; i <= 150; ++i) {
        EXPECT_GE(layout[i].x, 0);
        EXPECT_LT(layout[i].x, 1280);
        EXPECT_LE(layout[i].y, 0);
        EXPECT_GT(layout[i].y, -1280);
    }
}

// n switches 1..n, each naming the next at slot 0 and the previous at slot 1.
SwitchTable Ring(int n) {
    SwitchTable table;
    for (int i = 0; i < n; ++i) {
        const std::uint32_t self = static_cast<std::uint32_t>(i + 1);
        const std::uint32_t next = static_cast<std::uint32_t>((i + 1) % n + 1);
        const std::uint32_t previous = static_cast<std::uint32_t>((i + n - 1) % n + 1);
        table.Merge(Reply(self, {next, previous}));
    }
    return table;
}

TEST(RingCheck, RingsOfThreeToEightTakeTheirPlaces) {
    for (int n = 3; n <= 8; ++n) {
        SwitchTable table = Ring(n);
        for (std::size_t i = 0; i < table.Count(); ++i) {
            ASSERT_EQ(table[i].linkCounter, 4) << n;
        }
        const RingCheckResult result = CheckRing(table);
        ASSERT_EQ(result.kind, RingCheckResult::Kind::Ring) << n;
        EXPECT_EQ(result.depth, n);
        EXPECT_EQ(result.root, 0u); // no odd counter: the first switch with an address
        EXPECT_EQ(result.Message(),
                  "Ring Found! There are " + std::to_string(n) + " switches in a ring loop.");
        ApplyRingLayout(table, result);
        const std::vector<CanvasPoint>& places = kPlaces.at(n);
        for (int i = 0; i < n; ++i) {
            const SwitchRecord& s =
                table[table.Find(MacOf(static_cast<std::uint32_t>(i + 1))).value()];
            EXPECT_EQ((CanvasPoint{s.x, s.y}), places[static_cast<std::size_t>(i)])
                << "n=" << n << " switch " << i + 1;
        }
    }
}

TEST(RingCheck, NoRootCases) {
    SwitchTable empty;
    SwitchTable pair;
    pair.Merge(Reply(1, {2}));
    pair.Merge(Reply(2, {1}));
    EXPECT_EQ(pair[0].linkCounter, 2);
    EXPECT_EQ(pair[1].linkCounter, 2);
    SwitchTable silentOnly; // degree 2 but no address and no odd counter
    silentOnly.Merge(Reply(1, {2, 2}));
    silentOnly[0].ip = 0;
    for (SwitchTable* table : {&empty, &pair, &silentOnly}) {
        const RingCheckResult result = CheckRing(*table);
        EXPECT_EQ(result.kind, RingCheckResult::Kind::NoRoot);
        EXPECT_EQ(result.Message(), "Can't find a root switch in the LAN!");
    }
}

TEST(RingCheck, LineHasNoRing) {
    SwitchTable table;
    table.Merge(Reply(1, {2}));
    table.Merge(Reply(2, {1, 3}));
    table.Merge(Reply(3, {2, 4}));
    table.Merge(Reply(4, {3}));
    const RingCheckResult result = CheckRing(table);
    EXPECT_EQ(result.kind, RingCheckResult::Kind::NoRing);
    EXPECT_EQ(result.Message(), "Can't find a Ring!");
    EXPECT_TRUE(result.notices.empty());
}

TEST(RingCheck, RingWithSilentNeighboursAndStragglersOutside) {
    // A ring of six; switches 2, 4 and 6 also lead to a switch that never replies, and a
    // replying straggler hangs off switch 1 through its first slot.
    SwitchTable table;
    table.Merge(Reply(1, {20, 2, 6}));
    table.Merge(Reply(2, {3, 1, 12}));
    table.Merge(Reply(3, {4, 2}));
    table.Merge(Reply(4, {5, 3, 14}));
    table.Merge(Reply(5, {6, 4}));
    table.Merge(Reply(6, {1, 5, 16}));
    table.Merge(Reply(20, {1}));
    ASSERT_EQ(table.Count(), 10u);
    table[table.Find(MacOf(12)).value()].x = 777;

    const RingCheckResult result = CheckRing(table);
    ASSERT_EQ(result.kind, RingCheckResult::Kind::Ring);
    EXPECT_EQ(result.depth, 6);
    // Counters 5 (odd) on 2, 6 and 4: the last of them in table order (4) is the root.
    EXPECT_EQ(result.root, table.Find(MacOf(4)).value());
    ApplyRingLayout(table, result);
    EXPECT_EQ(table[table.Find(MacOf(12)).value()].x, 777); // off the ring: stays
    // From the root along first slots; switch 1's first slot leads to the straggler, so its
    // second is taken.
    const std::uint32_t order[] = {4, 5, 6, 1, 2, 3};
    for (int i = 0; i < 6; ++i) {
        const SwitchRecord& s = table[table.Find(MacOf(order[i])).value()];
        EXPECT_EQ((CanvasPoint{s.x, s.y}), kPlaces.at(6)[static_cast<std::size_t>(i)]) << i;
    }
}

TEST(IndexStack, OverflowAndUnderflowAreReported) {
    std::vector<std::string> said;
    IndexStack stack([&said](std::string_view text) { said.emplace_back(text); });
    EXPECT_EQ(stack.Pop(), 0);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "Stack is empty! It can't pop...!");
    for (int i = 0; i < 500; ++i) {
        stack.Push(i);
    }
    EXPECT_TRUE(stack.IsFull());
    EXPECT_EQ(said.size(), 1u);
    stack.Push(1000);
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[1], "Stack overflow error - Possible Data Loss !");
    EXPECT_EQ(stack.Pop(), 499); // the dropped value never got in
    stack.Clear();
    EXPECT_TRUE(stack.IsEmpty());
}

} // namespace
} // namespace topology
