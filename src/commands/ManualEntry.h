#pragma once
// "Add a Device" (32801): a device that does not answer searches is typed in. The values become
// a search reply as if the device had answered, the reply handler makes the record (marked as
// added by hand, so it never expires), the new row is selected and focused, and the Login command
// follows with the added-by-hand mark.

#include "commands/Command.h"
#include "commands/Fleet.h"
#include "commands/Form.h"
#include "resources/UserPrompt.h"

#include <functional>
#include <string>

namespace commands {

struct AddDeviceFormState {
    platform::Ipv4 address = 0;
    platform::Ipv4 netmask = 0;
    platform::Ipv4 gateway = 0;
    std::string modelName;
    static constexpr int kAddressField = 0;
};

// The model field holds at most 15 characters (the reply's field keeps its NUL).
inline constexpr std::size_t kAddedModelMax = 15;

// The OK rule: first octet of the address 1..223, first octet of the mask not 0, and the host part
// of the address under the mask neither 0 nor all ones. The gateway is not checked.
bool AddDeviceSettingsValid(platform::Ipv4 address, platform::Ipv4 netmask);

// The Login command run for the new row, with the added-by-hand mark (its failure message tells
// the user to ping the device first).
using AddedDeviceLogin = std::function<CommandResult(Fleet& fleet, bool addedByHand)>;

// The command; `login` may be empty (then no login follows).
CommandResult AddDevice(Fleet& fleet, res::UserPrompt& prompt, Form<AddDeviceFormState>& form,
                        const AddedDeviceLogin& login);

} // namespace commands
