#pragma once
// The options that steer discovery and the list, their stored values, and the rules of the
// Options dialog as plain functions.

#include "platform/Adapters.h"
#include "platform/SettingsStore.h"
#include "resources/StringTable.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace inventory {

namespace keys {
inline constexpr std::string_view kOptions = "Options";
inline constexpr std::string_view kSearchDeviceSeconds = "SEARCHDEVICESECONDS";
inline constexpr std::string_view kShowTips = "SHOWTIPS";
inline constexpr std::string_view kShowTerminalServerOnly = "SHOWTERMINALSERVERONLY";
inline constexpr std::string_view kNicSelection = "NICSELECTION";
inline constexpr std::string_view kNicBindIp = "NICBINDIP";
inline constexpr std::string_view kPairUp = "Pair_Up";
inline constexpr std::string_view kOperationArea = "OPERATIONAREA";
inline constexpr std::string_view kSettingsSection = "Settings";
inline constexpr std::string_view kSortType = "SORTTYPE";
inline constexpr std::string_view kOrderFromSmall = "ORDERFROMSMALL";
} // namespace keys

inline constexpr int kMinSearchSeconds = 5;      // shorter intervals mean no periodic search
inline constexpr std::size_t kNicBindIpMax = 15; // "255.255.255.255"
inline constexpr std::string_view kDefaultAdapterText = res::Text(res::kOptionsDefaultAdapter);

struct Options {
    int searchDeviceSeconds = 0; // 0 (or 1..4): no periodic search
    bool showTips = true;
    bool showTerminalServerOnly = false;
    int nicSelection = 0;       // index into the adapter list; 0 = any address
    std::string nicBindIp;      // at most 15 characters; used when nicSelection != 0
    int operationArea = 2;      // Pair-Up regulatory area
    int sortType = 4;           // sort key of the device list
    bool orderFromSmall = true; // list direction: ascending
    bool operator==(const Options&) const = default;

    // The periodic search runs only with an interval of at least 5 seconds.
    bool PeriodicSearchOn() const { return searchDeviceSeconds >= kMinSearchSeconds; }
};

// Absent values take their defaults; a longer NICBINDIP is cut to 15 characters.
Options LoadOptions(const platform::SettingsStore& store);
// Sets the values in the store; the caller saves the file.
void StoreOptions(platform::SettingsStore& store, const Options& options);

// ---- The Options dialog --------------------------------------------------------------------

// The interval field after its text changed: "5" when its value is below 5 (an empty or
// non-numeric text counts as 0), else the text unchanged.
std::string IntervalFieldText(std::string_view text);

// The "NIC Selection" entries: "DEFAULT", then "%s - %s" (address, description) per address.
std::vector<std::string> AdapterEntries(const std::vector<platform::AdapterAddress>& adapters);
// The entry the list starts at: the stored index when it is a valid entry index, else 0.
int StartAdapterIndex(int stored, int entryCount);

// What the dialog returns on OK.
struct OptionsDialogResult {
    bool searchEvery = false; // "Search devices every" ticked
    std::string intervalText; // the number field
    bool showTips = true;
    bool showTerminalServerOnly = false;
    int adapterIndex = 0; // 0 = "DEFAULT"
};

// What confirming the dialog changes beyond the values themselves.
struct OptionsApplied {
    bool rebind = false; // adapter index changed: shut the endpoint down and make a new one
    std::optional<std::string> bindAddress; // the address to bind to, nullopt for any address
    bool rescan = false;                    // terminal-server flag changed: rebuild the list
};

// OK of the dialog: interval (the field's value when ticked, else 0), tip and terminal-server
// flags, adapter index and, for an index other than 0, that entry's address as NICBINDIP.
// `adapters` is the list the dialog showed (entry k is adapters[k - 1]). An index outside the
// list counts as "DEFAULT".
OptionsApplied ApplyOptionsDialog(Options& options, const OptionsDialogResult& result,
                                  const std::vector<platform::AdapterAddress>& adapters);

} // namespace inventory
