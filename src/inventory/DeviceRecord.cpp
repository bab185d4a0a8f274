#include "inventory/DeviceRecord.h"

namespace inventory {

bool SameIdentity(const DeviceRecord& a, const DeviceRecord& b) {
    return a.modelName == b.modelName && a.ipAddress == b.ipAddress && a.macAddress == b.macAddress;
}

bool SameKernelAp(const DeviceRecord& a, const DeviceRecord& b) {
    return a.kernelMajor == b.kernelMajor && a.kernelMinor == b.kernelMinor && a.apInfo == b.apInfo;
}

bool SameDescription(const DeviceRecord& a, const DeviceRecord& b) {
    return SameIdentity(a, b) && SameKernelAp(a, b) && a.gateway == b.gateway &&
           a.netmask == b.netmask && a.portStatus == b.portStatus;
}

} // namespace inventory
