/*
 * Holds the fixed tables the main window is built from: the menu bar, the keyboard accelerators,
 * the toolbar's command order, and the test of which command ids are built. Each table is a
 * function-local static, made on its first call and shared by every later call, which gets the
 * same reference. Menus pair a command id with a catalogue caption. Entries of kSeparator carry no
 * caption, and a kSubmenuBegin entry opens a nested group that runs until kSubmenuEnd.
 * CommandBuilt sorts the ids these tables name into built and not built.
 */
#include "shell/MenuTable.h"

#include "resources/StringTable.h"

#include <algorithm>
#include <array>

namespace shell {

namespace {

// Menu captions are catalogue texts, looked up by their string id.
constexpr std::string_view Caption(res::StringId id) {
    // The view is stored in static tables below, so the catalogue text it points at must stay
    // alive as long as they do.
    return res::Text(id);
}

} // namespace

const std::vector<Menu>& MainMenu() {
    // Six top-level menus. The Virtual COM menu ends with a nested group: the kSubmenuBegin entry
    // carries the group's caption, and the three Serial/IP tool commands sit inside it until
    // kSubmenuEnd.
    static const std::vector<Menu> menus{
        {Caption(res::kMenuSearch),
         {{cmd::kBroadcastSearch, Caption(res::kMenuBroadcastSearch)},
          {cmd::kSearchByIp, Caption(res::kMenuSearchByIp)},
          {cmd::kSearchByMac, Caption(res::kMenuSearchByMac)},
          {kSeparator, {}},
          {cmd::kExit, Caption(res::kMenuExit)}}},
        {Caption(res::kMenuConfiguration),
         {{cmd::kNetwork, Caption(res::kMenuNetwork)},
          {cmd::kSnmp, Caption(res::kMenuSnmp)},
          {cmd::kComPort, Caption(res::kMenuComPort)},
          {kSeparator, {}},
          {cmd::kLocate, Caption(res::kMenuLocate)},
          {cmd::kReboot, Caption(res::kMenuReboot)},
          {cmd::kEraseFlash, Caption(res::kMenuEraseFlash)},
          {kSeparator, {}},
          {cmd::kImportSetting, Caption(res::kMenuImportSetting)},
          {cmd::kExportSetting, Caption(res::kMenuExportSetting)},
          {kSeparator, {}},
          {cmd::kConfigByBrowser, Caption(res::kMenuConfigByBrowser)},
          {cmd::kConfigByTelnet, Caption(res::kMenuConfigByTelnet)},
          {kSeparator, {}},
          {cmd::kPairUp, Caption(res::kMenuPairUp)},
          {cmd::kPairUpUn, Caption(res::kMenuPairUpUn)},
          {kSeparator, {}},
          {cmd::kNetloom, Caption(res::kMenuNetloom)},
          {kSeparator, {}},
          {cmd::kOptions, Caption(res::kMenuOptions)}}},
        {Caption(res::kMenuSecurity),
         {{cmd::kLogin, Caption(res::kMenuLogin)},
          {cmd::kLogout, Caption(res::kMenuLogout)},
          {kSeparator, {}},
          {cmd::kChangePassword, Caption(res::kMenuChangePassword)}}},
        {Caption(res::kMenuFirmware),
         {{cmd::kFirmwareDownload, Caption(res::kMenuFirmwareDownload)},
          {cmd::kDownloadParameter, Caption(res::kMenuDownloadParameter)}}},
        {Caption(res::kMenuVirtualCom),
         {{cmd::kVcomShow, Caption(res::kVcomShowCaption)},
          {kSeparator, {}},
          {cmd::kVcomAddDevices, Caption(res::kMenuVcomAddDevices)},
          {cmd::kVcomAddManually, Caption(res::kMenuVcomAddManually)},
          {cmd::kVcomRemoveDevices, Caption(res::kMenuVcomRemoveDevices)},
          {kSeparator, {}},
          {cmd::kVcomPortEnable, Caption(res::kMenuVcomPortEnable)},
          {cmd::kVcomPortDisable, Caption(res::kMenuVcomPortDisable)},
          {kSeparator, {}},
          {cmd::kVcomApply, Caption(res::kMenuVcomApply)},
          {kSeparator, {}},
          {kSubmenuBegin, Caption(res::kMenuSerialIpTools)},
          {cmd::kSerialIpControlPanel, Caption(res::kMenuSerialIpControlPanel)},
          {cmd::kSerialIpPortMonitor, Caption(res::kMenuSerialIpPortMonitor)},
          {cmd::kSerialIpTraceWindow, Caption(res::kMenuSerialIpTraceWindow)},
          {kSubmenuEnd, {}}}},
        {Caption(res::kMenuAbout), {{cmd::kAbout, Caption(res::kMenuAboutPortelle)}}},
    };
    return menus;
}

const std::vector<Accelerator>& Accelerators() {
    // Some keys reach commands that have no menu item here. Ctrl+A runs kAddDeviceByHand, which
    // appears in no menu, and Del runs kVcomRemoveDevices.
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
    // Zeros fall between groups of command ids, twice in a row after kFirmwareDownload. kRescan
    // leads the list but has no menu entry.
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

// Returns false for any id that is neither in the list nor kDownloadParameter. For example,
// kFirmwareDownload is in the Firmware menu, on the toolbar and on Ctrl+D, yet
// CommandBuilt(cmd::kFirmwareDownload) is false. Its menu neighbour kDownloadParameter gives true
// through the extra comparison.
bool CommandBuilt(int id) {
    // The ids are checked by a linear search over this list of 44 entries. kVcomPortMapping,
    // kVirtualCom, kPing and the kSort ids are listed here although MainMenu names none of them.
    static constexpr std::array built{
        cmd::kBroadcastSearch,
        cmd::kSearchByIp,
        cmd::kSearchByMac,
        cmd::kSortModel,
        cmd::kSortIp,
        cmd::kSortMac,
        cmd::kSortStatus,
        cmd::kSortKernel,
        cmd::kSortAp,
        cmd::kRescan,
        cmd::kOptions,
        cmd::kSortHostName,
        cmd::kAbout,
        cmd::kExit,
        cmd::kLogin,
        cmd::kLogout,
        cmd::kChangePassword,
        cmd::kNetwork,
        cmd::kLocate,
        cmd::kReboot,
        cmd::kAddDeviceByHand,
        cmd::kEraseFlash,
        cmd::kComPort,
        cmd::kPing,
        cmd::kConfigByBrowser,
        cmd::kConfigByTelnet,
        cmd::kPairUp,
        cmd::kPairUpUn,
        cmd::kNetloom,
        cmd::kSnmp,
        cmd::kImportSetting,
        cmd::kExportSetting,
        // Virtual COM and the redirector's tools.
        cmd::kVcomShow,
        cmd::kVcomAddDevices,
        cmd::kVcomAddManually,
        cmd::kVcomRemoveDevices,
        cmd::kVcomPortMapping,
        cmd::kVcomPortEnable,
        cmd::kVcomPortDisable,
        cmd::kVcomApply,
        cmd::kVirtualCom,
        cmd::kSerialIpControlPanel,
        cmd::kSerialIpPortMonitor,
        cmd::kSerialIpTraceWindow,
    };
    // Download Parameter comes beyond the resource menu's commands.
    return std::find(built.begin(), built.end(), id) != built.end() ||
           id == cmd::kDownloadParameter;
}

} // namespace shell
