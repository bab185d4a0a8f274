#pragma once
// Builds search replies byte by byte, the way a device lays them out, for tests.

#include "protocol/ManagementFrame.h"

#include <cstring>
#include <string>

namespace testsupport {

struct ReplySpec {
    std::string model = "NX-5110";
    platform::Ipv4 device = platform::MakeIpv4(10, 0, 0, 10);
    platform::Ipv4 source = platform::MakeIpv4(10, 0, 0, 10);
    platform::Mac mac{0x00, 0x90, 0xE8, 0x00, 0x00, 0x10};
    platform::Ipv4 gateway = platform::MakeIpv4(10, 0, 0, 1);
    platform::Ipv4 netmask = platform::MakeIpv4(255, 255, 255, 0);
    std::string hostName = "server";
    std::uint8_t kernelMajor = 2;
    std::uint8_t kernelMinor = 3;
    std::string apInfo = "AP V1.0";
    std::string portStatus; // written at 132 when not empty (inside the AP area)
    std::uint8_t dhcp = 0;
    std::uint8_t portOption = 0;
    std::uint8_t category = 1;
    std::uint8_t reserved89 = 0;
    std::uint32_t addressCount = 0;
    platform::Ipv4 extra1 = 0;
    platform::Ipv4 extra2 = 0;
};

inline protocol::ManagementFrame MakeReply(const ReplySpec& spec) {
    protocol::ManagementFrame frame = protocol::ManagementFrame::Command(protocol::Op::SearchReply);
    frame.PutIpv4(8, spec.source);
    frame.PutIpv4(12, spec.device);
    frame.PutIpv4(24, spec.gateway);
    frame.PutMac(28, spec.mac);
    frame.PutText(44, 16, spec.model);
    frame.Put8(88, spec.category);
    frame.Put8(89, spec.reserved89);
    frame.PutText(90, spec.hostName.size(), spec.hostName); // may run past 16 on purpose
    frame.Put8(106, spec.dhcp);
    frame.Put8(107, spec.portOption);
    frame.Put8(108, spec.kernelMinor);
    frame.Put8(109, spec.kernelMajor);
    frame.PutText(110, 126, spec.apInfo);
    if (!spec.portStatus.empty()) {
        frame.PutText(132, 16, spec.portStatus);
    }
    frame.PutIpv4(236, spec.netmask);
    frame.PutLe32(244, spec.addressCount);
    frame.PutIpv4(248, spec.extra1);
    frame.PutIpv4(252, spec.extra2);
    return frame;
}

} // namespace testsupport
