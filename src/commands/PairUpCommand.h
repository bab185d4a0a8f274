#pragma once
// Pair-Up (32825) and Pair-Up-Un (32829) over the first two selected devices.
//
// Pair-Up decides the link from the roles the two devices advertise, asks for the password of a
// device that is not logged in, asks for the regulatory domain of a WDS link, makes the network
// name and key, sends each device its pairing request (the first selected device first) and
// tells the user the name and key. Pair-Up-Un takes down a WDS link of two linked access points
// with a new name and key and says nothing afterwards.

#include "commands/Authorize.h"
#include "commands/Command.h"
#include "commands/Fleet.h"
#include "commands/Form.h"
#include "inventory/DeviceRecord.h"
#include "protocol/PairingFrames.h"
#include "resources/UserPrompt.h"
#include "tools/PairUp.h"

#include <optional>
#include <string>
#include <vector>

namespace commands {

// The "WiFi Regulartory Domain" form: an index into tools::kRegulatoryDomains.
struct DomainFormState {
    int domain = tools::kDefaultOperationArea;
};

// The stored domain (a stored value outside the list gives the default).
int StoredDomain(Fleet& fleet);

// What a pairing did, for front ends that print it.
struct PairUpOutcome {
    protocol::PairingKind kind = protocol::PairingKind::Wds;
    std::string networkName;
    std::string key;
    int domain = 0;                               // sent with a WDS link, else 0
    std::vector<inventory::DeviceRecord> devices; // the first and the second device
};

// Pair-Up. Refusals (not exactly two rows, roles that fit no link, No to the WPS question) show
// their message and end with a failure naming it; Cancel of a form ends Cancelled with nothing
// sent. `key` replaces the secure random key (tests).
CommandResult PairUp(Fleet& fleet, res::UserPrompt& prompt, Form<LoginFormState>& login,
                     Form<DomainFormState>& domain, PairUpOutcome* outcome = nullptr,
                     const tools::PairingKeySource& key = {});

// Pair-Up-Un.
CommandResult PairUpUn(Fleet& fleet, res::UserPrompt& prompt, Form<LoginFormState>& login,
                       PairUpOutcome* outcome = nullptr, const tools::PairingKeySource& key = {});

} // namespace commands
