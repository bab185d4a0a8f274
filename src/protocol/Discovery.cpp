#include "protocol/Discovery.h"

#include <cstdio>
#include <cstring>

namespace protocol {

using inventory::DeviceRecord;

ManagementFrame BuildSearchRequest(platform::Ipv4 pcAddress) {
    ManagementFrame frame = ManagementFrame::Command(Op::SearchRequest);
    frame.PutIpv4(offset::kTargetAddress, pcAddress);
    return frame;
}

std::optional<DeviceRecord> DecodeSearchReply(const ManagementFrame& frame, DecodeOptions options) {
    DeviceRecord record;
    const auto& bytes = frame.bytes();

    record.ipAddress =
        frame.GetIpv4(options.useSourceAddress ? offset::kSenderAddress : offset::kDeviceAddress);
    std::memcpy(record.modelName.data(), &bytes[offset::kModelName], kModelNameWidth);
    record.macAddress = frame.GetMac(offset::kHardwareAddress);
    record.gateway = frame.GetIpv4(offset::kGateway);
    record.netmask = frame.GetIpv4(reply::kNetmask);

    record.kernelMajor = bytes[reply::kKernelMajor];
    record.kernelMinor = bytes[reply::kKernelMinor];
    std::memcpy(record.apInfo.data(), &bytes[reply::kApInfo], record.apInfo.size());

    record.portOption = bytes[reply::kPortOption];
    record.dhcp = bytes[reply::kDhcp];
    record.modelCategory = bytes[reply::kModelCategory];
    record.reserved89 = bytes[reply::kReserved89];

    if (inventory::FieldText(record.modelName) == kMultiAddressModel) {
        std::uint32_t count = frame.GetLe32(reply::kAddressCount);
        if (count > 3) {
            count = 3;
        }
        record.addressCount = static_cast<std::int32_t>(count);
        for (std::uint32_t i = 1; i < count; ++i) {
            record.extraAddresses[i - 1] = frame.GetIpv4(reply::kExtraAddresses + 4 * (i - 1));
        }
    }

    if (inventory::FieldText(record.apInfo).find(kTerminalServerMark) != std::string_view::npos) {
        std::memcpy(record.portStatus.data(), &bytes[reply::kPortStatus], reply::kPortStatusWidth);
    } else if (options.terminalServerOnly) {
        return std::nullopt;
    }

    const auto* hostStart = reinterpret_cast<const char*>(&bytes[reply::kHostName]);
    // The name runs to its NUL and is cut to 16 characters.
    const std::size_t hostLength = strnlen(hostStart, reply::kHostNameMax);
    record.hostName.fill('\0');
    std::memcpy(record.hostName.data(), hostStart, hostLength);

    inventory::SetFieldText(record.userName, "admin");
    record.password.fill('\0');
    record.loggedIn = 0;
    record.locateSince = inventory::kNotLocating;
    record.dupIp = 0;
    record.dupMac = 0;
    record.missedSearches = 0;
    record.manual = 0;
    return record;
}

std::string AddressText(const DeviceRecord& record) {
    std::string text = platform::FormatIpv4(record.ipAddress);
    if (record.addressCount > 1) {
        text += " (";
        for (std::int32_t i = 1; i < record.addressCount; ++i) {
            if (i > 1) {
                text += ",";
            }
            text += platform::FormatIpv4(record.extraAddresses[static_cast<std::size_t>(i - 1)]);
        }
        text += ")";
    }
    return text;
}

std::string MacText(const DeviceRecord& record) {
    if (record.macAddress == inventory::kPlaceholderMac) {
        return {};
    }
    return platform::FormatMac(record.macAddress);
}

std::string KernelText(const DeviceRecord& record) {
    if (record.kernelMajor == 0 && record.kernelMinor == 0) {
        return {};
    }
    char text[16];
    std::snprintf(text, sizeof text, "V%d.%d", record.kernelMajor, record.kernelMinor);
    return text;
}

} // namespace protocol
