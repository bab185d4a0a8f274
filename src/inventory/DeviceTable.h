#pragma once
// The inventory: one record per device that answered the current search, kept in ascending order
// of the current sort key, with duplicate-address marks, expiry of silent devices and the
// set-aside list that carries log-in and locate state across a rescan.
//
// All operations run on the UI thread; the table holds no lock.

#include "inventory/DeviceRecord.h"
#include "inventory/SearchTargets.h"
#include "inventory/SortKey.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace inventory {

inline constexpr int kTableCapacity = 512;

// Whether a reply passes the filter of the search mode, and whether the record takes the
// datagram's source address (bytes 8..11) as its address.
struct FilterVerdict {
    bool pass = false;
    bool useSourceAddress = false;
};

FilterVerdict ApplyAcceptanceFilter(const protocol::SearchReply& reply, platform::Ipv4 source,
                                    SearchMode mode, const SearchTargets& targets);

// What one reply did to the table.
struct TableOutcome {
    enum class Change {
        Inserted,  // a new record at `slot`
        Refreshed, // the record at `slot` took the reply's kernel/AP block
        Unchanged, // the record at `slot` matched it exactly; only its missed count was reset
        Dropped,   // the search-mode filter or the terminal-server rule turned it away
        Full,      // a new device, but the table holds 512 already
    };
    Change change = Change::Dropped;
    int slot = -1;
    // Records whose duplicate mark an insertion set, or -1.
    int otherIpSlot = -1;
    int otherMacSlot = -1;

    // The list has something to show: a row to insert or redraw.
    bool Changed() const { return change == Change::Inserted || change == Change::Refreshed; }
    bool operator==(const TableOutcome&) const = default;
};

// One expired record taken out of the table, and the records that lost their duplicate mark
// with it (slots after the removal), or -1.
struct Removal {
    int slot = -1;
    int otherIpSlot = -1;
    int otherMacSlot = -1;
    bool operator==(const Removal&) const = default;
};

class DeviceTable {
public:
    DeviceTable();
    ~DeviceTable();
    DeviceTable(const DeviceTable&) = delete;
    DeviceTable& operator=(const DeviceTable&) = delete;

    // Filters a decoded search reply by the search mode, makes its record and adds or
    // refreshes it. `source` is the datagram's source address.
    TableOutcome AcceptReply(const protocol::SearchReply& reply, platform::Ipv4 source,
                             const SearchTargets& targets, bool terminalServerOnly);
    TableOutcome AddOrRefresh(const DeviceRecord& record);

    // The record shown at a list position: slot `position` when ascending, count-1-position
    // otherwise; null outside the table.
    DeviceRecord* ItemAt(int position, bool ascending);
    const DeviceRecord* ItemAt(int position, bool ascending) const;
    // Maps a slot to a list position and back (the same mapping in both directions).
    int PositionOf(int slot, bool ascending) const;

    std::optional<DeviceRecord> FindByAddress(platform::Ipv4 address) const;

    void Clear(SearchMode mode);
    void ClearRecords();

    // Expiry: run at the start of every periodic search.
    void CollectExpired();
    // Removes the record of the highest listed slot; nothing when none is left to remove.
    std::optional<Removal> RemoveNextExpired();
    bool HasExpired() const { return !expiry_.empty(); }

    // Rescan: move logged-in and locating records aside, later give their state back to the
    // records that answered with the same full description.
    void SetAsideForRescan();
    void MergeSetAside();
    bool HasSetAside() const { return !setAside_.empty(); }
    int SetAsideCount() const { return static_cast<int>(setAside_.size()); }

    // Re-orders the table when the key differs from the current one; an equal key does nothing.
    // Returns whether the order was rebuilt.
    bool Resort(SortKey key);
    SortKey sortKey() const { return sortKey_; }

    int count() const { return static_cast<int>(records_.size()); }
    SearchMode searchMode() const { return searchMode_; }
    // Slot access for readers that walk the table in order.
    const DeviceRecord& at(int slot) const { return *records_[static_cast<std::size_t>(slot)]; }
    DeviceRecord& at(int slot) { return *records_[static_cast<std::size_t>(slot)]; }

private:
    // Slot of the record with the same identity, or the insertion slot (as a negative -1-slot).
    int Probe(const DeviceRecord& record) const;
    void MarkDuplicatesOfNew(TableOutcome& outcome);

    std::vector<std::unique_ptr<DeviceRecord>> records_;
    std::vector<std::unique_ptr<DeviceRecord>> setAside_;
    std::vector<std::uint16_t> expiry_;
    SortKey sortKey_ = kDefaultSortKey;
    SearchMode searchMode_ = SearchMode::Broadcast;
};

} // namespace inventory
