#pragma once
// The utility's document: the device table, the search targets and the options, loaded from the
// per-user settings store when it is made and written back at exit.

#include "inventory/DeviceTable.h"
#include "inventory/Options.h"
#include "inventory/SearchTargets.h"
#include "inventory/TargetStore.h"
#include "platform/SettingsStore.h"

namespace inventory {

class FleetDocument {
public:
    explicit FleetDocument(platform::SettingsStore& store);

    // Targets, then options (a corrupted stored IP range is reported through `messages`); the
    // table takes the stored sort key.
    void Load(res::UserPrompt& prompt);
    // Writes the document's values (targets, options, the table's sort key, the list direction)
    // and saves the file. false when the file could not be written.
    bool Save();

    platform::SettingsStore& store() { return store_; }
    DeviceTable& table() { return table_; }
    SearchTargets& targets() { return targets_; }
    Options& options() { return options_; }

private:
    platform::SettingsStore& store_;
    DeviceTable table_;
    SearchTargets targets_;
    Options options_;
};

} // namespace inventory
