#include "shell/MenuTable.h"

#include <algorithm>
#include <array>

namespace shell {

const std::vector<Menu>& MainMenu() {
    static const std::vector<Menu> menus{
        {"&Search",
         {{cmd::kBroadcastSearch, "&Broadcast Search...\tCtrl+B"},
          {cmd::kSearchByIp, "Search by &IP Address...\tCtrl+I"},
          {cmd::kSearchByMac, "Search by &MAC Address...\tCtrl+M"},
          {kSeparator, {}},
          {cmd::kExit, "E&xit"}}},
        {"&Configuration",
         {{cmd::kNetwork, "&Network...\tCtrl+N"},
          {cmd::kSnmp, "&SNMP...\tCtrl+S"},
          {cmd::kComPort, "COM &Port...\tCtrl+P"},
          {kSeparator, {}},
          {cmd::kLocate, "&Locate"},
          {cmd::kReboot, "&Reboot"},
          {kSeparator, {}},
          {cmd::kImportSetting, "&Import Setting..."},
          {cmd::kExportSetting, "&Export Setting..."},
          {kSeparator, {}},
          {cmd::kConfigByBrowser, "Config by browser"},
          {cmd::kConfigByTelnet, "Config by Telnet"},
          {kSeparator, {}},
          {cmd::kPairUp, "Pair-Up"},
          {cmd::kPairUpUn, "Pair-Up-Un"},
          {kSeparator, {}},
          {cmd::kNetloom, "Netloom"},
          {kSeparator, {}},
          {cmd::kOptions, "&Options..."}}},
        {"S&ecurity",
         {{cmd::kLogin, "Log&in..."},
          {cmd::kLogout, "Log&out..."},
          {kSeparator, {}},
          {cmd::kChangePassword, "Change &Password..."}}},
        {"&Firmware", {{cmd::kFirmwareDownload, "Firmware &Download...\tCtrl+D"}}},
        {"V&irtual COM",
         {{cmd::kVcomShow, "&Show Configuration "},
          {kSeparator, {}},
          {cmd::kVcomAddDevices, "Add devices"},
          {cmd::kVcomAddManually, "Add device (Manually)"},
          {cmd::kVcomRemoveDevices, "Remove devices"},
          {kSeparator, {}},
          {cmd::kVcomPortEnable, "Port Enable"},
          {cmd::kVcomPortDisable, "Port Disable"},
          {kSeparator, {}},
          {cmd::kVcomApply, "&Apply"},
          {kSeparator, {}},
          {kSubmenuBegin, "Serial/IP Tools"},
          {cmd::kSerialIpControlPanel, "Control Panel..."},
          {cmd::kSerialIpPortMonitor, "Port Monitor..."},
          {cmd::kSerialIpTraceWindow, "Trace Window..."},
          {kSubmenuEnd, {}}}},
        {"A&bout", {{cmd::kAbout, "&About Portelle..."}}},
    };
    return menus;
}

const std::vector<Accelerator>& Accelerators() {
    static const std::vector<Accelerator> accelerators{
        {"Ctrl+A", cmd::kAddDeviceByHand},  {"Ctrl+B", cmd::kBroadcastSearch},
        {"Ctrl+D", cmd::kFirmwareDownload}, {"Ctrl+I", cmd::kSearchByIp},
        {"Ctrl+M", cmd::kSearchByMac},      {"Ctrl+N", cmd::kNetwork},
        {"Ctrl+P", cmd::kComPort},          {"Ctrl+S", cmd::kSnmp},
        {"Del", cmd::kVcomRemoveDevices},
    };
    return accelerators;
}

const std::vector<int>& ToolbarButtons() {
    static const std::vector<int> buttons{
        cmd::kRescan,
        cmd::kNetwork,
        cmd::kLocate,
        0,
        cmd::kConfigByBrowser,
        0,
        cmd::kFirmwareDownload,
        0,
        0,
        cmd::kLogin,
        cmd::kLogout,
        0,
        cmd::kComPort,
        cmd::kImportSetting,
        cmd::kExportSetting,
        0,
        cmd::kConfigByTelnet,
        cmd::kPairUp,
        cmd::kPairUpUn,
    };
    return buttons;
}

bool CommandBuilt(int id) {
    static constexpr std::array built{
        cmd::kBroadcastSearch, cmd::kSearchByIp,   cmd::kSearchByMac, cmd::kSortModel, cmd::kSortIp,
        cmd::kSortMac,         cmd::kSortStatus,   cmd::kSortKernel,  cmd::kSortAp,    cmd::kRescan,
        cmd::kOptions,         cmd::kSortHostName, cmd::kAbout,       cmd::kExit,
    };
    return std::find(built.begin(), built.end(), id) != built.end();
}

} // namespace shell
