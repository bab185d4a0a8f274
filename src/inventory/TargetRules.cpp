/*
 * Implements the search-target dialog rules as plain string and value checks. IP entries go
 * through RemoveSpaces and ParseIpEntry both when edited and again on OK, so a selected entry
 * failing that rule is never accepted. MAC entries are checked on edit against their canonical
 * form. The six From/To octet fields are normalised by MacFieldOnLeave before any conversion. The
 * OK functions return an outcome whose error, when set, keeps the dialog open.
 */
#include "inventory/TargetRules.h"

#include <cctype>

namespace inventory {

namespace {

constexpr platform::Ipv4 kAllOnes = 0xFFFFFFFFu;

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Upper(a[i]) != Upper(b[i])) {
            return false;
        }
    }
    return true;
}

std::optional<platform::Ipv4> ParseSearchAddress(std::string_view text) {
    const std::optional<platform::Ipv4> address = platform::ParseIpv4(text);
    // The all-ones address is refused both as a single entry and as either end of a range.
    if (!address || *address == kAllOnes) {
        return std::nullopt;
    }
    return address;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    // The only caller, MacFromFields, passes text already normalised to hex digits, so 'a'..'f'
    // and 'A'..'F' map to 10..15.
    return Upper(c) - 'A' + 10;
}

} // namespace

std::string IntegerRangeText(int low, int high) {
    return res::Fill(res::kIntegerRange, {std::to_string(low), std::to_string(high)});
}

std::string RemoveSpaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != ' ') {
            out += c;
        }
    }
    return out;
}

std::optional<IpEntry> ParseIpEntry(std::string_view text) {
    IpEntry entry;
    const std::size_t tilde = text.find('~');
    if (tilde == std::string_view::npos) {
        const std::optional<platform::Ipv4> address = ParseSearchAddress(text);
        if (!address) {
            return std::nullopt;
        }
        entry.address = *address;
        return entry;
    }
    const std::optional<platform::Ipv4> from = ParseSearchAddress(text.substr(0, tilde));
    const std::optional<platform::Ipv4> to = ParseSearchAddress(text.substr(tilde + 1));
    if (!from || !to || platform::HostOrder(*from) >= platform::HostOrder(*to)) {
        return std::nullopt;
    }
    entry.isRange = true;
    entry.range = IpRange{*from, *to};
    return entry;
}

EditOutcome EditIpEntry(std::string_view typed) {
    std::string text = RemoveSpaces(typed);
    if (!ParseIpEntry(text)) {
        return EditOutcome{std::nullopt, std::string(kIpInvalidText)};
    }
    return EditOutcome{std::move(text), {}};
}

std::optional<int> ParseRangeRate(std::string_view text) {
    // The field's text as an integer: optional surrounding spaces and sign, digits only.
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // At most nine digits keep value * 10 + digit within int. A longer text such as "0000000010"
    // is refused even though its value is in range.
    if (text.empty() || text.size() > 9) {
        return std::nullopt;
    }
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    if (negative) {
        value = -value;
    }
    // Examples: " 25 " gives 25, while "5", "-20" and "1001" give nullopt.
    if (value < kMinRangeRate || value > kMaxRangeRate) {
        return std::nullopt;
    }
    return value;
}

std::uint64_t RangeSpan(const std::vector<IpRange>& ranges) {
    std::uint64_t span = 0;
    for (const IpRange& range : ranges) {
        const std::uint32_t from = platform::HostOrder(range.from);
        const std::uint32_t to = platform::HostOrder(range.to);
        // Each range adds to - from, one less than its address count; a reversed range adds
        // nothing.
        if (to > from) {
            span += to - from;
        }
    }
    return span;
}

std::string RangeSecurityNotice(const std::vector<IpRange>& ranges) {
    return RangeSpan(ranges) > kRangeSecurityThreshold ? std::string(kRangeSecurityText)
                                                       : std::string();
}

IpDialogOutcome IpDialogOk(const std::vector<ListEntry>& entries, std::string_view rateText) {
    IpDialogOutcome outcome;
    // The rate is checked first. A bad rate returns before any entry is looked at, with badEntry
    // still -1.
    const std::optional<int> rate = ParseRangeRate(rateText);
    if (!rate) {
        outcome.error = IntegerRangeText(kMinRangeRate, kMaxRangeRate);
        return outcome;
    }
    outcome.rate = *rate;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        // Unselected entries go to the store with only their spaces removed and are not checked.
        ListEntry stored{RemoveSpaces(entries[k].text), entries[k].selected};
        if (stored.selected) {
            // Entries are checked when edited; a selected one that is no valid entry (a damaged
            // stored value) is refused here by the same rule, never dropped in silence.
            const std::optional<IpEntry> parsed = ParseIpEntry(stored.text);
            if (!parsed) {
                // A fresh outcome is used, so storedEntries and the address lists come back empty
                // with the refusal.
                IpDialogOutcome refused;
                refused.error = std::string(kIpInvalidText);
                refused.badEntry = static_cast<int>(k);
                return refused;
            }
            if (parsed->isRange) {
                outcome.ipRanges.push_back(parsed->range);
            } else {
                outcome.ipList.push_back(parsed->address);
            }
        }
        outcome.storedEntries.push_back(std::move(stored));
    }
    outcome.notice = RangeSecurityNotice(outcome.ipRanges);
    return outcome;
}

bool BroadcastEntryMatches(std::string_view entry, platform::Ipv4 address) {
    const std::optional<platform::Ipv4> parsed = platform::ParseIpv4(RemoveSpaces(entry));
    return parsed && *parsed == address;
}

EditOutcome EditMacEntry(std::string_view typed) {
    const std::optional<platform::Mac> mac = platform::ParseMac(typed);
    if (mac) {
        std::string canonical = platform::FormatMac(*mac);
        // The typed text must equal FormatMac's output ignoring case, so anything ParseMac accepts
        // in another shape is refused. Accepted entries take the canonical text.
        if (SameIgnoringCase(canonical, typed)) {
            return EditOutcome{std::move(canonical), {}};
        }
    }
    return EditOutcome{std::nullopt, std::string(kMacInvalidText)};
}

bool MacEntryMatches(std::string_view entry, const std::vector<platform::Mac>& macs) {
    for (const platform::Mac& mac : macs) {
        if (SameIgnoringCase(platform::FormatMac(mac), entry)) {
            return true;
        }
    }
    return false;
}

bool MacFieldAccepts(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Control characters and DEL pass, so editing keys such as backspace reach the field.
    return IsHexDigit(c) || u < 0x20 || u == 0x7F;
}

std::string MacFieldAfterChange(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Non-hex characters are dropped and only the first two hex digits are kept: "a1b" becomes
        // "A1", while a lone "a" stays lower case.
        if (IsHexDigit(c) && out.size() < 2) {
            out += c;
        }
    }
    if (out.size() == 2) {
        out[0] = Upper(out[0]);
        out[1] = Upper(out[1]);
    }
    return out;
}

bool MacFieldComplete(std::string_view text) {
    return text.size() == 2 && IsHexDigit(text[0]) && IsHexDigit(text[1]);
}

std::string MacFieldOnLeave(std::string_view text) {
    if (!MacFieldComplete(text)) {
        return "00";
    }
    return std::string{Upper(text[0]), Upper(text[1])};
}

MacFields MacToFields(const platform::Mac& mac) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    MacFields fields;
    for (std::size_t i = 0; i < mac.size(); ++i) {
        // The high nibble comes first, then the low one, so 0x0A becomes "0A".
        fields[i] = std::string{kDigits[mac[i] >> 4], kDigits[mac[i] & 0x0F]};
    }
    return fields;
}

platform::Mac MacFromFields(const MacFields& fields) {
    platform::Mac mac{};
    for (std::size_t i = 0; i < mac.size(); ++i) {
        // An incomplete field counts as 00, and the normalised text always holds two hex digits
        // for HexValue.
        const std::string field = MacFieldOnLeave(fields[i]);
        mac[i] = static_cast<std::uint8_t>(HexValue(field[0]) * 16 + HexValue(field[1]));
    }
    return mac;
}

std::optional<int> CheckMacRange(const MacFields& from, const MacFields& to) {
    const platform::Mac a = MacFromFields(from);
    const platform::Mac b = MacFromFields(to);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            // The first differing octet decides: From 00:1A:... against To 00:19:... returns 1.
            // Equal ends count as in order.
            if (a[i] > b[i]) {
                return static_cast<int>(i);
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

MacDialogOutcome MacDialogOk(const std::vector<ListEntry>& entries, bool rangeOn,
                             const MacFields& from, const MacFields& to) {
    MacDialogOutcome outcome;
    bool anySelected = false;
    for (const ListEntry& entry : entries) {
        // Every entry is stored with its text as it stands, selected or not.
        outcome.storedEntries.push_back(entry.text);
        if (entry.selected) {
            anySelected = true;
            // Entries were checked when edited; a damaged stored one filters nothing.
            if (const std::optional<platform::Mac> mac = platform::ParseMac(entry.text)) {
                outcome.macList.push_back(*mac);
            }
        }
    }
    // The notice is information only; the outcome stays accepted unless the range check fails.
    if (!rangeOn && !anySelected) {
        outcome.notice = std::string(kNoMacSelectedText);
    }
    if (rangeOn) {
        // The error can come with the notice already set. On this return the range fields are left
        // at their defaults.
        if (const std::optional<int> field = CheckMacRange(from, to)) {
            outcome.error = std::string(kMacFromAboveToText);
            outcome.focusField = *field;
            return outcome;
        }
    }
    outcome.macRangeOn = rangeOn;
    // From and To are taken even when the range is off, so the typed values are kept.
    outcome.macFrom = MacFromFields(from);
    outcome.macTo = MacFromFields(to);
    return outcome;
}

} // namespace inventory
