#pragma once
// How commands make a device reachable before they contact it, and the address-collision probe.
// The fleet holds one Reachability; the system's implementation lives in the platform layer's
// terms (adapter list, routes, ARP, addresses), tests give a scripted one.

#include "inventory/DeviceRecord.h"
#include "inventory/SearchTargets.h"
#include "platform/Address.h"
#include "resources/UserPrompt.h"

namespace tools {

class Reachability {
public:
    virtual ~Reachability() = default;
    // Re-reads the PC's adapters (interface index, IPv4 addresses with masks, gateways). A
    // failure is told through `prompt` and leaves the list empty.
    virtual void RefreshAdapterList(res::UserPrompt& prompt) = 0;
    // Whether the device is in the subnet of the adapter the system would use to reach it (true
    // when the adapter list could not be read).
    virtual bool IsLocal(const inventory::DeviceRecord& device) = 0;
    // Gives the PC a temporary address in the device's subnet; false when none could be had
    // (after the gateway message where the gateway answers for the whole subnet).
    virtual bool BorrowAddress(const inventory::DeviceRecord& device, res::UserPrompt& prompt) = 0;
    // Removes every address BorrowAddress added.
    virtual void ReturnAddresses() = 0;
    // The echo probe before an address is given to a device: 0 go on, 1 the address is in use
    // and the user chose not to go on (the question is asked through `prompt`).
    virtual int EchoProbe(platform::Ipv4 address, res::UserPrompt& prompt) = 0;
};

// The reachability steps: refresh the adapter list; in broadcast search mode, a device that is
// not local needs a borrowed address. false: the command ends silently.
inline bool RunReachabilitySteps(Reachability& reach, const inventory::DeviceRecord& device,
                                 inventory::SearchMode mode, res::UserPrompt& prompt) {
    reach.RefreshAdapterList(prompt);
    if (mode != inventory::SearchMode::Broadcast || reach.IsLocal(device)) {
        return true;
    }
    return reach.BorrowAddress(device, prompt);
}

} // namespace tools
