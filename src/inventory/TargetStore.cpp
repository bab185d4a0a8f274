/*
 * Moves search targets and the three dialogs' lists between SearchTargets and the settings store.
 * Lists are stored as a count plus values numbered from 1. Each load bounds the count with
 * StoredCount, and each store reads the old count before overwriting it, so DeleteSurplus can
 * remove entries the shorter list no longer uses. Selected IP entries become the IP targets, while
 * the broadcast and MAC dialog lists take their selection from the current targets instead of
 * storing it. StoreSearchTargets writes the broadcast address, MAC targets, MAC range and mode,
 * but not the IP list, which StoreIpList writes.
 */
#include "inventory/TargetStore.h"

#include <algorithm>
#include <optional>

namespace inventory {

namespace {

using platform::SettingsStore;

constexpr std::string_view kDefaultIpText = "0.0.0.0";
constexpr std::string_view kDefaultMacText = "00:00:00:00:00:00";
constexpr std::string_view kDefaultToText = "FF:FF:FF:FF:FF:FF";

// Numbered(prefix, 3) is the prefix followed by "3"; lists count from 1.
std::string Numbered(std::string_view prefix, int k) {
    return std::string(prefix) + std::to_string(k);
}

// Deletes the numbered values above `count`: up to the count stored before, and on as long as
// values follow (a store edited by hand may hold more than its count says).
void DeleteSurplus(SettingsStore& store, std::string_view section, int oldCount, int count,
                   std::initializer_list<std::string_view> prefixes) {
    // Example: with old count 5, new count 2 and hand-added values up to 7, k runs 3..7 deleting
    // each, then stops at 8, the first k above 5 with nothing held.
    for (int k = count + 1;; ++k) {
        bool any = false;
        for (std::string_view prefix : prefixes) {
            // HasValue is asked before the delete and before `any`, so it is always evaluated and
            // sees the value still present.
            any = store.HasValue(section, Numbered(prefix, k)) || any;
            store.DeleteValue(section, Numbered(prefix, k));
        }
        if (!any && k > oldCount) {
            break;
        }
    }
}

// A stored list count, bounded by the values the section really holds: a count edited by hand (or
// damaged) cannot make a load walk more entries than the file has.
int StoredCount(const SettingsStore& store, std::string_view section, std::string_view name) {
    // The section's total value count, including the count itself and any other values, serves
    // only as an upper bound.
    const auto held = static_cast<std::int64_t>(store.ValueCount(section));
    const std::string text = store.GetString(section, name, "0");
    const platform::ProfileNumber count = platform::ReadProfileNumber(text);
    switch (count.kind) {
    case platform::ProfileNumber::Kind::Number:
        // Example: "1000" in a section holding 12 values gives 12, and "-3" gives 0.
        return static_cast<int>(std::clamp<std::int64_t>(count.value, 0, held));
    case platform::ProfileNumber::Kind::OutOfRange: // beyond 64 bits: huge or hugely negative
        // An overlong number with a minus sign counts as 0; any other counts as the section's
        // value count.
        return text.find('-') == std::string::npos ? static_cast<int>(held) : 0;
    case platform::ProfileNumber::Kind::NoDigits:
        break;
    }
    return 0;
}

platform::Mac MacOr(const SettingsStore& store, std::string_view section, std::string_view name,
                    std::string_view defaultText) {
    const std::string text = store.GetString(section, name, defaultText);
    std::optional<platform::Mac> mac = platform::ParseMac(text);
    if (!mac) {
        // A stored text that does not parse falls back to the fixed default for that field.
        mac = platform::ParseMac(defaultText);
    }
    return *mac;
}

} // namespace

std::int32_t BroadcastToStored(platform::Ipv4 address) {
    const std::array<std::uint8_t, 4> o = platform::Octets(address);
    const std::uint32_t value =
        static_cast<std::uint32_t>(o[0]) | (static_cast<std::uint32_t>(o[1]) << 8) |
        (static_cast<std::uint32_t>(o[2]) << 16) | (static_cast<std::uint32_t>(o[3]) << 24);
    return static_cast<std::int32_t>(value);
}

platform::Ipv4 BroadcastFromStored(std::int32_t stored) {
    const auto value = static_cast<std::uint32_t>(stored);
    const std::uint8_t octets[4] = {static_cast<std::uint8_t>(value & 0xFF),
                                    static_cast<std::uint8_t>((value >> 8) & 0xFF),
                                    static_cast<std::uint8_t>((value >> 16) & 0xFF),
                                    static_cast<std::uint8_t>((value >> 24) & 0xFF)};
    return platform::FromOctets(octets);
}

SearchTargets LoadSearchTargets(const SettingsStore& store, res::UserPrompt& prompt) {
    SearchTargets targets;
    targets.broadcastAddress =
        BroadcastFromStored(store.GetInt(keys::kSearchByBroadcast, keys::kBroadcastAddress, -1));

    const int ipCount = StoredCount(store, keys::kSearchByIpDlg, keys::kIpCounts);
    for (int k = 1; k <= ipCount; ++k) {
        // Unselected entries are not targets; they matter only in the dialog list.
        if (store.GetInt(keys::kSearchByIpDlg, Numbered(keys::kIpAddressState, k), 0) == 0) {
            continue;
        }
        const std::string text = RemoveSpaces(
            store.GetString(keys::kSearchByIpDlg, Numbered(keys::kIpAddress, k), kDefaultIpText));
        const std::optional<IpEntry> entry = ParseIpEntry(text);
        if (entry) {
            if (entry->isRange) {
                targets.ipRanges.push_back(entry->range);
            } else {
                targets.ipList.push_back(entry->address);
            }
            continue;
        }
        // Each selected entry that fails the rule gets its own warning; that entry is dropped and
        // loading goes on.
        prompt.Message(kCorruptedSettingsText, res::Icon::Warning, res::Buttons::Ok);
    }
    targets.rangeRate = LoadRangeRate(store);

    const int macCount = StoredCount(store, keys::kSearchByMac, keys::kMacCounts);
    for (int k = 1; k <= macCount; ++k) {
        // MAC targets are read from the kSearchByMac section, apart from the kSearchByMacDlg
        // dialog list. Texts ParseMac refuses are skipped without a warning.
        const std::string text =
            store.GetString(keys::kSearchByMac, Numbered(keys::kSearchMacAddress, k), "");
        if (const std::optional<platform::Mac> mac = platform::ParseMac(text)) {
            targets.macList.push_back(*mac);
        }
    }
    targets.macRangeOn = store.GetInt(keys::kSearchByMac, keys::kSearchByRange, 0) != 0;
    targets.macFrom = MacOr(store, keys::kSearchByMac, keys::kFrom, kDefaultMacText);
    targets.macTo = MacOr(store, keys::kSearchByMac, keys::kTo, kDefaultToText);

    const int mode = store.GetInt(keys::kSettings, keys::kSearchType, 1);
    // A stored mode outside 1..3 falls back to Broadcast.
    targets.mode = (mode >= 1 && mode <= 3) ? static_cast<SearchMode>(mode) : SearchMode::Broadcast;
    return targets;
}

void StoreSearchTargets(SettingsStore& store, const SearchTargets& targets) {
    store.SetInt(keys::kSearchByBroadcast, keys::kBroadcastAddress,
                 BroadcastToStored(targets.broadcastAddress));

    // The old count is read before the new one overwrites it, so DeleteSurplus knows how far the
    // previous list reached.
    const int oldCount = StoredCount(store, keys::kSearchByMac, keys::kMacCounts);
    const int count = static_cast<int>(targets.macList.size());
    store.SetInt(keys::kSearchByMac, keys::kMacCounts, count);
    for (int k = 1; k <= count; ++k) {
        store.SetString(keys::kSearchByMac, Numbered(keys::kSearchMacAddress, k),
                        platform::FormatMac(targets.macList[static_cast<std::size_t>(k - 1)]));
    }
    DeleteSurplus(store, keys::kSearchByMac, oldCount, count, {keys::kSearchMacAddress});
    store.SetInt(keys::kSearchByMac, keys::kSearchByRange, targets.macRangeOn ? 1 : 0);
    store.SetString(keys::kSearchByMac, keys::kFrom, platform::FormatMac(targets.macFrom));
    store.SetString(keys::kSearchByMac, keys::kTo, platform::FormatMac(targets.macTo));

    store.SetInt(keys::kSettings, keys::kSearchType, static_cast<int>(targets.mode));
}

std::vector<ListEntry> LoadBroadcastList(const SettingsStore& store, platform::Ipv4 current) {
    std::vector<ListEntry> entries;
    const int count = StoredCount(store, keys::kBroadcastDlg, keys::kSumAddress);
    for (int k = 1; k <= count; ++k) {
        ListEntry entry;
        entry.text =
            store.GetString(keys::kBroadcastDlg, Numbered(keys::kBAddress, k), kDefaultIpText);
        // Selection is not stored: an entry is selected when it names the current broadcast
        // address.
        entry.selected = BroadcastEntryMatches(entry.text, current);
        entries.push_back(std::move(entry));
    }
    return entries;
}

void StoreBroadcastList(SettingsStore& store, const std::vector<std::string>& entries) {
    const int oldCount = StoredCount(store, keys::kBroadcastDlg, keys::kSumAddress);
    const int count = static_cast<int>(entries.size());
    store.SetInt(keys::kBroadcastDlg, keys::kSumAddress, count);
    for (int k = 1; k <= count; ++k) {
        store.SetString(keys::kBroadcastDlg, Numbered(keys::kBAddress, k),
                        entries[static_cast<std::size_t>(k - 1)]);
    }
    DeleteSurplus(store, keys::kBroadcastDlg, oldCount, count, {keys::kBAddress});
}

std::vector<ListEntry> LoadIpList(const SettingsStore& store) {
    std::vector<ListEntry> entries;
    const int count = StoredCount(store, keys::kSearchByIpDlg, keys::kIpCounts);
    for (int k = 1; k <= count; ++k) {
        ListEntry entry;
        entry.text =
            store.GetString(keys::kSearchByIpDlg, Numbered(keys::kIpAddress, k), kDefaultIpText);
        // IP entries store their own selection, unlike the broadcast and MAC dialog lists.
        entry.selected =
            store.GetInt(keys::kSearchByIpDlg, Numbered(keys::kIpAddressState, k), 0) != 0;
        entries.push_back(std::move(entry));
    }
    return entries;
}

int LoadRangeRate(const SettingsStore& store) {
    const int rate = store.GetInt(keys::kSearchByIpDlg, keys::kRangeRate, kMinRangeRate);
    // A stored 5 loads as 10 and 5000 as 1000; a missing value gives 10.
    return std::clamp(rate, kMinRangeRate, kMaxRangeRate);
}

void StoreIpList(SettingsStore& store, const std::vector<ListEntry>& entries, int rate) {
    const int oldCount = StoredCount(store, keys::kSearchByIpDlg, keys::kIpCounts);
    const int count = static_cast<int>(entries.size());
    store.SetInt(keys::kSearchByIpDlg, keys::kIpCounts, count);
    for (int k = 1; k <= count; ++k) {
        const ListEntry& entry = entries[static_cast<std::size_t>(k - 1)];
        // Spaces are removed again, so whatever the caller passes is stored space-free.
        store.SetString(keys::kSearchByIpDlg, Numbered(keys::kIpAddress, k),
                        RemoveSpaces(entry.text));
        store.SetInt(keys::kSearchByIpDlg, Numbered(keys::kIpAddressState, k),
                     entry.selected ? 1 : 0);
    }
    // The rate is written before the surplus delete, which touches only the numbered address and
    // state values.
    store.SetInt(keys::kSearchByIpDlg, keys::kRangeRate, rate);
    // Both numbered prefixes are deleted together, so no state value outlives its address.
    DeleteSurplus(store, keys::kSearchByIpDlg, oldCount, count,
                  {keys::kIpAddress, keys::kIpAddressState});
}

std::vector<ListEntry> LoadMacDialogList(const SettingsStore& store,
                                         const std::vector<platform::Mac>& current) {
    std::vector<ListEntry> entries;
    const int count = StoredCount(store, keys::kSearchByMacDlg, keys::kMacCounts);
    for (int k = 1; k <= count; ++k) {
        ListEntry entry;
        entry.text =
            store.GetString(keys::kSearchByMacDlg, Numbered(keys::kMacAddress, k), kDefaultMacText);
        // An entry is selected when its text names one of the current MAC targets, ignoring case.
        entry.selected = MacEntryMatches(entry.text, current);
        entries.push_back(std::move(entry));
    }
    return entries;
}

void StoreMacDialogList(SettingsStore& store, const std::vector<std::string>& entries) {
    const int oldCount = StoredCount(store, keys::kSearchByMacDlg, keys::kMacCounts);
    const int count = static_cast<int>(entries.size());
    store.SetInt(keys::kSearchByMacDlg, keys::kMacCounts, count);
    for (int k = 1; k <= count; ++k) {
        store.SetString(keys::kSearchByMacDlg, Numbered(keys::kMacAddress, k),
                        entries[static_cast<std::size_t>(k - 1)]);
    }
    DeleteSurplus(store, keys::kSearchByMacDlg, oldCount, count, {keys::kMacAddress});
}

} // namespace inventory
