/*
 * Reads and writes the user options in the settings store and supplies the options dialog with its
 * values: the interval field's rule, the adapter entries and their start index. ApplyOptionsDialog
 * writes a dialog's result into Options and reports whether the socket must rebind to another
 * adapter and whether the list must be rescanned because the terminal-server filter changed.
 */
#include "inventory/Options.h"

namespace inventory {

namespace {

// The field's value: digits only (surrounding spaces allowed); anything else counts as 0.
int FieldValue(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    // At most nine digits keep the value below one billion, within a 32-bit int; for example " 12
    // " gives 12, "1a" gives 0 and blank text gives 0.
    if (text.empty() || text.size() > 9) {
        return 0;
    }
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return 0;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string CutBindIp(std::string text) {
    // Bind addresses are cut to kNicBindIpMax characters both when read and when written.
    if (text.size() > kNicBindIpMax) {
        text.resize(kNicBindIpMax);
    }
    return text;
}

} // namespace

Options LoadOptions(const platform::SettingsStore& store) {
    const Options defaults;
    Options o;
    o.searchDeviceSeconds =
        store.GetInt(keys::kOptions, keys::kSearchDeviceSeconds, defaults.searchDeviceSeconds);
    // A negative stored interval is read as 0.
    if (o.searchDeviceSeconds < 0) {
        o.searchDeviceSeconds = 0;
    }
    o.showTips = store.GetInt(keys::kOptions, keys::kShowTips, defaults.showTips ? 1 : 0) != 0;
    o.showTerminalServerOnly = store.GetInt(keys::kOptions, keys::kShowTerminalServerOnly,
                                            defaults.showTerminalServerOnly ? 1 : 0) != 0;
    o.nicSelection = store.GetInt(keys::kOptions, keys::kNicSelection, defaults.nicSelection);
    o.nicBindIp = CutBindIp(store.GetString(keys::kOptions, keys::kNicBindIp, ""));
    o.operationArea = store.GetInt(keys::kPairUp, keys::kOperationArea, defaults.operationArea);
    o.sortType = store.GetInt(keys::kSettingsSection, keys::kSortType, defaults.sortType);
    o.orderFromSmall = store.GetInt(keys::kSettingsSection, keys::kOrderFromSmall,
                                    defaults.orderFromSmall ? 1 : 0) != 0;
    return o;
}

void StoreOptions(platform::SettingsStore& store, const Options& o) {
    store.SetInt(keys::kOptions, keys::kSearchDeviceSeconds, o.searchDeviceSeconds);
    store.SetInt(keys::kOptions, keys::kShowTips, o.showTips ? 1 : 0);
    store.SetInt(keys::kOptions, keys::kShowTerminalServerOnly, o.showTerminalServerOnly ? 1 : 0);
    store.SetInt(keys::kOptions, keys::kNicSelection, o.nicSelection);
    store.SetString(keys::kOptions, keys::kNicBindIp, CutBindIp(o.nicBindIp));
    store.SetInt(keys::kPairUp, keys::kOperationArea, o.operationArea);
    store.SetInt(keys::kSettingsSection, keys::kSortType, o.sortType);
    store.SetInt(keys::kSettingsSection, keys::kOrderFromSmall, o.orderFromSmall ? 1 : 0);
}

std::string IntervalFieldText(std::string_view text) {
    // Text that is not a plain number counts as 0 and so is also replaced by "5"; text at or above
    // kMinSearchSeconds is returned as typed, surrounding spaces included.
    if (FieldValue(text) < kMinSearchSeconds) {
        return "5";
    }
    return std::string(text);
}

std::vector<std::string> AdapterEntries(const std::vector<platform::AdapterAddress>& adapters) {
    // Entry 0 is the default-adapter text, so adapter i sits at entry i + 1; ApplyOptionsDialog
    // subtracts one to get back to the adapter.
    std::vector<std::string> entries{std::string(kDefaultAdapterText)};
    for (const platform::AdapterAddress& adapter : adapters) {
        entries.push_back(adapter.addressText + " - " + adapter.description);
    }
    return entries;
}

int StartAdapterIndex(int stored, int entryCount) {
    // With two adapters there are three entries: a stored 2 stays 2, while 3 or -1 start at entry
    // 0.
    return (stored >= 0 && stored < entryCount) ? stored : 0;
}

OptionsApplied ApplyOptionsDialog(Options& options, const OptionsDialogResult& result,
                                  const std::vector<platform::AdapterAddress>& adapters) {
    OptionsApplied applied;
    const int oldIndex = options.nicSelection;
    const bool oldTerminalOnly = options.showTerminalServerOnly;

    if (result.searchEvery) {
        // The field never holds less than 5 while ticked; its rule applies once more here.
        options.searchDeviceSeconds = FieldValue(IntervalFieldText(result.intervalText));
    } else {
        options.searchDeviceSeconds = 0;
    }
    options.showTips = result.showTips;
    options.showTerminalServerOnly = result.showTerminalServerOnly;

    const int entryCount = static_cast<int>(adapters.size()) + 1;
    const int index = StartAdapterIndex(result.adapterIndex, entryCount);
    options.nicSelection = index;
    // Choosing entry 0 leaves nicBindIp holding the previous adapter's address and
    // applied.bindAddress at its default.
    if (index != 0) {
        options.nicBindIp = CutBindIp(adapters[static_cast<std::size_t>(index - 1)].addressText);
    }

    // A rebind is asked for only when the entry index differs from the one held before the dialog.
    applied.rebind = index != oldIndex;
    if (index != 0) {
        applied.bindAddress = options.nicBindIp;
    }
    // Only a change of the terminal-server setting asks for a rescan; the interval and tip
    // settings do not.
    applied.rescan = options.showTerminalServerOnly != oldTerminalOnly;
    return applied;
}

} // namespace inventory
