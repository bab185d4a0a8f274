#pragma once
// The inventory: one record per device that answered the current search, kept in ascending order
// of the current sort key, with duplicate-address marks, expiry of silent devices and the
// set-aside list that carries log-in and locate state across a rescan.
//
// All operations run on the UI thread; the table holds no lock.

#include "inventory/DeviceRecord.h"
#include "inventory/SearchTargets.h"
#include "inventory/SortKey.h"
#include "protocol/ManagementFrame.h"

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

FilterVerdict ApplyAcceptanceFilter(const protocol::ManagementFrame& reply, SearchMode mode,
                                    const SearchTargets& targets);

class DeviceTable {
public:
    DeviceTable();
    ~DeviceTable();
    DeviceTable(const DeviceTable&) = delete;
    DeviceTable& operator=(const DeviceTable&) = delete;

    // Decodes a search reply, filters it by the search mode and adds or refreshes a record.
    // 1 when a record was inserted or changed; 0 when the reply was dropped, rejected or
    // identical to the record it matched.
    int AcceptReply(const protocol::ManagementFrame& reply, const SearchTargets& targets,
                    bool terminalServerOnly);
    int AddOrRefresh(const DeviceRecord& record);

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
    // Removes the highest listed slot; returns it, or -1 when nothing is left to remove.
    int RemoveNextExpired();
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
    int current() const { return current_; }
    int otherIpSlot() const { return otherIpSlot_; }
    int otherMacSlot() const { return otherMacSlot_; }
    bool refreshed() const { return refreshed_; }
    SearchMode searchMode() const { return searchMode_; }
    // Slot access for readers that walk the table in order.
    const DeviceRecord& at(int slot) const { return *records_[static_cast<std::size_t>(slot)]; }
    DeviceRecord& at(int slot) { return *records_[static_cast<std::size_t>(slot)]; }

private:
    // Slot of the record with the same identity, or the insertion slot (as a negative -1-slot).
    int Probe(const DeviceRecord& record) const;
    void MarkDuplicatesOfNew(int slot);

    std::vector<std::unique_ptr<DeviceRecord>> records_;
    std::vector<std::unique_ptr<DeviceRecord>> setAside_;
    std::vector<std::uint16_t> expiry_;
    SortKey sortKey_ = kDefaultSortKey;
    SearchMode searchMode_ = SearchMode::Broadcast;
    int current_ = -1;
    int otherIpSlot_ = -1;
    int otherMacSlot_ = -1;
    bool refreshed_ = false;
};

} // namespace inventory
