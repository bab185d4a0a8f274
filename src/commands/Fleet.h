#pragma once
// The running utility without windows: the per-user settings, the device table, the search
// targets and options, the list's rows and selection, and the discovery engine. The window and
// portelle-cli each make one and run the command functions over it; nothing here knows Qt.
//
// Settings are read when the fleet is made and written by Save() at exit; the dialogs' lists are
// written by the commands when their form is confirmed (SaveStore).

#include "inventory/DeviceTable.h"
#include "inventory/DiscoveryEngine.h"
#include "inventory/ListPresenter.h"
#include "inventory/Options.h"
#include "inventory/SearchTargets.h"
#include "platform/Result.h"
#include "platform/SettingsStore.h"
#include "platform/TickClock.h"
#include "resources/UserPrompt.h"
#include "tools/Reachability.h"

#include <memory>

namespace commands {

// The engine settings the options ask for: the chosen adapter's address to bind to, unless
// `base` names one already.
inventory::EngineSettings EngineSettingsFor(const inventory::Options& options,
                                            inventory::EngineSettings base);

class Fleet {
public:
    // Loads the targets (a damaged stored entry is reported through `prompt`), then the options
    // and the sort key; the engine binds as the options say.
    Fleet(platform::SettingsStore& store, res::UserPrompt& prompt, inventory::EngineQueue& queue,
          const platform::TickClock& clock, inventory::EngineSettings settings);
    ~Fleet();
    Fleet(const Fleet&) = delete;
    Fleet& operator=(const Fleet&) = delete;

    platform::SettingsStore& store() { return store_; }
    inventory::DeviceTable& table() { return table_; }
    inventory::SearchTargets& targets() { return targets_; }
    inventory::Options& options() { return options_; }
    inventory::DiscoveryEngine& engine() { return *engine_; }
    inventory::ListPresenter& presenter() { return presenter_; }
    // The list's selection as row positions; the window keeps it current around every command.
    inventory::RowSelection& selection() { return selection_; }

    // How commands reach a device in another subnet and probe addresses; the front end supplies
    // it (the system's in the programs, a scripted one in tests). Null: devices are taken as
    // reachable and no probe runs.
    void SetReachability(tools::Reachability* reach) { reach_ = reach; }
    tools::Reachability* reachability() { return reach_; }

    // The engine's endpoint, threads and first search (the stored mode with the stored targets;
    // without `firstSearch` nothing is sent until a command searches).
    void StartDiscovery(bool withThreads = true, bool firstSearch = true);
    void StopDiscovery();

    // Whether writing the settings file is wanted (portelle-cli reads the settings but leaves
    // them as they are unless asked).
    void SetPersistent(bool persistent) { persistent_ = persistent; }
    bool persistent() const { return persistent_; }

    // Writes the settings file as it stands (a confirmed dialog's lists).
    platform::Result<> SaveStore();
    // Exit: the targets, options, sort key and list direction into the store, then the file.
    platform::Result<> Save();

private:
    platform::SettingsStore& store_;
    inventory::DeviceTable table_;
    inventory::SearchTargets targets_;
    inventory::Options options_;
    inventory::ListPresenter presenter_;
    inventory::RowSelection selection_;
    std::unique_ptr<inventory::DiscoveryEngine> engine_;
    tools::Reachability* reach_ = nullptr;
    bool persistent_ = true;
};

} // namespace commands
