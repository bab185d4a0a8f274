/*
 * Implements the discovery commands on top of Fleet. Each search builds its form's starting state
 * from the store and the current targets, lets the form's OK callback validate, store and report,
 * then copies the accepted outcome into fleet.targets() and only then starts the engine's search
 * in the matching mode. A Cancel or a form that ends without an accepted OK returns Cancelled and
 * leaves the targets unchanged, although the MAC list may already be stored. EditOptions and the
 * sort commands follow the same bracket pattern.
 */
#include "commands/SearchCommands.h"

#include "commands/Notices.h"
#include "inventory/TargetStore.h"

#include <optional>

namespace commands {

using inventory::CommandBracket;
using inventory::SearchMode;

CommandResult BroadcastSearch(Fleet& fleet, res::UserPrompt& prompt,
                              Form<BroadcastFormState>& form) {
    CommandBracket bracket(fleet.engine());
    // The current broadcast address seeds both the field and the loading of the stored list.
    const platform::Ipv4 current = fleet.targets().broadcastAddress;
    BroadcastFormState start{platform::FormatIpv4(current),
                             inventory::LoadBroadcastList(fleet.store(), current)};
    std::optional<platform::Ipv4> chosen;
    const bool ok = form.Run(start, [&](const BroadcastFormState& state) {
        // The field, not the selected entry, names the address.
        chosen = platform::ParseIpv4(state.address);
        if (!chosen) {
            prompt.Message(inventory::kIpInvalidText, res::Icon::Warning, res::Buttons::Ok);
            return OkVerdict::Refuse(BroadcastFormState::kAddressField);
        }
        std::vector<std::string> texts;
        for (const auto& entry : state.list) {
            texts.push_back(entry.text);
        }
        // The list is stored only when the address parsed; a failed save is reported but does not
        // refuse the OK.
        inventory::StoreBroadcastList(fleet.store(), texts);
        ReportSaveFailure(fleet.SaveStore(), prompt);
        return OkVerdict::Accept();
    });
    if (!ok || !chosen) {
        return Completion::Cancelled;
    }
    fleet.targets().broadcastAddress = *chosen;
    fleet.engine().StartSearch(SearchMode::Broadcast);
    return Completion::Done;
}

CommandResult SearchByIp(Fleet& fleet, res::UserPrompt& prompt, Form<IpFormState>& form) {
    CommandBracket bracket(fleet.engine());
    IpFormState start{inventory::LoadIpList(fleet.store()),
                      std::to_string(inventory::LoadRangeRate(fleet.store()))};
    std::optional<inventory::IpDialogOutcome> accepted;
    const bool ok = form.Run(start, [&](const IpFormState& state) {
        inventory::IpDialogOutcome outcome = inventory::IpDialogOk(state.list, state.rate);
        if (!outcome.Accepted()) {
            prompt.Message(outcome.error, res::Icon::Warning, res::Buttons::Ok);
            // A bad list entry k takes focus to field kFirstEntry + k, so entry 2 gives field 3; a
            // negative badEntry sends focus to the rate field.
            return OkVerdict::Refuse(outcome.badEntry >= 0
                                         ? IpFormState::kFirstEntry + outcome.badEntry
                                         : IpFormState::kRateField);
        }
        inventory::StoreIpList(fleet.store(), outcome.storedEntries, outcome.rate);
        ReportSaveFailure(fleet.SaveStore(), prompt);
        // The notice comes after storing, and only on an accepted OK.
        if (!outcome.notice.empty()) {
            prompt.Message(outcome.notice, res::Icon::Information, res::Buttons::Ok);
        }
        accepted = std::move(outcome);
        return OkVerdict::Accept();
    });
    if (!ok || !accepted) {
        return Completion::Cancelled;
    }
    auto& targets = fleet.targets();
    // The targets change only after the form has closed with an accepted OK.
    targets.ipList = accepted->ipList;
    targets.ipRanges = accepted->ipRanges;
    targets.rangeRate = accepted->rate;
    fleet.engine().StartSearch(SearchMode::ByIp);
    return Completion::Done;
}

CommandResult SearchByMac(Fleet& fleet, res::UserPrompt& prompt, Form<MacFormState>& form) {
    CommandBracket bracket(fleet.engine());
    const auto& targets = fleet.targets();
    MacFormState start{inventory::LoadMacDialogList(fleet.store(), targets.macList),
                       targets.macRangeOn, inventory::MacToFields(targets.macFrom),
                       inventory::MacToFields(targets.macTo)};
    std::optional<inventory::MacDialogOutcome> accepted;
    const bool ok = form.Run(start, [&](const MacFormState& state) {
        inventory::MacDialogOutcome outcome =
            inventory::MacDialogOk(state.list, state.rangeOn, state.from, state.to);
        // The list is kept even when the range check fails.
        inventory::StoreMacDialogList(fleet.store(), outcome.storedEntries);
        ReportSaveFailure(fleet.SaveStore(), prompt);
        // The notice is shown on every OK, before the error of a refused one.
        if (!outcome.notice.empty()) {
            prompt.Message(outcome.notice, res::Icon::Warning, res::Buttons::Ok);
        }
        if (!outcome.Accepted()) {
            prompt.Message(outcome.error, res::Icon::Warning, res::Buttons::Ok);
            return OkVerdict::Refuse(outcome.focusField);
        }
        accepted = std::move(outcome);
        return OkVerdict::Accept();
    });
    if (!ok || !accepted) {
        return Completion::Cancelled;
    }
    auto& mine = fleet.targets();
    mine.macList = accepted->macList;
    mine.macRangeOn = accepted->macRangeOn;
    mine.macFrom = accepted->macFrom;
    mine.macTo = accepted->macTo;
    fleet.engine().StartSearch(SearchMode::ByMac);
    return Completion::Done;
}

CommandResult Rescan(Fleet& fleet) {
    // Refused while the engine reports it cannot rescan, with nothing started.
    if (!fleet.engine().CanRescan()) {
        return Completion::NotAvailable;
    }
    fleet.engine().Rescan();
    return Completion::Done;
}

CommandResult EditOptions(Fleet& fleet, Form<OptionsFormState>& form,
                          const std::vector<platform::AdapterAddress>& adapters) {
    // Declared outside the bracket block so the rescan after the block can read it.
    inventory::OptionsApplied applied;
    {
        CommandBracket bracket(fleet.engine());
        auto& options = fleet.options();
        OptionsFormState start;
        // An interval of zero seconds shows the periodic-search box unchecked.
        start.values.searchEvery = options.searchDeviceSeconds != 0;
        start.values.intervalText =
            inventory::IntervalFieldText(std::to_string(options.searchDeviceSeconds));
        start.values.showTips = options.showTips;
        start.values.showTerminalServerOnly = options.showTerminalServerOnly;
        start.adapterEntries = inventory::AdapterEntries(adapters);
        // The start index depends on the stored NIC choice and on how many entries the list has.
        start.values.adapterIndex = inventory::StartAdapterIndex(
            options.nicSelection, static_cast<int>(start.adapterEntries.size()));
        std::optional<inventory::OptionsDialogResult> chosen;
        const bool ok = form.Run(start, [&](const OptionsFormState& state) {
            // Every OK is accepted as it stands; the values are applied only after the form
            // closes.
            chosen = state.values;
            return OkVerdict::Accept();
        });
        if (!ok || !chosen) {
            return Completion::Cancelled;
        }
        applied = inventory::ApplyOptionsDialog(options, *chosen, adapters);
        auto& engine = fleet.engine();
        // The engine is set from options after ApplyOptionsDialog has updated them.
        engine.SetSearchInterval(options.searchDeviceSeconds);
        engine.SetTerminalServerOnly(options.showTerminalServerOnly);
        if (applied.rebind) {
            platform::Ipv4 bind = 0;
            if (applied.bindAddress) {
                // No bind address, or one that does not parse, rebinds to 0.
                bind = platform::ParseIpv4(*applied.bindAddress).value_or(0);
            }
            engine.Rebind(bind);
        }
        engine.ResetPeriodicClock();
    }
    // The list is rebuilt under the new rule, also while an earlier rescan waits for its merge
    // (the set-aside records only grow).
    if (applied.rescan) {
        fleet.engine().Rescan();
    }
    return Completion::Done;
}

CommandResult Sort(Fleet& fleet, inventory::SortKey key) {
    auto& presenter = fleet.presenter();
    if (!presenter.SortCommandEnabled()) {
        return Completion::NotAvailable;
    }
    CommandBracket bracket(fleet.engine());
    // An empty selection result from the presenter means nothing was sorted, and the selection is
    // left as it was.
    const auto selection = presenter.SortCommand(key, fleet.selection());
    if (!selection) {
        return Completion::NotAvailable;
    }
    fleet.selection() = *selection;
    return Completion::Done;
}

CommandResult ClickHeader(Fleet& fleet, int column) {
    // A column without a sort key is refused before the bracket is opened.
    if (!inventory::SortKeyOfColumn(column)) {
        return Completion::NotAvailable;
    }
    CommandBracket bracket(fleet.engine());
    fleet.selection() = fleet.presenter().HeaderClicked(column, fleet.selection());
    return Completion::Done;
}

} // namespace commands
