#pragma once
// One-shot command frames addressed to a device by its address and MAC.

#include "protocol/ManagementFrame.h"

namespace protocol {

// Locate (make the device signal its position): no credentials.
ManagementFrame BuildLocateFrame(platform::Ipv4 device, const platform::Mac& mac);

} // namespace protocol
