/*
 * Holds the device inventory as a vector of owned records kept in ascending order of sortKey_, so
 * lookups use a binary search. A search reply goes through ApplyAcceptanceFilter, then
 * RecordFromReply, then AddOrRefresh, which either updates the matching record or inserts a new
 * one and marks duplicate addresses. Expiry runs in two steps: CollectExpired queues slots, and
 * RemoveNextExpired takes them out one at a time while undoing duplicate marks. A rescan moves
 * records aside with SetAsideForRescan and gives their state back with MergeSetAside once the new
 * replies are in.
 */
#include "inventory/DeviceTable.h"

#include <algorithm>

namespace inventory {

using platform::HostOrder;

// ByIp passes a reply when a listed address equals either the device's own address or the datagram
// source, or when the device's own address falls in a range. The record takes the source address
// only when the list entry matched the source and not the device's address.
FilterVerdict ApplyAcceptanceFilter(const protocol::SearchReply& reply, platform::Ipv4 source,
                                    SearchMode mode, const SearchTargets& targets) {
    switch (mode) {
    case SearchMode::ByIp: {
        const platform::Ipv4 device = reply.deviceAddress;
        FilterVerdict verdict;
        for (const platform::Ipv4 entry : targets.ipList) {
            if (entry == device || entry == source) {
                verdict.pass = true;
                verdict.useSourceAddress = entry == source && entry != device;
                return verdict;
            }
        }
        const std::uint32_t value = HostOrder(device);
        for (const IpRange& range : targets.ipRanges) {
            // Range ends are put in order first, so a range written backwards (from > to) still
            // matches.
            const auto [low, high] = std::minmax({HostOrder(range.from), HostOrder(range.to)});
            if (value >= low && value <= high) {
                verdict.pass = true;
                return verdict;
            }
        }
        return verdict;
    }
    case SearchMode::ByMac: {
        const platform::Mac& mac = reply.mac;
        FilterVerdict verdict;
        if (targets.macRangeOn) {
            const std::uint64_t value = platform::MacValue(mac);
            const auto [low, high] = std::minmax(
                {platform::MacValue(targets.macFrom), platform::MacValue(targets.macTo)});
            // The MAC is compared as a number, so the range is inclusive at both ends; with the
            // range off, only an exact list entry passes.
            verdict.pass = value >= low && value <= high;
        } else {
            verdict.pass = std::find(targets.macList.begin(), targets.macList.end(), mac) !=
                           targets.macList.end();
        }
        return verdict;
    }
    case SearchMode::Broadcast:
    default:
        // Broadcast and any unknown mode accept every reply and keep the device's own address.
        return FilterVerdict{true, false};
    }
}

DeviceTable::DeviceTable() {
    records_.reserve(kTableCapacity);
}

DeviceTable::~DeviceTable() = default;

TableOutcome DeviceTable::AcceptReply(const protocol::SearchReply& reply, platform::Ipv4 source,
                                      const SearchTargets& targets, bool terminalServerOnly) {
    const FilterVerdict verdict = ApplyAcceptanceFilter(reply, source, searchMode_, targets);
    if (!verdict.pass) {
        // An empty TableOutcome has change Dropped and slot -1.
        return {};
    }
    const auto record = RecordFromReply(
        reply, verdict.useSourceAddress ? source : reply.deviceAddress, terminalServerOnly);
    if (!record) {
        return {};
    }
    return AddOrRefresh(*record);
}

// A binary search in sortKey_ order. It returns the slot of a record with the same identity, or
// the insertion slot encoded as -1-slot; for example insertion at slot 3 returns -4, and
// AddOrRefresh decodes it as -1-(-4) = 3.
int DeviceTable::Probe(const DeviceRecord& record) const {
    int low = 0;
    int high = count() - 1;
    while (low <= high) {
        const int mid = low + (high - low) / 2;
        const DeviceRecord& probe = at(mid);
        if (SameIdentity(probe, record)) {
            return mid;
        }
        const int order = CompareBy(sortKey_, record, probe);
        if (order == 0) {
            // Equal in the key's order but another identity (same address pair, other model):
            // the record being looked for can only sit in this run of equals, on either side.
            for (int i = mid - 1; i >= 0 && CompareBy(sortKey_, record, at(i)) == 0; --i) {
                if (SameIdentity(at(i), record)) {
                    return i;
                }
            }
            for (int i = mid + 1; i < count() && CompareBy(sortKey_, record, at(i)) == 0; ++i) {
                if (SameIdentity(at(i), record)) {
                    return i;
                }
            }
            // No identity matched inside the run of equals, so the new record goes right after
            // mid; that still keeps the sort order, because it ties with its neighbours.
            return -1 - (mid + 1);
        }
        if (order < 0) {
            high = mid - 1;
        } else {
            low = mid + 1;
        }
    }
    // The loop ends with low at the first slot whose record sorts after the one looked for.
    return -1 - low;
}

TableOutcome DeviceTable::AddOrRefresh(const DeviceRecord& record) {
    using Change = TableOutcome::Change;
    const int probe = Probe(record);
    if (probe >= 0) {
        DeviceRecord& match = at(probe);
        // Any reply from a known device resets its missed count, whether or not anything changed,
        // which keeps it from expiring.
        match.missedSearches = 0;
        if (SameKernelAp(match, record)) {
            return {Change::Unchanged, probe};
        }
        // Port status is copied along with the kernel/AP block, but only when that block differs.
        match.kernelMajor = record.kernelMajor;
        match.kernelMinor = record.kernelMinor;
        match.apInfo = record.apInfo;
        match.portStatus = record.portStatus;
        return {Change::Refreshed, probe};
    }

    // Only a new device can find the table full; refreshing a known one is never refused.
    if (count() >= kTableCapacity) {
        return {Change::Full};
    }
    TableOutcome outcome{Change::Inserted, -1 - probe};
    records_.insert(records_.begin() + outcome.slot, std::make_unique<DeviceRecord>(record));
    MarkDuplicatesOfNew(outcome);
    return outcome;
}

void DeviceTable::MarkDuplicatesOfNew(TableOutcome& outcome) {
    const int slot = outcome.slot;
    DeviceRecord& added = at(slot);
    added.dupIp = 0;
    added.dupMac = 0;
    // Every other record is checked, but at most one other record per address kind is marked and
    // reported: the first one that was not marked already. Records already marked stay as they are
    // and are not reported.
    for (int i = 0; i < count(); ++i) {
        if (i == slot) {
            continue;
        }
        DeviceRecord& other = at(i);
        if (other.ipAddress == added.ipAddress) {
            added.dupIp = 1;
            if (!other.dupIp && outcome.otherIpSlot < 0) {
                other.dupIp = 1;
                outcome.otherIpSlot = i;
            }
        }
        if (other.macAddress == added.macAddress) {
            added.dupMac = 1;
            if (!other.dupMac && outcome.otherMacSlot < 0) {
                other.dupMac = 1;
                outcome.otherMacSlot = i;
            }
        }
    }
}

DeviceRecord* DeviceTable::ItemAt(int position, bool ascending) {
    if (position < 0 || position >= count()) {
        return nullptr;
    }
    return &at(PositionOf(position, ascending));
}

const DeviceRecord* DeviceTable::ItemAt(int position, bool ascending) const {
    if (position < 0 || position >= count()) {
        return nullptr;
    }
    return &at(PositionOf(position, ascending));
}

// The mapping is its own inverse: with count 5 and descending order, slot 0 gives position 4 and
// position 4 gives slot 0. Negative values such as -1 pass through unchanged.
int DeviceTable::PositionOf(int slot, bool ascending) const {
    if (slot < 0) {
        return slot;
    }
    return ascending ? slot : count() - 1 - slot;
}

// A linear scan that returns a copy of the first record in slot order with that address.
std::optional<DeviceRecord> DeviceTable::FindByAddress(platform::Ipv4 address) const {
    for (const auto& record : records_) {
        if (record->ipAddress == address) {
            return *record;
        }
    }
    return std::nullopt;
}

// The mode stored here is the one AcceptReply filters by.
void DeviceTable::Clear(SearchMode mode) {
    searchMode_ = mode;
    ClearRecords();
}

void DeviceTable::ClearRecords() {
    records_.clear();
    // The set-aside list is left alone, which lets Rescan clear the table between
    // SetAsideForRescan and MergeSetAside.
    expiry_.clear();
}

// A record added by hand never expires. Since AddOrRefresh resets the count to 0, a record is
// queued on the third collection in a row with no reply in between (0 to 1, 1 to 2, then queued).
// Slots go in ascending order.
void DeviceTable::CollectExpired() {
    expiry_.clear();
    for (int slot = 0; slot < count(); ++slot) {
        DeviceRecord& record = at(slot);
        if (record.manual != 0) {
            continue;
        }
        if (record.missedSearches < 2) {
            ++record.missedSearches;
        } else {
            expiry_.push_back(static_cast<std::uint16_t>(slot));
        }
    }
}

std::optional<Removal> DeviceTable::RemoveNextExpired() {
    if (expiry_.empty()) {
        return std::nullopt;
    }
    // Taking slots from the back removes the highest first, so the slots still in the queue keep
    // pointing at the same records.
    const int slot = expiry_.back();
    expiry_.pop_back();
    // A queued slot past the end (the table shrank in the meantime) ends the removals.
    if (slot >= count()) {
        return std::nullopt;
    }
    Removal removal{slot};
    const std::unique_ptr<DeviceRecord> removed =
        std::move(records_[static_cast<std::size_t>(slot)]);
    records_.erase(records_.begin() + slot);

    // When exactly one other marked record shares the address, it is no longer a duplicate.
    auto clearLastMark = [&](auto same, auto flag, int& otherSlot) {
        int found = -1;
        int marked = 0;
        for (int i = 0; i < count(); ++i) {
            if (same(at(i)) && at(i).*flag) {
                ++marked;
                found = i;
            }
        }
        // If two or more marked records still share the address they stay duplicates. The reported
        // slot uses the numbering after the erase.
        if (marked == 1) {
            at(found).*flag = 0;
            otherSlot = found;
        }
    };
    if (removed->dupIp) {
        clearLastMark([&](const DeviceRecord& r) { return r.ipAddress == removed->ipAddress; },
                      &DeviceRecord::dupIp, removal.otherIpSlot);
    }
    if (removed->dupMac) {
        clearLastMark([&](const DeviceRecord& r) { return r.macAddress == removed->macAddress; },
                      &DeviceRecord::dupMac, removal.otherMacSlot);
    }
    return removal;
}

void DeviceTable::SetAsideForRescan() {
    for (auto& record : records_) {
        // A record is moved only while the set-aside list is under capacity; the others stay in
        // the table, and Rescan's ClearRecords drops them.
        if (record->loggedIn != 0 || record->Locating()) {
            if (setAside_.size() < static_cast<std::size_t>(kTableCapacity)) {
                setAside_.push_back(std::move(record));
            }
        }
    }
    // Moving a record leaves a null pointer in its slot; these are erased, and the records left
    // keep their relative order.
    std::erase(records_, nullptr);
}

void DeviceTable::MergeSetAside() {
    for (const auto& aside : setAside_) {
        for (auto& record : records_) {
            // Every record with the same full description gets the state, not only the first.
            // Log-in and locate state are only added where missing and never overwrite what is
            // already there.
            if (!SameDescription(*aside, *record)) {
                continue;
            }
            if (aside->loggedIn != 0 && record->loggedIn == 0) {
                record->loggedIn = 1;
                record->userName = aside->userName;
                record->password = aside->password;
                record->modelCategory = aside->modelCategory;
            }
            if (aside->Locating() && !record->Locating()) {
                record->locateSince = aside->locateSince;
            }
        }
    }
    setAside_.clear();
}

bool DeviceTable::Resort(SortKey key) {
    if (key == sortKey_) {
        return false;
    }
    sortKey_ = key;
    const std::size_t n = records_.size();
    auto after = [&](std::size_t i, std::size_t j) {
        return CompareBy(key, *records_[i], *records_[j]) > 0;
    };
    // Shrinking-gap exchange passes; the gaps end in about n/2 neighbour passes.
    for (std::size_t b = 2; n / b != 0; ++b) {
        const std::size_t gap = n / b;
        for (std::size_t start = 0; start < gap; ++start) {
            for (std::size_t i = start; i + gap < n; i += gap) {
                if (after(i, i + gap)) {
                    std::swap(records_[i], records_[i + gap]);
                }
            }
        }
    }
    // The passes above leave the table sorted in practice but do not promise it; the lookup
    // probe depends on it, so finish with an insertion pass (no moves when already in order).
    for (std::size_t i = 1; i < n; ++i) {
        for (std::size_t j = i; j > 0 && after(j - 1, j); --j) {
            std::swap(records_[j - 1], records_[j]);
        }
    }
    return true;
}

} // namespace inventory
