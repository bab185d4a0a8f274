#pragma once
// The main window's command ids, menu, accelerators and toolbar as data: the frame builds its
// widgets from these tables, and tests walk them against what the frame shows.

#include <string_view>
#include <vector>

namespace shell {

namespace cmd {
inline constexpr int kBroadcastSearch = 32771;
inline constexpr int kSearchByIp = 32772;
inline constexpr int kSearchByMac = 32773;
inline constexpr int kFirmwareDownload = 32777;
inline constexpr int kNetwork = 32778;
inline constexpr int kComPort = 32779;
inline constexpr int kImportSetting = 32780;
inline constexpr int kExportSetting = 32781;
inline constexpr int kLogin = 32782;
inline constexpr int kLogout = 32783;
inline constexpr int kChangePassword = 32784;
inline constexpr int kSortModel = 32789;
inline constexpr int kSortIp = 32790;
inline constexpr int kSortMac = 32791;
inline constexpr int kSortStatus = 32792;
inline constexpr int kSortKernel = 32793;
inline constexpr int kSortAp = 32794;
inline constexpr int kRescan = 32796;
inline constexpr int kSnmp = 32797;
inline constexpr int kOptions = 32798;
inline constexpr int kLocate = 32799;
inline constexpr int kReboot = 32800;
inline constexpr int kAddDeviceByHand = 32801;
inline constexpr int kEraseFlash = 32802;
inline constexpr int kVirtualCom = 32805;
inline constexpr int kConfigByBrowser = 32806;
inline constexpr int kSortHostName = 32807;
inline constexpr int kVcomShow = 32808;
inline constexpr int kVcomAddDevices = 32809;
inline constexpr int kVcomRemoveDevices = 32810;
inline constexpr int kVcomPortDisable = 32811;
inline constexpr int kSerialIpControlPanel = 32812;
inline constexpr int kSerialIpPortMonitor = 32813;
inline constexpr int kSerialIpTraceWindow = 32814;
inline constexpr int kVcomAddManually = 32817;
inline constexpr int kVcomPortEnable = 32818;
inline constexpr int kVcomApply = 32819;
inline constexpr int kVcomPortMapping = 32820;
inline constexpr int kPing = 32821;
inline constexpr int kConfigByTelnet = 32822;
inline constexpr int kPairUp = 32825;
inline constexpr int kNetloom = 32826;
inline constexpr int kPairUpUn = 32829;
// Download Parameter has no id of its own in the menu resources; this one is free.
inline constexpr int kDownloadParameter = 32840;
inline constexpr int kAbout = 57664;
inline constexpr int kExit = 57665;
} // namespace cmd

// One menu entry: a command, a separator (id 0) or a submenu (id -1, its items follow until the
// matching end entry with id -2).
struct MenuEntry {
    int id = 0;
    std::string_view caption; // a catalogue text; "\t" separates the accelerator text
};
inline constexpr int kSeparator = 0;
inline constexpr int kSubmenuBegin = -1;
inline constexpr int kSubmenuEnd = -2;

struct Menu {
    std::string_view caption;
    std::vector<MenuEntry> entries;
};

// The top-level menus in order.
const std::vector<Menu>& MainMenu();

// Keyboard accelerators: key sequence text in Qt's portable form, and the command.
struct Accelerator {
    std::string_view keys;
    int id = 0;
};
const std::vector<Accelerator>& Accelerators();

// Toolbar buttons in order; 0 is a separator.
const std::vector<int>& ToolbarButtons();

// Whether a command is built in this edition. Commands that are not are shown disabled.
bool CommandBuilt(int id);

} // namespace shell
