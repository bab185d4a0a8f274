/*
 * Compares device records, builds one from a search reply, and formats its address, MAC and kernel
 * fields as text. The comparisons nest: identity first, then kernel and AP, then the full
 * description, which adds gateway, netmask and port status.
 */
#include "inventory/DeviceRecord.h"

#include <algorithm>
#include <cstdio>

namespace inventory {

bool SameIdentity(const DeviceRecord& a, const DeviceRecord& b) {
    return a.modelName == b.modelName && a.ipAddress == b.ipAddress && a.macAddress == b.macAddress;
}

bool SameKernelAp(const DeviceRecord& a, const DeviceRecord& b) {
    return a.kernelMajor == b.kernelMajor && a.kernelMinor == b.kernelMinor && a.apInfo == b.apInfo;
}

bool SameDescription(const DeviceRecord& a, const DeviceRecord& b) {
    // Port option, DHCP, host name and the credentials are not compared, so records that differ
    // only there count as the same description.
    return SameIdentity(a, b) && SameKernelAp(a, b) && a.gateway == b.gateway &&
           a.netmask == b.netmask && a.portStatus == b.portStatus;
}

std::optional<DeviceRecord> RecordFromReply(const protocol::SearchReply& reply,
                                            platform::Ipv4 address, bool terminalServerOnly) {
    // A reply that is not a terminal server is dropped only when terminalServerOnly is set.
    if (!reply.terminalServer && terminalServerOnly) {
        return std::nullopt;
    }
    DeviceRecord record;
    std::copy(reply.modelName.begin(), reply.modelName.end(), record.modelName.begin());
    record.ipAddress = address;
    record.macAddress = reply.mac;
    record.gateway = reply.gateway;
    record.netmask = reply.netmask;
    record.kernelMajor = reply.kernelMajor;
    record.kernelMinor = reply.kernelMinor;
    std::copy(reply.apInfo.begin(), reply.apInfo.end(), record.apInfo.begin());
    std::copy(reply.portStatus.begin(), reply.portStatus.end(), record.portStatus.begin());
    record.portOption = reply.portOption;
    record.dhcp = reply.dhcp;
    record.modelCategory = reply.modelCategory;
    record.reserved89 = reply.reserved89;
    record.addressCount = reply.addressCount;
    record.extraAddresses = reply.extraAddresses;
    std::copy(reply.hostName.begin(), reply.hostName.end(), record.hostName.begin());
    // Every new record starts with the user name "admin"; the password is not set here.
    SetFieldText(record.userName, "admin");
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
    // The placeholder MAC gives empty text.
    if (record.macAddress == kPlaceholderMac) {
        return {};
    }
    return platform::FormatMac(record.macAddress);
}

std::string KernelText(const DeviceRecord& record) {
    // Kernel 0.0 counts as no version and gives empty text. Otherwise major 2 and minor 6 give
    // "V2.6".
    if (record.kernelMajor == 0 && record.kernelMinor == 0) {
        return {};
    }
    char text[16];
    std::snprintf(text, sizeof text, "V%d.%d", record.kernelMajor, record.kernelMinor);
    return text;
}

} // namespace inventory
