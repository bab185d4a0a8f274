/*
 * Moves search targets and options between the settings store and memory; the table's sort key
 * passes through options_.sortType, applied to the table on Load and read back from it on Save.
 */
#include "inventory/FleetDocument.h"

namespace inventory {

FleetDocument::FleetDocument(platform::SettingsStore& store) : store_(store) {}

void FleetDocument::Load(res::UserPrompt& prompt) {
    targets_ = LoadSearchTargets(store_, prompt);
    options_ = LoadOptions(store_);
    // A stored sort value that is not a valid key falls back to the default before the table is
    // resorted.
    if (!IsValidSortKey(options_.sortType)) {
        options_.sortType = static_cast<int>(kDefaultSortKey);
    }
    table_.Resort(static_cast<SortKey>(options_.sortType));
}

bool FleetDocument::Save() {
    options_.sortType = static_cast<int>(table_.sortKey());
    StoreSearchTargets(store_, targets_);
    StoreOptions(store_, options_);
    return store_.Save();
}

} // namespace inventory
