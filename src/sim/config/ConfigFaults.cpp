/*
 * Keeps the single table of fault switches and looks switches up in it by name. It also decides
 * where a reply batch is cut for the first TCP send. resetMidExchange and split "middle" cut at
 * half, "iac-se" cuts after the IAC SE nearest the middle, and any other split text cuts at that
 * many bytes. With no split the whole batch goes at once.
 */
#include "ConfigFaults.h"

#include "Subnegotiation.h"

#include <algorithm>
#include <cstdlib>

namespace sim::config {

namespace {

// split has no bool member, so its flag is nullptr and code that sets switches through flag must
// skip it. split and connectTimeout cannot be changed at run time.
constexpr FaultInfo kFaults[] = {
    {"refusePassword", &Faults::refusePassword, true,
     "every SIGNATURE is answered 'F', whatever the password"},
    {"silent", &Faults::silent, true, "accepts, sends no greeting and never answers"},
    {"split", nullptr, false,
     "every reply batch goes out in two TCP sends splitDelayMs apart (iac-se, middle or N)"},
    {"garbage", &Faults::garbage, true, "the first reply batch is preceded by stray bytes"},
    {"resetMidExchange", &Faults::resetMidExchange, true,
     "sends half of the first reply batch, then resets the connection"},
    {"connectTimeout", &Faults::connectTimeout, false,
     "connects to the configuration port time out"},
    {"refuseNewPassword", &Faults::refuseNewPassword, true,
     "a password change is refused and the old password kept"},
    {"echoOtherCase", &Faults::echoOtherCase, true,
     "SNMP texts are stored as sent but echoed with their letter case swapped"},
    {"dropLastItem", &Faults::dropLastItem, true,
     "the last reply item of every batch of several is left out"},
    {"resetAfterPorts", &Faults::resetAfterPorts, true,
     "once every port was written, the next connection is reset (the device restarts)"},
};

// Right after the 0xFF of the IAC SE nearest the middle; the whole batch when it has none.
std::size_t IacSeNearestMiddle(const Bytes& batch) {
    const std::size_t middle = batch.size() / 2;
    const auto distance = [&](std::size_t cut) {
        return cut > middle ? cut - middle : middle - cut;
    };
    std::size_t best = batch.size();
    // The loop stops two bytes short of the end, so an IAC SE in the last two bytes is never
    // chosen. For a 10-byte batch with IAC SE at 3 and 7, the cuts are 4 and 8 and the middle is
    // 5; the distances are 1 and 3, so 4 wins. A tie keeps the earlier cut.
    for (std::size_t i = 0; i + 2 < batch.size(); ++i) {
        if (batch[i] == kIac && batch[i + 1] == kSe &&
            (best == batch.size() || distance(i + 1) < distance(best))) {
            best = i + 1;
        }
    }
    return best;
}

} // namespace

std::span<const FaultInfo> FaultList() {
    return kFaults;
}

const FaultInfo* FindFault(std::string_view name) {
    for (const FaultInfo& fault : kFaults) {
        if (fault.name == name) {
            return &fault;
        }
    }
    return nullptr;
}

std::size_t FirstSendLength(const Faults& faults, const Bytes& batch) {
    if (faults.resetMidExchange || faults.split == "middle") {
        return batch.size() / 2;
    }
    if (faults.split == "iac-se") {
        return IacSeNearestMiddle(batch);
    }
    // strtoul reads leading decimal digits and gives 0 for text with none, so the first send may
    // be empty. A count larger than the batch sends it whole.
    if (!faults.split.empty()) {
        return std::min<std::size_t>(std::strtoul(faults.split.c_str(), nullptr, 10), batch.size());
    }
    return batch.size();
}

} // namespace sim::config
