/*
 * Turns the search command's raw flag strings into a FlagSearch, checking each entry with the edit
 * rules the search forms use, and then runs that search through the mode's search command with a
 * scripted form that types the values in. ReadSearchFlags comes first; its result is what
 * RunFlagSearch takes, and RunFlagSearch falls back to the fleet's stored mode when the flags
 * picked none. A form that refuses the typed values ends as a bad-input failure with an empty
 * detail, because the form has already shown its own message.
 */
#include "cli/SearchOptions.h"

#include "commands/SearchCommands.h"

#include <sstream>

namespace cli {
namespace {

using inventory::SearchMode;

// Splits on commas and drops any item whose RemoveSpaces result is empty; kept items stay exactly
// as typed, so "a, ,b" yields "a" and " b".
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ',')) {
        if (!inventory::RemoveSpaces(item).empty()) {
            items.push_back(item);
        }
    }
    return items;
}

platform::Failure Refused(std::string_view message) {
    return platform::BadInput(std::string(message));
}

} // namespace

platform::Result<FlagSearch> ReadSearchFlags(const SearchFlags& flags) {
    FlagSearch search;
    // An explicit --mode is set before any target flag is read, so the pick lambda below never
    // overrides it.
    if (flags.mode) {
        if (*flags.mode == "broadcast") {
            search.mode = SearchMode::Broadcast;
        } else if (*flags.mode == "ip") {
            search.mode = SearchMode::ByIp;
        } else if (*flags.mode == "mac") {
            search.mode = SearchMode::ByMac;
        } else {
            return Refused("--mode must be broadcast, ip or mac");
        }
    }
    // Sets the mode only while none is set, so the first target flag in the order broadcast, ip,
    // mac list, mac range wins: "--ip x --mac y" without --mode searches ByIp, though the MAC
    // entries are still read and checked.
    const auto pick = [&search](SearchMode mode) { search.mode = search.mode.value_or(mode); };

    if (flags.broadcast) {
        search.broadcast = inventory::RemoveSpaces(*flags.broadcast);
        pick(SearchMode::Broadcast);
    }
    if (flags.ipList) {
        std::vector<inventory::ListEntry> entries;
        for (const auto& item : SplitList(*flags.ipList)) {
            const inventory::EditOutcome edited = inventory::EditIpEntry(item);
            if (!edited.Accepted()) {
                return Refused(edited.message);
            }
            // Every entry goes in selected (true), so the form searches all of them.
            entries.push_back({*edited.text, true});
        }
        search.ipEntries = std::move(entries);
        pick(SearchMode::ByIp);
    }
    if (flags.rate) {
        search.rate = *flags.rate;
    }
    if (flags.macList) {
        std::vector<inventory::ListEntry> entries;
        for (const auto& item : SplitList(*flags.macList)) {
            // MAC items have their spaces removed before the edit rule sees them; IP items go to
            // the rule as split.
            const inventory::EditOutcome edited =
                inventory::EditMacEntry(inventory::RemoveSpaces(item));
            if (!edited.Accepted()) {
                return Refused(edited.message);
            }
            entries.push_back({*edited.text, true});
        }
        search.macEntries = std::move(entries);
        pick(SearchMode::ByMac);
    }
    // Both ends must pass ParseMac and the MAC edit rule. Without a '~', `to` is empty and the
    // short-circuit refuses before the second edit check runs.
    if (flags.macRange) {
        const std::string text = inventory::RemoveSpaces(*flags.macRange);
        const auto tilde = text.find('~');
        const auto from = platform::ParseMac(text.substr(0, tilde));
        const auto to =
            tilde == std::string::npos ? std::nullopt : platform::ParseMac(text.substr(tilde + 1));
        if (!from || !to || !inventory::EditMacEntry(text.substr(0, tilde)).Accepted() ||
            !inventory::EditMacEntry(text.substr(tilde + 1)).Accepted()) {
            return Refused(inventory::kMacInvalidText);
        }
        search.macRange = {inventory::MacToFields(*from), inventory::MacToFields(*to)};
        pick(SearchMode::ByMac);
    }
    // A lone --rate implies an address search, since only that form has a rate field.
    if (flags.rate && !search.mode) {
        search.mode = SearchMode::ByIp;
    }
    return search;
}

commands::CommandResult RunFlagSearch(commands::Fleet& fleet, res::UserPrompt& prompt,
                                      const FlagSearch& search) {
    commands::CommandResult result = commands::Completion::NotAvailable;
    // Falls back to the mode stored in the fleet's targets when the flags named none.
    switch (search.mode.value_or(fleet.targets().mode)) {
    case SearchMode::Broadcast: {
        commands::ScriptedForm<commands::BroadcastFormState> form(
            [&search](commands::BroadcastFormState& state) {
                if (search.broadcast) {
                    state.address = *search.broadcast;
                }
            });
        result = commands::BroadcastSearch(fleet, prompt, form);
        break;
    }
    case SearchMode::ByIp: {
        // Fields the flags did not give keep whatever the form started with.
        commands::ScriptedForm<commands::IpFormState> form([&search](commands::IpFormState& state) {
            if (search.ipEntries) {
                state.list = *search.ipEntries;
            }
            if (search.rate) {
                state.rate = *search.rate;
            }
        });
        result = commands::SearchByIp(fleet, prompt, form);
        break;
    }
    case SearchMode::ByMac: {
        commands::ScriptedForm<commands::MacFormState> form(
            [&search](commands::MacFormState& state) {
                if (search.macEntries) {
                    state.list = *search.macEntries;
                    state.rangeOn = false;
                }
                if (search.macRange) {
                    state.rangeOn = true;
                    state.from = search.macRange->first;
                    state.to = search.macRange->second;
                }
            });
        result = commands::SearchByMac(fleet, prompt, form);
        break;
    }
    }
    // Only a Cancelled completion is turned into a failure; other completions pass through
    // unchanged.
    if (result && *result == commands::Completion::Cancelled) {
        // The form's rule refused what the flags typed in; its message was shown.
        return platform::BadInput({});
    }
    return result;
}

} // namespace cli
