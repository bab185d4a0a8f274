#include "resources/StringTable.h"

#include <algorithm>
#include <array>
#include <utility>

namespace res {
namespace {

// Sorted by id.
constexpr std::array<std::pair<int, std::string_view>, 15> kTexts{{
    {kMarkDupIp, "! "},
    {kMarkDupMac, "? "},
    {kMarkLoggedIn, "+ "},
    {kMarkLocating, "< "},
    {kStatusTotal, "Ready, Total %d devices"},
    {kColumnNo, "No."},
    {kColumnCaution, "Caution"},
    {kColumnModel, "Model"},
    {kColumnIpAddress, "IP Address"},
    {kColumnMacAddress, "MAC Address"},
    {kColumnHostName, "Host Name"},
    {kColumnKernel, "Kernel"},
    {kColumnApInformation, "AP Information"},
    {kMarkDhcp, "@ "},
    {kReady, "Ready"},
}};

static_assert(std::is_sorted(kTexts.begin(), kTexts.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; }));

} // namespace

std::string_view Text(int id) {
    const auto it = std::lower_bound(kTexts.begin(), kTexts.end(), id,
                                     [](const auto& entry, int key) { return entry.first < key; });
    if (it == kTexts.end() || it->first != id) {
        return {};
    }
    return it->second;
}

} // namespace res
