#pragma once
// The commands of discovery: the three searches with their target forms, rescan, options, and
// the sort commands and header clicks of the list. Each runs inside the command bracket and
// stores what its form's OK stores; the window and portelle-cli call the same functions.

#include "commands/Command.h"
#include "commands/Fleet.h"
#include "commands/Form.h"
#include "inventory/Options.h"
#include "inventory/SortKey.h"
#include "inventory/TargetRules.h"
#include "platform/Adapters.h"
#include "resources/UserPrompt.h"

#include <string>
#include <vector>

namespace commands {

// "Broadcast Search": the address field and the list of broadcast addresses.
struct BroadcastFormState {
    std::string address;                    // the address field
    std::vector<inventory::ListEntry> list; // in shown order; selection marks the current one
    static constexpr int kAddressField = 0;
};

// "Search Devices by IP Addresses": the list of addresses and ranges and the rate field.
struct IpFormState {
    std::vector<inventory::ListEntry> list;
    std::string rate;
    // Focus fields: the rate field, or list entry k as kFirstEntry + k.
    static constexpr int kRateField = 0;
    static constexpr int kFirstEntry = 1;
};

// "Filter Devices by MAC Addresses": the list, the range option and its twelve octet fields.
struct MacFormState {
    std::vector<inventory::ListEntry> list;
    bool rangeOn = false;
    inventory::MacFields from;
    inventory::MacFields to;
    // Focus fields: From octet k is field k (0..5).
};

// "Options": what the dialog shows and returns.
struct OptionsFormState {
    inventory::OptionsDialogResult values;
    std::vector<std::string> adapterEntries; // "DEFAULT", then one per adapter address
};

// Broadcast search (32771): on OK the broadcast address is the field's, the list is stored, the
// table cleared and one request sent to that address.
CommandResult BroadcastSearch(Fleet& fleet, res::UserPrompt& prompt,
                              Form<BroadcastFormState>& form);
// Search by IP address (32772): on OK the list and rate are stored, the selected entries become
// the targets, the security notice (if any) is shown, then the search.
CommandResult SearchByIp(Fleet& fleet, res::UserPrompt& prompt, Form<IpFormState>& form);
// Search by MAC address (32773): the list is stored on every OK, the MAC targets on an accepted
// one, then one request to 255.255.255.255.
CommandResult SearchByMac(Fleet& fleet, res::UserPrompt& prompt, Form<MacFormState>& form);
// Rescan (32796): offered only while no set-aside records wait for their merge.
CommandResult Rescan(Fleet& fleet);
// Options (32798): the adapter list is `adapters`; confirming applies the interval, tips,
// terminal-server flag and adapter, rebinds when the adapter changed, restarts the periodic
// clock, and rescans when the terminal-server flag changed.
CommandResult EditOptions(Fleet& fleet, Form<OptionsFormState>& form,
                          const std::vector<platform::AdapterAddress>& adapters);
// The sort commands: sort by `key` keeping the direction (NotAvailable with no rows or when the
// key is already current); the selection follows its records.
CommandResult Sort(Fleet& fleet, inventory::SortKey key);
// A click on a column header: sort by its key and flip the direction (NotAvailable for a column
// without a key).
CommandResult ClickHeader(Fleet& fleet, int column);

} // namespace commands
