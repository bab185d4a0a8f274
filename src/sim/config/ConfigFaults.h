#pragma once
// The configuration server's fault switches: one named list that the fleet reader, the control
// channel, `portelle-sim --list-faults`, README.md and the lab tests all take their names from.

#include "SimBytes.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace sim::config {

// The fault switches of one device.
struct Faults {
    bool refusePassword = false;
    bool silent = false;
    std::string split; // "", "iac-se", "middle" or a byte count
    unsigned splitDelayMs = 200;
    bool garbage = false;
    bool resetMidExchange = false;
    bool connectTimeout = false;
    bool refuseNewPassword = false;
    bool echoOtherCase = false;   // SNMP texts are echoed with their letter case swapped
    bool dropLastItem = false;    // the last reply item of every batch is left out
    bool resetAfterPorts = false; // once every port was written, the next connection is reset
    unsigned replyDelayMs = 0;    // every reply batch waits this long
};

struct FaultInfo {
    std::string_view name;   // the key in a device's "config" object
    bool Faults::*flag;      // the switch it sets; nullptr for a fault with a value ("split")
    bool atRunTime;          // also settable with `config-fault DEVICE NAME on|off`
    std::string_view effect; // one line, as --list-faults prints it
};

std::span<const FaultInfo> FaultList();
const FaultInfo* FindFault(std::string_view name);

// What the `garbage` fault puts before the first reply batch.
inline const Bytes kGarbageBytes{0x64, 0x2C, 0xFF, 'd', 'S', 0x0D, 0x0A};

// How many bytes of a reply batch go out in the first TCP send: all of them, unless `split`
// or `resetMidExchange` cut the batch.
std::size_t FirstSendLength(const Faults& faults, const Bytes& batch);

} // namespace sim::config
