/*
 * Turns typed values into a hand-made search reply and ingests it as a real reply would be. A
 * changed record is marked manual, and the presenter is told of the insertion or refresh. The
 * resulting row is then selected and focused before the optional login runs. Validation happens in
 * the form's OK rule, so a refused value keeps the form open with the focus on the address field.
 */
#include "commands/ManualEntry.h"

#include "inventory/Ingest.h"
#include "protocol/DeviceCommands.h"
#include "resources/StringTable.h"

#include <algorithm>

namespace commands {

bool AddDeviceSettingsValid(platform::Ipv4 address, platform::Ipv4 netmask) {
    const auto first = platform::Octets(address)[0];
    if (first == 0 || first > 223 || platform::Octets(netmask)[0] == 0) {
        return false;
    }
    const std::uint32_t host = platform::HostOrder(address) & ~platform::HostOrder(netmask);
    return host != 0 && host != ~platform::HostOrder(netmask);
}

namespace {

struct Added {
    int row = -1; // the row of the new or refreshed record, -1 for none
    bool inserted = false;
};

// Hands the reply to the reply handler.
Added IngestHandMade(Fleet& fleet, const AddDeviceFormState& values) {
    // The model name is cut to kAddedModelMax characters before it goes into the reply's fixed
    // field.
    const std::string model = values.modelName.substr(0, kAddedModelMax);
    const protocol::ManagementFrame reply =
        protocol::BuildHandMadeReply(values.address, values.netmask, values.gateway, model);
    auto& table = fleet.table();
    const inventory::IngestResult result = inventory::Ingest(
        table, reply.span(), values.address, fleet.targets(), fleet.engine().terminalServerOnly());
    const inventory::TableOutcome& outcome = result.outcome;
    // A negative slot, a dropped reply or a full table means no record was made, so the row stays
    // -1 and AddDevice reports a failure.
    if (outcome.slot < 0 || outcome.change == inventory::TableOutcome::Change::Dropped ||
        outcome.change == inventory::TableOutcome::Change::Full) {
        return {};
    }
    auto& presenter = fleet.presenter();
    // The manual mark is set only when the ingest changed the record; an unchanged existing record
    // keeps whatever mark it had.
    if (outcome.Changed()) {
        table.at(outcome.slot).manual = 1;
    }
    if (outcome.change == inventory::TableOutcome::Change::Inserted) {
        presenter.OnRecordInserted(outcome.slot, outcome.otherIpSlot, outcome.otherMacSlot);
        presenter.OnCountChanged(table.count());
    } else {
        presenter.OnRecordRefreshed(outcome.slot);
    }
    // The returned row is the record's position in list order for the presenter's current
    // direction, which is what the selection holds.
    return {table.PositionOf(outcome.slot, presenter.ascending()),
            outcome.change == inventory::TableOutcome::Change::Inserted};
}

} // namespace

CommandResult AddDevice(Fleet& fleet, res::UserPrompt& prompt, Form<AddDeviceFormState>& form,
                        const AddedDeviceLogin& login) {
    {
        // The bracket lives in this inner block, so it is released before the login command runs.
        inventory::CommandBracket bracket(fleet.engine());
        std::optional<AddDeviceFormState> accepted;
        // The form starts from an all-zero state; only an accepted state is copied out of the
        // rule.
        const bool ok = form.Run({}, [&](const AddDeviceFormState& state) {
            if (!AddDeviceSettingsValid(state.address, state.netmask)) {
                prompt.Message(res::Text(res::kAddDeviceInvalid), res::Icon::Warning,
                               res::Buttons::Ok);
                return OkVerdict::Refuse(AddDeviceFormState::kAddressField);
            }
            accepted = state;
            return OkVerdict::Accept();
        });
        if (!ok || !accepted) {
            return Completion::Cancelled;
        }
        const Added added = IngestHandMade(fleet, *accepted);
        const int row = added.row;
        if (row < 0) {
            return platform::Fail("the device could not be added to the list");
        }
        // Rows after an inserted one moved down by one: the old selection is kept as rows of
        // records that were there before.
        auto& selection = fleet.selection();
        // Example: with rows {2, 5} selected and a record inserted at row 3, the selection becomes
        // {2, 6}, while row 2 stays put.
        if (added.inserted) {
            for (int& selected : selection.selected) {
                selected += selected >= row ? 1 : 0;
            }
        }
        // A refreshed record's row may already be selected, so it is added only once.
        if (std::find(selection.selected.begin(), selection.selected.end(), row) ==
            selection.selected.end()) {
            selection.selected.push_back(row);
        }
        selection.focused = row;
    }
    if (login) {
        // The login gets true as the added-by-hand mark.
        return login(fleet, true);
    }
    return Completion::Done;
}

} // namespace commands
