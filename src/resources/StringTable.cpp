#include "resources/StringTable.h"

#include <algorithm>
#include <array>
#include <utility>

namespace res {
namespace {

// Sorted by id.
constexpr std::array<std::pair<int, std::string_view>, 46> kTexts{{
    {kAppTitle, "Portelle Console V5.13"},
    {kFrameFontFace, "Arial"},
    {kLegendDupIp, "'!': for duplicated IP address"},
    {kLegendDupMac, "'?': for duplicated MAC address"},
    {kLegendLoggedIn, "'+': for login already"},
    {kLegendLocating, "'<': for device being located"},
    {kMarkDupIp, "! "},
    {kMarkDupMac, "? "},
    {kMarkLoggedIn, "+ "},
    {kMarkLocating, "< "},
    {kStatusTotal, "Ready, Total %d devices"},
    {kLegendDhcp, "'@': DHCP mode is enabled"},
    {kVcomHideCaption, "Configuration &Hide"},
    {kVcomShowCaption, "&Show Configuration "},
    {kColumnNo, "No."},
    {kColumnCaution, "Caution"},
    {kColumnModel, "Model"},
    {kColumnIpAddress, "IP Address"},
    {kColumnMacAddress, "MAC Address"},
    {kColumnHostName, "Host Name"},
    {kColumnKernel, "Kernel"},
    {kColumnApInformation, "AP Information"},
    {kMarkDhcp, "@ "},
    {kPromptBroadcastSearch, "Search devices by broadcasting to one address\nBroadcast Search"},
    {kPromptSearchByIp,
     "Search devices by a list of IP addresses and ranges\nSearch by IP Address"},
    {kPromptSearchByMac,
     "Search devices and keep only the chosen MAC addresses\nSearch by MAC Address"},
    {kPromptSortModel, "Sort devices by model name"},
    {kPromptSortIp, "Sort devices by IP address"},
    {kPromptSortMac, "Sort devices by MAC address"},
    {kPromptSortStatus, "Sort devices by status"},
    {kPromptSortKernel, "Sort devices by kernel version"},
    {kPromptSortAp, "Sort devices by AP version"},
    {kPromptRescan, "Search devices again with current searching condition\nRescan"},
    {kPromptOptions, "Change the search interval, the device tip and the network adapter\nOptions"},
    {kFrameTitle, "Portelle Console V5.13"},
    {kReady, "Ready"},
    {kPromptAbout, "Show the program's name and version\nAbout"},
    {kPromptExit, "Quit the application\nExit"},
    {kAlreadyRunning, "Management utility has been executed."},
    {kRemindTitle, "Remind"},
    {kResetAckFrom, "Reset Ack from: %d.%d.%d.%d"},
    {kTipIpCollide, "IP Collide:"},
    {kTipLogin, "Login:"},
    {kTipYes, "Yes"},
    {kTipNo, "No"},
    {kSettingsNotSaved,
     "The settings could not be written to %s. The previous settings file was kept."},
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
