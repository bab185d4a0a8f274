#pragma once
// Network settings (32778): a device's address, mask, gateway, DHCP, host name and, for the
// dual-address gateway model, its second address, sent in one set-network frame addressed by the
// device's MAC, so a device outside the PC's subnet is reached as well.

#include "commands/Authorize.h"
#include "commands/Command.h"
#include "commands/Fleet.h"
#include "commands/Form.h"
#include "resources/UserPrompt.h"

#include <optional>
#include <string>

namespace commands {

struct NetworkFormState {
    std::string intro;        // the text at the top, naming the device
    bool dualAddress = false; // the template with "IP address 2:"
    platform::Ipv4 address = 0;
    platform::Ipv4 netmask = 0;
    platform::Ipv4 gateway = 0;
    bool dhcp = false;
    std::string hostName;
    std::optional<platform::Ipv4> address2; // blank: nothing
    // Focus fields.
    static constexpr int kHostNameField = 0;
    static constexpr int kAddressField = 1;
    static constexpr int kAddressFirstOctet = 2;
};

// The form for a device: its current values; the dual-address template for "HX31S-ZETA".
NetworkFormState NetworkFormFor(const inventory::DeviceRecord& device);

// The OK rule's verdict: the text to show (0 when accepted) and the field to focus.
struct NetworkRuleVerdict {
    int textId = 0;
    int focusField = -1;
    bool Accepted() const { return textId == 0; }
};

inline constexpr std::size_t kHostNameMax = 16;

// The OK rule, in the dialog's order: host name length, then (without DHCP) the first octet and
// the network and broadcast addresses of the subnet. Mask and gateway are not checked.
NetworkRuleVerdict NetworkOkRule(const NetworkFormState& state);

// The edited copy of `device` an accepted form gives: DHCP zeroes the three addresses; the dual
// template's blank second address clears the extra addresses.
inventory::DeviceRecord ApplyNetworkForm(const NetworkFormState& state,
                                         inventory::DeviceRecord device);

// The command over the focused device: the form, the authorization when not logged in, the
// address-collision probe for a static address, the frame, then the closing message.
CommandResult NetworkSettings(Fleet& fleet, res::UserPrompt& prompt, Form<NetworkFormState>& form,
                              Form<LoginFormState>& login);

} // namespace commands
