#include "protocol/PairingFrames.h"

#include <algorithm>

namespace protocol {

namespace {

// The text and a NUL after it; the bytes behind the NUL keep what they held. Cut to `room`
// bytes with the NUL.
void PutTerminated(ManagementFrame& frame, std::size_t at, std::size_t room,
                   std::string_view text) {
    const std::size_t length = std::min(text.size(), room - 1);
    frame.PutText(at, length, text);
    frame.Put8(at + length, 0);
}

} // namespace

ManagementFrame BuildPairingFrame(const PairingRequest& request) {
    using namespace pairing;
    ManagementFrame frame = ManagementFrame::Command(Op::Pairing);
    for (std::size_t at = kFieldsBegin; at <= kFieldsEnd; ++at) {
        frame.Put8(at, 0xFF);
    }
    frame.PutIpv4(offset::kDeviceAddress, request.device);
    frame.PutMac(offset::kHardwareAddress, request.mac);
    frame.PutCredentials(request.credentials.userName, request.credentials.password);

    const bool wds = request.kind == PairingKind::Wds || request.kind == PairingKind::WdsUnpair;
    if (request.kind == PairingKind::Wps) {
        frame.Put8(kAction, kActionPair);
        frame.Put8(kSecurity, kSecurityWps);
        return frame;
    }
    if (wds) {
        // Written over the credential text that reaches this far: the devices read the name here.
        PutTerminated(frame, kDeviceName, kDeviceNameRoom, request.deviceName);
    }
    frame.Put8(kAction, request.kind == PairingKind::WdsUnpair ? kActionUnpair : kActionPair);
    frame.Put8(kMode, wds ? (request.first ? kModeWdsFirst : kModeWdsSecond) : kModeAdHoc);
    PutTerminated(frame, kNetworkName, kNetworkNameRoom, request.networkName);
    frame.Put8(kChannelPlan, wds ? 6 : 1);
    frame.Put8(kChannelPlan + 1, 0);
    frame.Put8(kReserved146, 0);
    if (!wds) {
        frame.Put8(kAdHocFlag, 1);
    }
    frame.Put8(kSecurity, wds ? kSecurityWds : kSecurityAdHoc);
    PutTerminated(frame, kKey, kKeyRoom, request.key);
    frame.Put8(kDomain, request.kind == PairingKind::Wds ? request.domain : 0);
    if (wds) {
        frame.PutMac(kPeerMac, request.peerMac);
    }
    return frame;
}

} // namespace protocol
