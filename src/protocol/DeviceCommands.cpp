/*
 * Builds device command frames on top of ManagementFrame::Command, which zero-fills the frame and
 * stamps op, hardware type, hardware length and magic. Locate, reboot and erase share
 * AddressedCommand and differ only in op and in whether the credential block follows. Set-network
 * writes its own layout. The hand-made reply builds the same search-reply frame a device would
 * send, so a device entered by hand is described like one found by searching.
 */
#include "protocol/DeviceCommands.h"

#include "protocol/Discovery.h"

#include <algorithm>

namespace protocol {

namespace {

// The device's current address goes into the target field at 20 and its MAC at 28.
ManagementFrame AddressedCommand(Op op, platform::Ipv4 device, const platform::Mac& mac) {
    ManagementFrame frame = ManagementFrame::Command(op);
    frame.PutIpv4(offset::kTargetAddress, device);
    frame.PutMac(offset::kHardwareAddress, mac);
    return frame;
}

} // namespace

ManagementFrame BuildSetNetworkFrame(const NetworkSettings& settings, const platform::Mac& mac,
                                     platform::Ipv4 pcAddress, const Credentials& credentials) {
    ManagementFrame frame = ManagementFrame::Command(Op::SetNetwork);
    // With DHCP the three address fields keep the zeros Command left there.
    if (!settings.dhcp) {
        frame.PutIpv4(setnet::kNewAddress, settings.address);
        frame.PutIpv4(setnet::kGateway, settings.gateway);
        frame.PutIpv4(setnet::kNetmask, settings.netmask);
    }
    frame.PutIpv4(setnet::kPcAddress, pcAddress);
    frame.PutMac(offset::kHardwareAddress, mac);
    frame.PutCredentials(credentials.userName, credentials.password);
    // Written after the credentials on purpose: the devices read the name from here.
    platform::PutText(frame.mutableSpan(), setnet::kHostName, setnet::kHostNameWidth,
                      settings.hostName, false);
    // The DHCP flag at 106 is written after the host name, so it stays intact even though the name
    // field ends just before it.
    frame.Put8(setnet::kDhcp, settings.dhcp ? 1 : 0);
    frame.Put8(setnet::kExtraMarker, 0xFF);
    frame.Put8(setnet::kExtraMarker + 1, 0xFF);
    // The count and extras are written only above 1; otherwise offset 244 stays zero. At most two
    // extras fit the array: addressCount 3 writes both, at 248 and 252, and addressCount 5 still
    // writes min(4, 2) = 2.
    if (settings.addressCount > 1) {
        frame.PutLe32(setnet::kAddressCount, static_cast<std::uint32_t>(settings.addressCount));
        const auto extras = std::min<std::size_t>(
            static_cast<std::size_t>(settings.addressCount) - 1, settings.extraAddresses.size());
        for (std::size_t k = 0; k < extras; ++k) {
            frame.PutIpv4(setnet::kExtraAddresses + 4 * k, settings.extraAddresses[k]);
        }
    }
    return frame;
}

ManagementFrame BuildLocateFrame(platform::Ipv4 device, const platform::Mac& mac) {
    return AddressedCommand(Op::Locate, device, mac);
}

ManagementFrame BuildResetFrame(platform::Ipv4 device, const platform::Mac& mac,
                                const Credentials& credentials) {
    ManagementFrame frame = AddressedCommand(Op::Reboot, device, mac);
    frame.PutCredentials(credentials.userName, credentials.password);
    return frame;
}

ManagementFrame BuildEraseFrame(platform::Ipv4 device, const platform::Mac& mac,
                                const Credentials& credentials) {
    ManagementFrame frame = AddressedCommand(Op::EraseFlash, device, mac);
    frame.PutCredentials(credentials.userName, credentials.password);
    return frame;
}

ManagementFrame BuildHandMadeReply(platform::Ipv4 address, platform::Ipv4 netmask,
                                   platform::Ipv4 gateway, std::string_view modelName) {
    // This is a default frame, not Command, so hardware type and length stay zero. Only op and
    // magic are set, which is what Classify checks, so the frame is accepted as a search reply.
    ManagementFrame frame;
    frame.Put8(offset::kOp, static_cast<std::uint8_t>(Op::SearchReply));
    frame.PutLe32(offset::kMagic, kMagic);
    frame.PutIpv4(offset::kDeviceAddress, address);
    frame.PutIpv4(offset::kGateway, gateway);
    frame.PutMac(offset::kHardwareAddress, platform::Mac{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    platform::PutText(frame.mutableSpan(), offset::kModelName, kModelNameWidth, modelName, true);
    // The netmask goes at 236, the same offset DecodeSearchReply reads it from.
    frame.PutIpv4(reply::kNetmask, netmask);
    return frame;
}

} // namespace protocol
