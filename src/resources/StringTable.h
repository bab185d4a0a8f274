#pragma once
// The catalogue of the utility's user-visible texts, by string id. Texts stand exactly as the
// devices, users and scripts know them (odd spacing and spelling included): never "fix" one.

#include <string_view>

namespace res {

enum StringId : int {
    kMarkDupIp = 219,
    kMarkDupMac = 220,
    kMarkLoggedIn = 221,
    kMarkLocating = 222,
    kStatusTotal = 225,
    kColumnNo = 499,
    kColumnCaution = 500,
    kColumnModel = 501,
    kColumnIpAddress = 502,
    kColumnMacAddress = 503,
    kColumnHostName = 504,
    kColumnKernel = 505,
    kColumnApInformation = 506,
    kMarkDhcp = 508,
    kReady = 57345,
};

// The text of a string id; empty for an id the catalogue does not hold.
std::string_view Text(int id);

} // namespace res
