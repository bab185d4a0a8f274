#pragma once
// portelle-cli search's target flags, read as what a user would type into the search forms. The
// search then runs through the same command as in the window, with forms filled from the flags,
// so the dialogs' rules and messages apply unchanged.

#include "commands/Command.h"
#include "commands/Fleet.h"
#include "inventory/SearchTargets.h"
#include "inventory/TargetRules.h"
#include "platform/Result.h"
#include "resources/UserPrompt.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cli {

struct SearchFlags {
    std::optional<std::string> mode{}; // "broadcast", "ip", "mac"
    std::optional<std::string> broadcast{};
    std::optional<std::string> ipList{}; // comma-separated addresses and A~B ranges
    std::optional<std::string> rate{};
    std::optional<std::string> macList{};  // comma-separated MACs
    std::optional<std::string> macRange{}; // FROM~TO
};

// What the flags type into the forms. Entries are checked by the forms' edit rules as they are
// read (a refused entry fails with the rule's message).
struct FlagSearch {
    std::optional<inventory::SearchMode> mode; // nothing: the stored search, as at start
    std::optional<std::string> broadcast;      // the address field
    std::optional<std::vector<inventory::ListEntry>> ipEntries; // every entry selected
    std::optional<std::string> rate;
    std::optional<std::vector<inventory::ListEntry>> macEntries; // every entry selected
    std::optional<std::pair<inventory::MacFields, inventory::MacFields>> macRange;
};

// A target flag without --mode picks its mode. Bad input fails with the message to print.
platform::Result<FlagSearch> ReadSearchFlags(const SearchFlags& flags);

// Runs the search the flags name over the fleet (its engine started without a first search):
// the mode's command with a form that types the flags in and presses OK. The form's messages and
// notices go to `prompt`; an OK the form's rule refuses ends as bad input (its message shown).
commands::CommandResult RunFlagSearch(commands::Fleet& fleet, res::UserPrompt& prompt,
                                      const FlagSearch& search);

} // namespace cli
