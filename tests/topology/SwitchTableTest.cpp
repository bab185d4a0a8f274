/*
 * Exercises SwitchTable::Merge, which folds a SwitchReply into a fixed table of SwitchRecords. The
 * replying switch gets its name, ip and slot entries, and each neighbour MAC gets a record of its
 * own that is known by MAC only until it replies. linkCounter counts link ends on each record. The
 * cases cover a fresh table, a cleared table, re-replies that keep the index and coordinates, self
 * links, long descriptions and the 150-record cap, where a merge stops partway through.
 */
#include "topology/SwitchTable.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

namespace topology {
namespace {

using testing::MacOf;
using testing::Reply;

TEST(SwitchTable, StartsClean) {
    SwitchTable table;
    EXPECT_EQ(table.Count(), 0u);
    // Index 0 is readable even while Count() is zero. An unused record shows kFreeMac, ip 0 and no
    // filled slots, with kUnusedPort in its port slots, checked here at slot 31.
    const SwitchRecord& r = table[0];
    EXPECT_EQ(r.mac, kFreeMac);
    EXPECT_EQ(r.ip, 0u);
    EXPECT_EQ(r.FilledSlots(), 0u);
    EXPECT_EQ(r.localPort[31], kUnusedPort);
}

TEST(SwitchTable, ReplyAddsSwitchAndNeighbours) {
    SwitchTable table;
    // Reply(1, {2, 3}) carries two entries on ports 1 and 2, described "port 1" and "port 2". Slot
    // 1 therefore holds MAC 3 and local port 2, and its slotIndex points at record 2, where switch
    // 3 was appended after switch 2.
    const MergeOutcome outcome = table.Merge(Reply(1, {2, 3}, "core"));
    EXPECT_FALSE(outcome.tableFull);
    EXPECT_EQ(outcome.entriesTaken, 2u);
    ASSERT_EQ(table.Count(), 3u);
    const SwitchRecord& core = table[0];
    EXPECT_EQ(NameText(core.name), "core");
    EXPECT_EQ(core.linkCounter, 2);
    EXPECT_EQ(core.FilledSlots(), 2u);
    EXPECT_EQ(core.slotMac[1], MacOf(3));
    EXPECT_EQ(core.slotIndex[1], 2);
    EXPECT_EQ(core.localPort[1], 2);
    EXPECT_EQ(core.DescriptionText(1), "port 2");
    // Neighbours are known by their MAC only.
    EXPECT_EQ(table[1].mac, MacOf(2));
    EXPECT_EQ(table[1].ip, 0u);
    EXPECT_EQ(NameText(table[1].name), "");
    EXPECT_EQ(table[1].linkCounter, 1);
    // Every record, replied or only named, gets a coordinate with x in 0..799 and y in -499..0.
    for (std::size_t i = 0; i < table.Count(); ++i) {
        EXPECT_GE(table[i].x, 0);
        EXPECT_LE(table[i].x, 799);
        EXPECT_LE(table[i].y, 0);
        EXPECT_GE(table[i].y, -499);
    }
}

TEST(SwitchTable, ReReplyKeepsIndexAndPositionAndOverwritesSlotsFromZero) {
    SwitchTable table;
    table.Merge(Reply(1, {2, 3, 4}));
    table.Merge(Reply(5, {1}));
    table[0].x = 321;
    table[0].y = -123;
    // Counters are reset before the re-reply, so the final linkCounter of 1 comes only from the
    // one entry in the new reply.
    table.ResetLinkCounters();

    SwitchReply again = Reply(1, {6}, "renamed");
    again.ip = platform::MakeIpv4(10, 9, 9, 9);
    table.Merge(again);
    ASSERT_EQ(table.Find(MacOf(1)), 0u);
    const SwitchRecord& r = table[0];
    EXPECT_EQ(r.x, 321);
    EXPECT_EQ(r.y, -123);
    EXPECT_EQ(NameText(r.name), "renamed");
    EXPECT_EQ(platform::FormatIpv4(r.ip), "10.9.9.9");
    EXPECT_EQ(r.slotMac[0], MacOf(6));
    // Slots beyond this reply's entries stay as they were.
    EXPECT_EQ(r.FilledSlots(), 3u);
    EXPECT_EQ(r.slotMac[2], MacOf(4));
    EXPECT_EQ(r.linkCounter, 1);
    // Six records: switches 1 to 4 from the first reply, 5 from the second, and the new neighbour
    // 6.
    EXPECT_EQ(table.Count(), 6u);
}

TEST(SwitchTable, NeighbourThatRepliesLaterKeepsItsRecord) {
    SwitchTable table;
    table.Merge(Reply(1, {2}));
    const std::int32_t x = table[1].x;
    const std::int32_t y = table[1].y;
    // Switch 2 already sits at index 1 as a neighbour, so its reply fills that record in place.
    // The 1–2 link is then counted once from each side, which gives both records a counter of 2.
    table.Merge(Reply(2, {1}, "late"));
    ASSERT_EQ(table.Count(), 2u);
    EXPECT_EQ(NameText(table[1].name), "late");
    EXPECT_NE(table[1].ip, 0u);
    EXPECT_EQ(table[1].x, x);
    EXPECT_EQ(table[1].y, y);
    EXPECT_EQ(table[0].linkCounter, 2);
    EXPECT_EQ(table[1].linkCounter, 2);
}

TEST(SwitchTable, SelfLinkCountsTwice) {
    SwitchTable table;
    // A switch that names itself adds both link ends to its own record, and its slot points back
    // at index 0.
    table.Merge(Reply(1, {1}));
    ASSERT_EQ(table.Count(), 1u);
    EXPECT_EQ(table[0].linkCounter, 2);
    EXPECT_EQ(table[0].slotIndex[0], 0);
}

TEST(SwitchTable, LongDescriptionFillsItsSlotWithoutTerminator) {
    SwitchTable table;
    SwitchReply reply = Reply(1, {2});
    // 255 characters fill the description buffer completely, and DescriptionText must still return
    // all of them.
    reply.entries[0].description.assign(255, 'x');
    table.Merge(reply);
    EXPECT_EQ(table[0].DescriptionText(0), std::string(255, 'x'));
    // Merging again with a shorter text must zero the rest of the buffer rather than leave the old
    // 'x's behind it.
    reply.entries[0].description = "short";
    table.Merge(reply);
    EXPECT_EQ(table[0].DescriptionText(0), "short");
    EXPECT_EQ(table[0].descriptions[0][5], '\0');
    EXPECT_EQ(table[0].descriptions[0][254], '\0');
}

TEST(SwitchTable, HundredAndFiftyAtMost) {
    SwitchTable table;
    // Replies with no entries add only the replying switch, so this loop fills 149 records.
    for (std::uint32_t i = 1; i <= 149; ++i) {
        table.Merge(Reply(i, {}));
    }
    ASSERT_EQ(table.Count(), 149u);
    // The 150th switch, added as a neighbour, is accepted.
    EXPECT_FALSE(table.Merge(Reply(1, {150})).tableFull);
    EXPECT_EQ(table.Count(), 150u);

    // A new replying switch is refused whole.
    EXPECT_TRUE(table.Merge(Reply(151, {1})).tableFull);
    EXPECT_EQ(table.Count(), 150u);
    EXPECT_FALSE(table.Find(MacOf(151)));
    // Switch 1 keeps the counter of 1 from its link to 150, because the refused reply changed
    // nothing.
    EXPECT_EQ(table[0].linkCounter, 1);

    // A known switch naming a new neighbour keeps the entries before it, and its counter stays.
    const std::uint8_t before = table[1].linkCounter;
    // Entry 3 is already known and is taken. 152 would be a 151st record, so the merge stops
    // there, and 4 is never reached.
    const MergeOutcome outcome = table.Merge(Reply(2, {3, 152, 4}));
    EXPECT_TRUE(outcome.tableFull);
    EXPECT_EQ(outcome.entriesTaken, 1u);
    EXPECT_EQ(table[1].slotMac[0], MacOf(3));
    EXPECT_EQ(table[1].localPort[1], kUnusedPort);
    EXPECT_EQ(table[1].linkCounter, before);
    EXPECT_EQ(table[2].linkCounter, 1); // switch 3 was named before the table ran full
}

TEST(SwitchTable, ClearMakesEveryRecordClean) {
    SwitchTable table;
    table.Merge(Reply(1, {2, 3}));
    table.Clear();
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_EQ(table[0].mac, kFreeMac);
    EXPECT_EQ(table[0].FilledSlots(), 0u);
    EXPECT_EQ(table[0].linkCounter, 0);
    // Clear empties the slots down to an all-zero Mac, not only the record MAC.
    EXPECT_EQ(table[0].slotMac[0], Mac{});
    table.Merge(Reply(4, {}));
    // After Clear, the next new switch takes index 0 again.
    EXPECT_EQ(table.Find(MacOf(4)), 0u);
}

} // namespace
} // namespace topology
