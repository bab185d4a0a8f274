#pragma once
// The search targets in the per-user settings store: the document's copy loaded at start and
// written at exit, and the lists the three target dialogs keep between runs.
//
// Every stored list count (IPCOUNTS, MACCOUNTS, SUMADDRESS) is bounded by the number of values its
// section really holds, so a damaged count cannot make a load walk billions of absent entries.
//
// Nothing here writes the file: callers change the store's values and then call
// SettingsStore::Save() (the document once at exit, a dialog once after its OK).

#include "inventory/SearchTargets.h"
#include "inventory/TargetRules.h"
#include "platform/SettingsStore.h"
#include "resources/StringTable.h"
#include "resources/UserPrompt.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace inventory {

inline constexpr std::string_view kCorruptedSettingsText = res::Text(res::kCorruptedSettings);

// Section and value names.
namespace keys {
inline constexpr std::string_view kSearchByBroadcast = "SEARCHBYBROADCAST";
inline constexpr std::string_view kBroadcastAddress = "BROADCASTADDRESS";
inline constexpr std::string_view kBroadcastDlg = "BROADCASTDLG";
inline constexpr std::string_view kSumAddress = "SUMADDRESS";
inline constexpr std::string_view kBAddress = "BADDRESS_";
inline constexpr std::string_view kSearchByIpDlg = "SEARCHBYIPDLG";
inline constexpr std::string_view kIpCounts = "IPCOUNTS";
inline constexpr std::string_view kIpAddress = "IPADDRESS_";
inline constexpr std::string_view kIpAddressState = "IPADDRESSSTATE_";
inline constexpr std::string_view kRangeRate = "SEARCHBYRANGERATE";
inline constexpr std::string_view kSearchByMacDlg = "SEARCHBYMACDLG";
inline constexpr std::string_view kMacCounts = "MACCOUNTS";
inline constexpr std::string_view kMacAddress = "MACADDRESS_";
inline constexpr std::string_view kSearchByMac = "SEARCHBYMAC";
inline constexpr std::string_view kSearchMacAddress = "SEARCHMACADDRESS_";
inline constexpr std::string_view kSearchByRange = "SEARCHBYRANGE";
inline constexpr std::string_view kFrom = "FROM";
inline constexpr std::string_view kTo = "TO";
inline constexpr std::string_view kSettings = "Settings";
inline constexpr std::string_view kSearchType = "SEARCHTYPE";
} // namespace keys

// The broadcast address as stored: its four octets in dotted order read as a little-endian
// signed 32-bit integer (255.255.255.255 is -1), and back.
std::int32_t BroadcastToStored(platform::Ipv4 address);
platform::Ipv4 BroadcastFromStored(std::int32_t stored);

// ---- The document's targets ----------------------------------------------------------------

// Loads the targets in this order: broadcast address; the selected entries of the IP dialog's
// list (an entry the dialog would refuse, such as a range whose end is not above its start or a
// text that is no address, is skipped with the corrupted-settings warning, once per entry); the
// range rate (a stored value outside 10..1000 is brought into that range); the MAC filter; the
// search mode (an unknown mode gives broadcast). Absent values take their defaults.
SearchTargets LoadSearchTargets(const platform::SettingsStore& store, res::UserPrompt& prompt);

// Writes what the document keeps at exit: the broadcast address, the MAC filter (selected MACs,
// surplus numbered values deleted, range flag and ends) and the search mode.
void StoreSearchTargets(platform::SettingsStore& store, const SearchTargets& targets);

// ---- The dialogs' lists --------------------------------------------------------------------

// Broadcast dialog: BADDRESS_1..SUMADDRESS; entries naming `current` are selected.
std::vector<ListEntry> LoadBroadcastList(const platform::SettingsStore& store,
                                         platform::Ipv4 current);
// OK: the count and the entries in their shown order; surplus numbered values are deleted.
void StoreBroadcastList(platform::SettingsStore& store, const std::vector<std::string>& entries);

// IP dialog: IPADDRESS_1..IPCOUNTS with their states, and the rate (10..1000, default 10).
std::vector<ListEntry> LoadIpList(const platform::SettingsStore& store);
int LoadRangeRate(const platform::SettingsStore& store);
// OK: the count, every entry's text without spaces and its state, the rate; surplus numbered
// values are deleted.
void StoreIpList(platform::SettingsStore& store, const std::vector<ListEntry>& entries, int rate);

// MAC dialog: MACADDRESS_1..MACCOUNTS of SEARCHBYMACDLG; entries equal to one of `current` (the
// document's MAC list) are selected.
std::vector<ListEntry> LoadMacDialogList(const platform::SettingsStore& store,
                                         const std::vector<platform::Mac>& current);
// OK (before the range check): the count and the entries; surplus numbered values are deleted.
void StoreMacDialogList(platform::SettingsStore& store, const std::vector<std::string>& entries);

} // namespace inventory
