#pragma once
// Virtual COM: the pane's devices (one row per serial port), the commands of its menu over the
// port redirector, Apply (the devices' TCP settings written over the configuration connection by
// a worker), the COM port command's listener that keeps the pane in step, and the question at
// exit. The pane's window and portelle-cli are views over these functions.
//
// Every redirector call may fail: the command stops at the failing call, keeps what it did
// before, writes the failure to the diagnostic output and tells the user what was already done.

#include "commands/ComPortCommand.h"
#include "commands/Command.h"
#include "commands/Fleet.h"
#include "commands/Form.h"
#include "config/ModelTable.h"
#include "config/PortExchange.h"
#include "inventory/DeviceRecord.h"
#include "resources/UserPrompt.h"
#include "vcom/DevicesIni.h"
#include "vcom/Redirector.h"

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace commands {

inline constexpr char kVcomAddManSection[] = "VCOMADDMAN";
inline constexpr std::uint16_t kFirstVcomTcpPort = 4660;

// The pane without its window.
struct VcomPane {
    std::vector<vcom::VcomDevice> devices;
    std::vector<vcom::VcomDevice> waiting; // added, not yet mapped (FinishAdding)
    bool modified = false;
    bool saveAtExit = true;

    struct Row {
        int device = 0;
        int port = 0; // 0-based
    };
    std::vector<Row> Rows() const;
    int RowCount() const;
    // The index of the listed device with this address, -1 when none.
    int FindDevice(std::string_view address) const;
    // The first row of device `index`.
    int FirstRowOf(int index) const;
};

inline constexpr int kVcomColumns = 6;
using VcomRowTexts = std::array<std::string, kVcomColumns>;
// Model, address, host name, port number, mapping, remark.
VcomRowTexts RowTexts(const vcom::VcomDevice& device, int port);
// The column headers and their widths in percent of the pane.
std::array<std::string, kVcomColumns> VcomColumnHeaders();
inline constexpr std::array<int, kVcomColumns> kVcomColumnWidths{16, 16, 16, 7, 10, 35};

// What the commands work with besides the pane.
struct VcomContext {
    vcom::RedirectorOpener open = &vcom::OpenRedirector;
    res::UserPrompt& prompt;
};

// Start: every enabled, mapped port compared with the redirector and set again where it differs;
// the conflicts are shown in one message. Returns the report.
std::string ReconcileAtStart(VcomPane& pane, VcomContext& context);

// Add devices. AddDevice queues one device (an address already listed is told and skipped);
// FinishAdding maps the queued devices' ports and lists them.
void AddDevice(VcomPane& pane, const inventory::DeviceRecord& record,
               const config::ModelTable& models, platform::SettingsStore& store,
               res::UserPrompt& prompt);
void FinishAdding(VcomPane& pane, VcomContext& context);
// "Add devices": the selected rows of the device list.
CommandResult AddDevices(Fleet& fleet, VcomPane& pane, VcomContext& context,
                         const config::ModelTable& models);

// "Add device (Manually)".
struct ManualVcomState {
    platform::Ipv4 address = 0;
    std::string model;
    int ports = 2; // 1..65535
};
OkVerdict ManualVcomOkRule(const ManualVcomState& state);
CommandResult AddDeviceManually(Fleet& fleet, VcomPane& pane, VcomContext& context,
                                Form<ManualVcomState>& form, const config::ModelTable& models);

// "Port Mapping..." on a row.
struct PortMappingState {
    std::vector<std::string> choices; // "None", then COM names
    int chosen = 0;
    int tcpPort = 0; // 0..65535
    int mode = 1;    // 1 server, 0 client
    bool restore = false;
};
OkVerdict PortMappingOkRule(const PortMappingState& state);
CommandResult PortMapping(VcomPane& pane, int row, VcomContext& context,
                          Form<PortMappingState>& form);

// "Port Enable" / "Port Disable" on a row, and whether each is offered for it.
bool PortEnableAvailable(const VcomPane& pane, int row);
bool PortDisableAvailable(const VcomPane& pane, int row);
CommandResult PortEnable(VcomPane& pane, int row, VcomContext& context);
CommandResult PortDisable(VcomPane& pane, int row, VcomContext& context);

// The apply worker's view of the user: the status line and the per-port failures. Called on the
// worker's thread.
class ApplyProgress {
public:
    virtual ~ApplyProgress() = default;
    virtual void Status(const std::string& text) = 0;
    virtual void Failed(const std::string& text) = 0;
};

// How a device's port is configured; the defaults are the product's.
struct VcomApplyOptions {
    const config::ModelTable* models = nullptr; // null: Portelle.ini where the program finds it
    config::ExchangeOptions exchange;
    platform::Ipv4 pcAddress = 0; // 0: the PC's own address
};

// The work of dialog 200: the devices in order, each port configured; stops between devices
// and ports when `stop` is set.
class ApplyWork {
public:
    struct Target {
        int device = 0; // index in the pane
        inventory::DeviceRecord record;
    };
    ApplyWork(VcomPane& pane, std::vector<Target> targets, bool removal,
              const VcomApplyOptions& options);
    void Run(const std::atomic<bool>& stop, ApplyProgress& progress);
    int failures() const { return failures_; }

private:
    VcomPane& pane_;
    std::vector<Target> targets_;
    bool removal_;
    const VcomApplyOptions& options_;
    int failures_ = 0;
};

// Shows dialog 200 while the work runs off the window's thread; returns when it ended.
class ApplyRunner {
public:
    virtual ~ApplyRunner() = default;
    virtual void Run(ApplyWork& work) = 0;
};

// Configures one port of a device (a port that is not mapped counts as done); true when the
// settings read back equal the ones written. `enabled` is the Virtual COM option written.
bool ConfigureVcomPort(const inventory::DeviceRecord& device, int port, const vcom::VcomPort& vcom,
                       platform::Ipv4 pcAddress, const config::ModelTable& models,
                       const config::ExchangeOptions& exchange, res::UserPrompt& prompt);

// "&Apply".
CommandResult Apply(Fleet& fleet, VcomPane& pane, VcomContext& context, ApplyRunner& runner,
                    const VcomApplyOptions& options = {});

// "Remove devices": the devices with a row among `rows`; an applied one has its ports set back
// by the apply work in removal mode.
CommandResult RemoveDevices(Fleet& fleet, VcomPane& pane, const std::vector<int>& rows,
                            VcomContext& context, ApplyRunner& runner,
                            const VcomApplyOptions& options = {});

// The COM port command's listener: the redirector's ports are listed when a batch begins, and
// every port written is synced into the pane.
class VcomPortSync final : public PortApplyListener {
public:
    VcomPortSync(VcomPane& pane, VcomContext& context) : pane_(pane), context_(context) {}
    void BatchBegins() override;
    bool PortApplied(platform::Ipv4 device, int port, std::uint16_t localPort, int modeFlag,
                     bool virtualCom, bool previous) override;
    void BatchEnds() override {}
    // Called after each row changed (the window redraws it).
    std::function<void(int row)> rowChanged;

private:
    VcomPane& pane_;
    VcomContext& context_;
    std::vector<vcom::RedirectorPort> listed_;
};

// Every COM1..COM256 that is a redirector port and not free, with its settings.
platform::Result<std::vector<vcom::RedirectorPort>>
ListRedirectorPorts(vcom::Redirector& redirector);
// One written port into the pane; false when no row has that address and port.
bool SyncPortFromDevice(VcomPane& pane, const std::vector<vcom::RedirectorPort>& listed,
                        const std::string& address, int port, std::uint16_t tcpPort, int mode,
                        bool virtualCom, VcomContext& context);

// Closing the main window: a modified pane asks message 251; No, and closing without changes,
// leave the file as it is.
void AskAtExit(VcomPane& pane, res::UserPrompt& prompt);
// The pane goes away: the file is rewritten when the save-at-exit flag is set.
platform::Result<> SaveAtExit(const VcomPane& pane, const std::filesystem::path& file);

// The per-device dialog (32805): the COM names 1..256 that are free or redirector ports, and
// Set / Clear of one of them.
platform::Result<std::vector<std::string>> VirtualComNames(vcom::Redirector& redirector);
// Set: the COM name added and pointed at host:port; a port outside 1..65535 does nothing.
CommandResult VirtualComSet(VcomContext& context, const std::string& com, const std::string& host,
                            int port);
CommandResult VirtualComClear(VcomContext& context, const std::string& com);

} // namespace commands
