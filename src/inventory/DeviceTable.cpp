#include "inventory/DeviceTable.h"

#include "protocol/Discovery.h"

#include <algorithm>

namespace inventory {

using platform::HostOrder;
using protocol::offset::kDeviceAddress;
using protocol::offset::kHardwareAddress;
using protocol::offset::kSenderAddress;

FilterVerdict ApplyAcceptanceFilter(const protocol::ManagementFrame& reply, SearchMode mode,
                                    const SearchTargets& targets) {
    switch (mode) {
    case SearchMode::ByIp: {
        const platform::Ipv4 device = reply.GetIpv4(kDeviceAddress);
        const platform::Ipv4 source = reply.GetIpv4(kSenderAddress);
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
            const auto [low, high] = std::minmax({HostOrder(range.from), HostOrder(range.to)});
            if (value >= low && value <= high) {
                verdict.pass = true;
                return verdict;
            }
        }
        return verdict;
    }
    case SearchMode::ByMac: {
        const platform::Mac mac = reply.GetMac(kHardwareAddress);
        FilterVerdict verdict;
        if (targets.macRangeOn) {
            const std::uint64_t value = platform::MacValue(mac);
            const auto [low, high] = std::minmax(
                {platform::MacValue(targets.macFrom), platform::MacValue(targets.macTo)});
            verdict.pass = value >= low && value <= high;
        } else {
            verdict.pass = std::find(targets.macList.begin(), targets.macList.end(), mac) !=
                           targets.macList.end();
        }
        return verdict;
    }
    case SearchMode::Broadcast:
    default:
        return FilterVerdict{true, false};
    }
}

DeviceTable::DeviceTable() {
    records_.reserve(kTableCapacity);
}

DeviceTable::~DeviceTable() = default;

int DeviceTable::AcceptReply(const protocol::ManagementFrame& reply, const SearchTargets& targets,
                             bool terminalServerOnly) {
    const FilterVerdict verdict = ApplyAcceptanceFilter(reply, searchMode_, targets);
    if (!verdict.pass) {
        return 0;
    }
    const auto record =
        protocol::DecodeSearchReply(reply, {verdict.useSourceAddress, terminalServerOnly});
    if (!record) {
        return 0;
    }
    return AddOrRefresh(*record);
}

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
            return -1 - (mid + 1);
        }
        if (order < 0) {
            high = mid - 1;
        } else {
            low = mid + 1;
        }
    }
    return -1 - low;
}

int DeviceTable::AddOrRefresh(const DeviceRecord& record) {
    otherIpSlot_ = -1;
    otherMacSlot_ = -1;
    refreshed_ = false;

    const int probe = Probe(record);
    if (probe >= 0) {
        DeviceRecord& match = at(probe);
        match.missedSearches = 0;
        if (SameKernelAp(match, record)) {
            return 0;
        }
        match.kernelMajor = record.kernelMajor;
        match.kernelMinor = record.kernelMinor;
        match.apInfo = record.apInfo;
        match.portStatus = record.portStatus;
        current_ = probe;
        refreshed_ = true;
        return 1;
    }

    if (count() >= kTableCapacity) {
        return 0;
    }
    const int slot = -1 - probe;
    records_.insert(records_.begin() + slot, std::make_unique<DeviceRecord>(record));
    MarkDuplicatesOfNew(slot);
    current_ = slot;
    return 1;
}

void DeviceTable::MarkDuplicatesOfNew(int slot) {
    DeviceRecord& added = at(slot);
    added.dupIp = 0;
    added.dupMac = 0;
    for (int i = 0; i < count(); ++i) {
        if (i == slot) {
            continue;
        }
        DeviceRecord& other = at(i);
        if (other.ipAddress == added.ipAddress) {
            added.dupIp = 1;
            if (!other.dupIp && otherIpSlot_ < 0) {
                other.dupIp = 1;
                otherIpSlot_ = i;
            }
        }
        if (other.macAddress == added.macAddress) {
            added.dupMac = 1;
            if (!other.dupMac && otherMacSlot_ < 0) {
                other.dupMac = 1;
                otherMacSlot_ = i;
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

int DeviceTable::PositionOf(int slot, bool ascending) const {
    if (slot < 0) {
        return slot;
    }
    return ascending ? slot : count() - 1 - slot;
}

std::optional<DeviceRecord> DeviceTable::FindByAddress(platform::Ipv4 address) const {
    for (const auto& record : records_) {
        if (record->ipAddress == address) {
            return *record;
        }
    }
    return std::nullopt;
}

void DeviceTable::Clear(SearchMode mode) {
    searchMode_ = mode;
    ClearRecords();
}

void DeviceTable::ClearRecords() {
    records_.clear();
    expiry_.clear();
    current_ = -1;
    otherIpSlot_ = -1;
    otherMacSlot_ = -1;
    refreshed_ = false;
}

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

int DeviceTable::RemoveNextExpired() {
    otherIpSlot_ = -1;
    otherMacSlot_ = -1;
    if (expiry_.empty()) {
        return -1;
    }
    const int slot = expiry_.back();
    expiry_.pop_back();
    if (slot >= count()) {
        return -1;
    }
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
        if (marked == 1) {
            at(found).*flag = 0;
            otherSlot = found;
        }
    };
    if (removed->dupIp) {
        clearLastMark([&](const DeviceRecord& r) { return r.ipAddress == removed->ipAddress; },
                      &DeviceRecord::dupIp, otherIpSlot_);
    }
    if (removed->dupMac) {
        clearLastMark([&](const DeviceRecord& r) { return r.macAddress == removed->macAddress; },
                      &DeviceRecord::dupMac, otherMacSlot_);
    }
    if (current_ >= count()) {
        current_ = count() - 1;
    }
    return slot;
}

void DeviceTable::SetAsideForRescan() {
    for (auto& record : records_) {
        if (record->loggedIn != 0 || record->Locating()) {
            if (setAside_.size() < static_cast<std::size_t>(kTableCapacity)) {
                setAside_.push_back(std::move(record));
            }
        }
    }
    std::erase(records_, nullptr);
}

void DeviceTable::MergeSetAside() {
    for (const auto& aside : setAside_) {
        for (auto& record : records_) {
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
    current_ = -1;
    return true;
}

} // namespace inventory
