#include "protocol/DeviceCommands.h"

namespace protocol {

ManagementFrame BuildLocateFrame(platform::Ipv4 device, const platform::Mac& mac) {
    ManagementFrame frame = ManagementFrame::Command(Op::Locate);
    frame.PutIpv4(offset::kTargetAddress, device);
    frame.PutMac(offset::kHardwareAddress, mac);
    return frame;
}

} // namespace protocol
