#pragma once
// Builds search replies byte by byte, the way a device lays them out, for tests.

#include "inventory/DeviceRecord.h"
#include "protocol/Discovery.h"
#include "protocol/ManagementFrame.h"

#include <cstring>
#include <string>

namespace testsupport {

struct ReplyFields {
    std::string model = "NX-5110";
    platform::Ipv4 device = platform::MakeIpv4(10, 0, 0, 10);
    // The datagram's source address: it travels beside the frame, never inside it.
    platform::Ipv4 source = platform::MakeIpv4(10, 0, 0, 10);
    // What the device itself put in bytes 8..11; nothing reads it.
    platform::Ipv4 senderBytes = 0;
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

inline protocol::ManagementFrame MakeReply(const ReplyFields& fields) {
    protocol::ManagementFrame frame = protocol::ManagementFrame::Command(protocol::Op::SearchReply);
    frame.PutIpv4(8, fields.senderBytes);
    frame.PutIpv4(12, fields.device);
    frame.PutIpv4(24, fields.gateway);
    frame.PutMac(28, fields.mac);
    frame.PutText(44, 16, fields.model);
    frame.Put8(88, fields.category);
    frame.Put8(89, fields.reserved89);
    frame.PutText(90, fields.hostName.size(), fields.hostName); // may run past 16 on purpose
    frame.Put8(106, fields.dhcp);
    frame.Put8(107, fields.portOption);
    frame.Put8(108, fields.kernelMinor);
    frame.Put8(109, fields.kernelMajor);
    frame.PutText(110, 126, fields.apInfo);
    if (!fields.portStatus.empty()) {
        frame.PutText(132, 16, fields.portStatus);
    }
    frame.PutIpv4(236, fields.netmask);
    frame.PutLe32(244, fields.addressCount);
    frame.PutIpv4(248, fields.extra1);
    frame.PutIpv4(252, fields.extra2);
    return frame;
}

// The record a received reply makes, taking the device's own address.
inline inventory::DeviceRecord MakeRecord(const ReplyFields& fields) {
    const auto reply = protocol::DecodeSearchReply(MakeReply(fields).span());
    return *inventory::RecordFromReply(reply, reply.deviceAddress, false);
}

} // namespace testsupport
