/*
 * Builds the network form from a device record, checks it with NetworkOkRule, and turns an
 * accepted form into an edited copy of the record. That copy is sent as a set-network frame
 * addressed by the original MAC. RunNetworkSettings holds a command bracket and a tick pause for
 * the whole exchange and reports through `sent` whether the frame left. NetworkSettings shows the
 * restart notice only after that helper has returned and released both.
 */
#include "commands/NetworkCommand.h"

#include "commands/DeviceCommands.h"
#include "commands/Notices.h"
#include "protocol/Discovery.h"
#include "resources/StringTable.h"

namespace commands {

NetworkFormState NetworkFormFor(const inventory::DeviceRecord& device) {
    NetworkFormState state;
    state.intro = DeviceMessage(res::kNetworkIntro, device);
    // The dual-address template is chosen by an exact match of the model name text with
    // kMultiAddressModel.
    state.dualAddress = platform::FieldText(device.modelName) == protocol::kMultiAddressModel;
    state.address = device.ipAddress;
    state.netmask = device.netmask;
    state.gateway = device.gateway;
    state.dhcp = device.dhcp != 0;
    state.hostName = std::string(platform::FieldText(device.hostName));
    // The second address is filled only when the device reports more than one address; otherwise
    // it stays blank.
    if (state.dualAddress && device.addressCount > 1) {
        state.address2 = device.extraAddresses[0];
    }
    return state;
}

NetworkRuleVerdict NetworkOkRule(const NetworkFormState& state) {
    // The host name length is checked before the DHCP shortcut, so it applies with DHCP on as
    // well.
    if (state.hostName.size() > kHostNameMax) {
        return {res::kHostNameTooLong, NetworkFormState::kHostNameField};
    }
    if (state.dhcp) {
        return {};
    }
    const auto address = platform::Octets(state.address);
    const auto mask = platform::Octets(state.netmask);
    if (address[0] == 0 || address[0] > 223) {
        return {res::kFirstOctetRange, NetworkFormState::kAddressFirstOctet};
    }
    bool hostZero = true;
    bool hostOnes = true;
    for (std::size_t k = 0; k < 4; ++k) {
        const auto hostBits = static_cast<std::uint8_t>(~mask[k]);
        hostZero = hostZero && (address[k] & hostBits) == 0;
        hostOnes = hostOnes && (address[k] & hostBits) == hostBits;
    }
    if (hostZero) {
        return {res::kNetworkAddressRefused, NetworkFormState::kAddressField};
    }
    if (hostOnes) {
        return {res::kBroadcastAddressRefused, NetworkFormState::kAddressField};
    }
    return {};
}

inventory::DeviceRecord ApplyNetworkForm(const NetworkFormState& state,
                                         inventory::DeviceRecord device) {
    platform::SetFieldText(device.hostName, state.hostName);
    device.dhcp = state.dhcp ? 1 : 0;
    // With DHCP the function returns early, so the extra addresses keep their old values.
    if (state.dhcp) {
        device.ipAddress = 0;
        device.netmask = 0;
        device.gateway = 0;
        return device;
    }
    device.ipAddress = state.address;
    device.netmask = state.netmask;
    device.gateway = state.gateway;
    if (state.dualAddress) {
        // A blank second address gives count 0 and zeroes both extras; a filled one gives count 2
        // with the second slot 0.
        device.addressCount = state.address2 ? 2 : 0;
        device.extraAddresses = {state.address2.value_or(0), 0};
    }
    return device;
}

namespace {

// The command inside its bracket; `sent` tells whether the frame went out.
CommandResult RunNetworkSettings(Fleet& fleet, int slotIndex, res::UserPrompt& prompt,
                                 Form<NetworkFormState>& form, Form<LoginFormState>& login,
                                 bool& sent) {
    const std::optional<int> slot = slotIndex;
    auto& engine = fleet.engine();
    inventory::CommandBracket bracket(engine);
    // The tick pause keeps the engine's periodic work from running while the form and prompts are
    // open.
    inventory::TickPause ticks(engine);

    // The original is copied before the form runs; the edits build on this copy and the frame is
    // addressed by its MAC.
    const inventory::DeviceRecord original = fleet.table().at(*slot);
    std::optional<inventory::DeviceRecord> edited;
    const bool ok = form.Run(NetworkFormFor(original), [&](const NetworkFormState& state) {
        const NetworkRuleVerdict verdict = NetworkOkRule(state);
        if (!verdict.Accepted()) {
            prompt.Message(res::Text(verdict.textId), res::Icon::Warning, res::Buttons::Ok);
            return OkVerdict::Refuse(verdict.focusField);
        }
        edited = ApplyNetworkForm(state, original);
        return OkVerdict::Accept();
    });
    if (!ok || !edited) {
        return Completion::Cancelled;
    }

    // The credentials: the stored ones of a logged-in device, else typed for this command.
    std::optional<inventory::DeviceRecord> authority = fleet.table().at(*slot);
    if (authority->loggedIn == 0) {
        authority = AuthorizePrompt(*authority, 1, prompt, login);
        if (!authority) {
            return Completion::Cancelled;
        }
    }
    // Only the credentials come from the authority record; the edited network values stay as the
    // form gave them.
    edited->userName = authority->userName;
    edited->password = authority->password;

    // The collision probe runs only for a static address and only when a reachability service is
    // set; any nonzero result cancels before anything is sent.
    if (edited->dhcp == 0 && fleet.reachability() != nullptr &&
        fleet.reachability()->EchoProbe(edited->ipAddress, prompt) != 0) {
        return Completion::Cancelled;
    }
    // Without an endpoint the command ends as done with `sent` still false, so no restart notice
    // follows.
    if (!engine.HasEndpoint()) {
        return Completion::Done;
    }
    // The row is marked for expiry before the frame goes out.
    MarkForExpiry(fleet, *slot);
    protocol::NetworkSettings settings;
    settings.address = edited->ipAddress;
    settings.netmask = edited->netmask;
    settings.gateway = edited->gateway;
    settings.dhcp = edited->dhcp != 0;
    settings.hostName = platform::FieldText(edited->hostName);
    settings.addressCount = edited->addressCount;
    settings.extraAddresses = edited->extraAddresses;
    const auto frame = protocol::BuildSetNetworkFrame(settings, original.macAddress,
                                                      engine.pcAddress(), CredentialsOf(*edited));
    if (!engine.SendCommandFrame(frame)) {
        return platform::Fail("the set-network frame could not be sent");
    }
    sent = true;
    return Completion::Done;
}

} // namespace

CommandResult NetworkSettings(Fleet& fleet, res::UserPrompt& prompt, Form<NetworkFormState>& form,
                              Form<LoginFormState>& login) {
    const auto slot = FocusedSlot(fleet);
    if (!slot) {
        return Completion::NotAvailable;
    }
    bool sent = false;
    // The work runs in a separate function so its bracket and tick pause end before the notice
    // below is shown.
    CommandResult result = RunNetworkSettings(fleet, *slot, prompt, form, login, sent);
    // Shown once everything paused runs again.
    if (sent) {
        prompt.Message(res::Text(res::kRestartNotice), res::Icon::Information, res::Buttons::Ok);
    }
    return result;
}

} // namespace commands
