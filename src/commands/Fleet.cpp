/*
 * Builds the fleet and writes it back out. The constructor loads the targets and the checked
 * options from the store and sorts the table by the stored key. It then creates the discovery
 * engine over the table and targets and makes the presenter its listener. Save copies the table's
 * sort key and the presenter's direction into the options, writes targets and options into the
 * store, and hands over to SaveStore. SaveStore writes the file only when persistent and reports
 * the path with the errno text on failure.
 */
#include "commands/Fleet.h"

#include "inventory/TargetStore.h"

#include <cerrno>
#include <cstring>

namespace commands {
namespace {

// A stored sort key that IsValidSortKey rejects is replaced by kDefaultSortKey, so the
// constructor's Resort only ever gets a key the table accepts.
inventory::Options LoadCheckedOptions(const platform::SettingsStore& store) {
    inventory::Options options = inventory::LoadOptions(store);
    if (!inventory::IsValidSortKey(options.sortType)) {
        options.sortType = static_cast<int>(inventory::kDefaultSortKey);
    }
    return options;
}

} // namespace

inventory::EngineSettings EngineSettingsFor(const inventory::Options& options,
                                            inventory::EngineSettings base) {
    // An address the caller chose (portelle-cli's --bind) stands before the options'.
    if (base.bindAddress == 0 && options.nicSelection != 0) {
        // A nicBindIp that does not parse yields 0, so the engine keeps no bind address even
        // though an adapter is selected.
        base.bindAddress = platform::ParseIpv4(options.nicBindIp).value_or(0);
    }
    return base;
}

// The members are built in declaration order, so options_ is loaded before presenter_ reads
// options_.orderFromSmall, and table_ exists before the presenter takes it.
Fleet::Fleet(platform::SettingsStore& store, res::UserPrompt& prompt, inventory::EngineQueue& queue,
             const platform::TickClock& clock, inventory::EngineSettings settings)
    : store_(store), targets_(inventory::LoadSearchTargets(store, prompt)),
      options_(LoadCheckedOptions(store)), presenter_(table_, options_.orderFromSmall) {
    // The table is sorted before the engine exists, so no record arrives while the order changes.
    table_.Resort(static_cast<inventory::SortKey>(options_.sortType));
    // The engine is made last, after table, targets and presenter, and the listener is attached
    // before any Start can deliver records.
    engine_ = std::make_unique<inventory::DiscoveryEngine>(table_, targets_, queue, clock,
                                                           EngineSettingsFor(options_, settings));
    engine_->SetListener(&presenter_);
    engine_->SetSearchInterval(options_.searchDeviceSeconds);
    engine_->SetTerminalServerOnly(options_.showTerminalServerOnly);
}

Fleet::~Fleet() {
    // Stopping here runs while table_, targets_ and presenter_ are still alive, since the
    // destructor body runs before any member is destroyed.
    StopDiscovery();
}

void Fleet::StartDiscovery(bool withThreads, bool firstSearch) {
    engine_->Start(withThreads, firstSearch);
}

void Fleet::StopDiscovery() {
    if (engine_ && engine_->Running()) {
        engine_->Stop();
    }
}

platform::Result<> Fleet::SaveStore() {
    if (!persistent_) {
        return {};
    }
    // errno is cleared first, so a Save failure that sets no errno reports "cannot be written"
    // rather than a leftover error from an earlier call.
    errno = 0;
    if (!store_.Save()) {
        const int error = errno;
        return platform::Fail(store_.Path().string() + ": " +
                              (error != 0 ? std::strerror(error) : "cannot be written"));
    }
    return {};
}

platform::Result<> Fleet::Save() {
    // The sort key and direction are taken from the live table and presenter, because the user may
    // have changed them since the options were loaded.
    options_.sortType = static_cast<int>(table_.sortKey());
    options_.orderFromSmall = presenter_.ascending();
    inventory::StoreSearchTargets(store_, targets_);
    inventory::StoreOptions(store_, options_);
    return SaveStore();
}

} // namespace commands
