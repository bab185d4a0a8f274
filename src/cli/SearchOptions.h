#pragma once
// The search targets a portelle-cli search takes from its flags, checked by the same rules the
// search dialogs apply (and failing with the same message texts).

#include "inventory/SearchTargets.h"

#include <optional>
#include <string>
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

struct TargetsFromFlags {
    std::string error;                // the failed rule's message; the search does not run
    std::vector<std::string> notices; // information only (the search goes ahead)
    inventory::SearchTargets targets;
    bool Accepted() const { return error.empty(); }
};

// Starts from the stored targets and applies the flags: a target flag without --mode picks its
// mode.
TargetsFromFlags ApplySearchFlags(const inventory::SearchTargets& stored, const SearchFlags& flags);

} // namespace cli
