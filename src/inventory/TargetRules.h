#pragma once
// The rules of the three search-target dialogs (broadcast, IP addresses, MAC addresses) as plain
// functions: the dialogs call them and show the message texts they return; the CLI and the tests
// call them directly. Nothing here touches the settings store (see TargetStore).

#include "inventory/SearchTargets.h"
#include "platform/Address.h"
#include "resources/StringTable.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace inventory {

// Message texts of the dialogs, exactly as users know them.
inline constexpr std::string_view kIpInvalidText = res::Text(res::kIpInvalid);
inline constexpr std::string_view kMacInvalidText = res::Text(res::kMacInvalid);
inline constexpr std::string_view kRangeSecurityText = res::Text(res::kRangeSecurity);
inline constexpr std::string_view kNoMacSelectedText = res::Text(res::kNoMacSelected);
inline constexpr std::string_view kMacFromAboveToText = res::Text(res::kMacFromAboveTo);
inline constexpr std::string_view kIpNoteText = res::Text(res::kIpNote);

inline constexpr int kMinRangeRate = 10;
inline constexpr int kMaxRangeRate = 1000;
// Ranges spanning more than this many addresses (sum of to - from) earn the security notice.
inline constexpr std::uint64_t kRangeSecurityThreshold = 1000;

// "Enter an integer between %1 and %2." with both numbers filled in.
std::string IntegerRangeText(int low, int high);

// One entry of a dialog's list: its text and whether it is selected.
struct ListEntry {
    std::string text;
    bool selected = false;
    bool operator==(const ListEntry&) const = default;
};

// The outcome of ending a label edit: either the text the entry takes, or the message to show
// (the entry then keeps or re-opens its old text).
struct EditOutcome {
    std::optional<std::string> text;
    std::string message; // empty when accepted
    bool Accepted() const { return text.has_value(); }
};

// ---- IP addresses --------------------------------------------------------------------------

// All spaces removed.
std::string RemoveSpaces(std::string_view text);

// An IP list entry after space removal: a single address, or "from~to" with from < to as numbers;
// neither end may be 255.255.255.255. nullopt when the text is no such entry.
struct IpEntry {
    bool isRange = false;
    platform::Ipv4 address = 0; // single address
    IpRange range;              // when isRange
};
std::optional<IpEntry> ParseIpEntry(std::string_view text);

// End of editing an IP entry: spaces removed, then checked as above; "The IP Address is invalid."
// otherwise.
EditOutcome EditIpEntry(std::string_view typed);

// The rate field: an integer 10..1000. nullopt when the text is no integer in that range.
std::optional<int> ParseRangeRate(std::string_view text);

// Number of addresses the ranges span for the security check: the sum of (to - from).
std::uint64_t RangeSpan(const std::vector<IpRange>& ranges);
// The security notice when the span exceeds the threshold, else empty.
std::string RangeSecurityNotice(const std::vector<IpRange>& ranges);

// OK of the IP dialog.
struct IpDialogOutcome {
    // The rate message, or the invalid-address message for a selected entry that is no valid
    // entry (badEntry); when set the dialog stays open and nothing else applies.
    std::string error;
    int badEntry = -1;
    std::vector<ListEntry> storedEntries; // what goes to the store: texts without spaces
    std::vector<platform::Ipv4> ipList;   // the selected single addresses, in list order
    std::vector<IpRange> ipRanges;        // the selected ranges, in list order
    int rate = kMinRangeRate;
    std::string notice; // the security notice (information only), or empty
    bool Accepted() const { return error.empty(); }
};
IpDialogOutcome IpDialogOk(const std::vector<ListEntry>& entries, std::string_view rateText);

// ---- Broadcast -----------------------------------------------------------------------------

// Whether a broadcast list entry names the given address (entries are dotted IPv4 texts).
bool BroadcastEntryMatches(std::string_view entry, platform::Ipv4 address);

// ---- MAC addresses -------------------------------------------------------------------------

// End of editing a MAC entry: six hexadecimal groups separated by ':' whose upper-case canonical
// form "%.2hx:..." equals the typed text ignoring case; otherwise "The MAC Address is invalid."
// (the entry is opened for editing again).
EditOutcome EditMacEntry(std::string_view typed);

// Whether the entry text names one of the MACs (ignoring case).
bool MacEntryMatches(std::string_view entry, const std::vector<platform::Mac>& macs);

// A MAC range octet field: the characters it accepts (0-9, A-F, a-f and control keys).
bool MacFieldAccepts(char c);
// The field's text after a change: rejected characters dropped, at most two characters, upper
// case once it holds two.
std::string MacFieldAfterChange(std::string_view text);
// A valid pair: the focus moves to the next field with its text selected.
bool MacFieldComplete(std::string_view text);
// The field's text on leaving it: exactly two hexadecimal digits (upper-cased), else "00".
std::string MacFieldOnLeave(std::string_view text);

using MacFields = std::array<std::string, 6>;
MacFields MacToFields(const platform::Mac& mac); // upper case, two digits each
// The fields as a MAC, each field taken as it would be on leaving it.
platform::Mac MacFromFields(const MacFields& fields);

// The From/To check: at the first octet where they differ, From must be the lower one. nullopt
// when the range is in order, else the index (0..5) of the From field to select and focus.
std::optional<int> CheckMacRange(const MacFields& from, const MacFields& to);

// OK of the MAC dialog.
struct MacDialogOutcome {
    std::vector<std::string> storedEntries; // the whole list, stored even when the check fails
    std::string notice;                     // the not-selected notice, or empty
    std::string error;                      // the From/To message; the dialog stays open
    int focusField = -1;                    // From field to select and focus with the error
    // What the document takes when accepted.
    std::vector<platform::Mac> macList;
    bool macRangeOn = false;
    platform::Mac macFrom{};
    platform::Mac macTo{};
    bool Accepted() const { return error.empty(); }
};
MacDialogOutcome MacDialogOk(const std::vector<ListEntry>& entries, bool rangeOn,
                             const MacFields& from, const MacFields& to);

} // namespace inventory
