/*
 * Keeps the virtual COM pane's device list in step with the redirector and with the devices' own
 * port settings. Each command opens a redirector through the context and calls it through small
 * helpers that stop at the first failing call. When a call fails, the user is shown the failure
 * together with the steps already done, and modified is set whenever the pane changes so the exit
 * question can offer to save. New devices wait in a list until FinishAdding gives their ports COM
 * numbers and moves them into the pane. Apply and RemoveDevices write port settings to the devices
 * through ApplyWork on a runner, and VcomPortSync lists redirector ports once per batch and
 * matches each port a device reports against them.
 */
#include "commands/VcomCommands.h"

#include "commands/Auth.h"
#include "commands/DeviceCommands.h"
#include "platform/HostAddress.h"
#include "resources/StringTable.h"

#include <algorithm>

namespace commands {

namespace {

// Returns the failure of a redirector call from the enclosing function.
#define VCOM_TRY(call)                                                                             \
    do {                                                                                           \
        if (auto vcomResult_ = (call); !vcomResult_) {                                             \
            return vcomResult_.failure();                                                          \
        }                                                                                          \
    } while (0)

using vcom::ComName;
using vcom::Redirector;

// What a command did before a redirector call failed, for the user's message.
using DoneList = std::vector<std::string>;

// The failure on the diagnostic output, and to the user with what was already done.
void RedirectorFailed(const platform::Failure& failure, const DoneList& done,
                      res::UserPrompt& prompt) {
    // The failure goes to the diagnostic output first, then to the user in one error dialog.
    vcom::ReportRedirectorFailure(failure);
    std::string doneText;
    // Steps are joined with a semicolon and a space, and the separator is skipped before the first
    // step. Example: the steps A and B give "A; B".
    for (const std::string& step : done) {
        doneText += (doneText.empty() ? "" : "; ") + step;
    }
    // An empty list is replaced by the nothing-done text, so the message's second value is never
    // blank.
    if (doneText.empty()) {
        doneText = res::Text(res::kVcomNothingDone);
    }
    prompt.Message(
        res::Format(res::kVcomRedirectorFailed, failure.detail.c_str(), doneText.c_str()),
        res::Icon::Error, res::Buttons::Ok);
}

// Callers pass the 1-based port number. The text combines the COM name of `com`, that port and the
// device address.
std::string MappedStep(int com, int port, const std::string& address) {
    return res::Format(res::kVcomDoneMapped, ComName(com).c_str(), port, address.c_str());
}

// "If the COM name is free or not yet a redirector port, add it."
platform::Result<void> EnsurePort(Redirector& redirector, const std::string& name) {
    // IsRedirected is asked only when the name is not free. A name that is already a redirector
    // port is left as it is and Add is not called, so its existing settings are kept for SetLink
    // to overwrite.
    auto free = redirector.IsFree(name);
    if (!free) {
        return free.failure();
    }
    bool add = *free;
    if (!add) {
        auto redirected = redirector.IsRedirected(name);
        if (!redirected) {
            return redirected.failure();
        }
        add = !*redirected;
    }
    if (add) {
        VCOM_TRY(redirector.Add(name));
    }
    return {};
}

// The link of a port: server mode connects to the device, client mode listens for it.
platform::Result<void> SetLink(Redirector& redirector, const std::string& name,
                               const std::string& address, const vcom::VcomPort& port) {
    // Mode 1 sets the remote host and port, then turns listening off. Any other mode value takes
    // the listening branch.
    if (port.mode == 1) {
        VCOM_TRY(redirector.SetConnect(name, true));
        VCOM_TRY(redirector.SetRemoteHost(name, address));
        VCOM_TRY(redirector.SetRemotePort(name, port.tcpPort));
        VCOM_TRY(redirector.SetListen(name, false));
    } else {
        VCOM_TRY(redirector.SetListen(name, true));
        VCOM_TRY(redirector.SetListenPort(name, port.tcpPort));
        VCOM_TRY(redirector.SetConnect(name, false));
    }
    // Restore is set in both branches, and any nonzero stored value turns it on.
    VCOM_TRY(redirector.SetRestore(name, port.restore != 0));
    return {};
}

platform::Result<void> MapPort(Redirector& redirector, const std::string& address,
                               const vcom::VcomPort& port) {
    const std::string name = ComName(port.com);
    VCOM_TRY(EnsurePort(redirector, name));
    return SetLink(redirector, name, address, port);
}

platform::Result<void> UnmapPort(Redirector& redirector, const std::string& name) {
    // Connect and listen are turned off before Remove. The first call that fails stops the rest,
    // so the port can stay in the redirector half cleared.
    VCOM_TRY(redirector.SetConnect(name, false));
    VCOM_TRY(redirector.SetListen(name, false));
    VCOM_TRY(redirector.Remove(name));
    return {};
}

// Whether the redirector's port serves the stored link.
bool Matches(const vcom::RedirectorPort& item, const std::string& address,
             const vcom::VcomPort& port) {
    // In mode 1, connect, the remote port and the remote host are compared. In other modes only
    // listen and the listen port are compared, and the host is ignored. The restore flag must
    // match in both cases.
    const bool link = port.mode == 1 ? item.connect && item.remotePort == port.tcpPort &&
                                           item.remoteHost == address
                                     : item.listen && item.listenPort == port.tcpPort;
    return link && item.restore == (port.restore != 0);
}

// The first COM number from `from` up to 256 the redirector reports free; 0 when none.
platform::Result<int> FirstFree(Redirector& redirector, int from) {
    // A start below 1 begins at 1, and a start above kMaxComNumber returns 0 at once. A failing
    // IsFree ends the search with that failure, not with 0.
    for (int com = std::max(from, 1); com <= vcom::kMaxComNumber; ++com) {
        auto free = redirector.IsFree(ComName(com));
        if (!free) {
            return free.failure();
        }
        if (*free) {
            return com;
        }
    }
    return 0;
}

const config::ModelTable& LoadedModels(const config::ModelTable* given,
                                       config::ModelTable& loaded) {
    // A given table is used as it is. Otherwise the caller's `loaded` is filled from the located
    // file and returned, so `loaded` must outlive every use of the reference.
    if (given != nullptr) {
        return *given;
    }
    loaded.Load(config::LocateModelTable());
    return loaded;
}

std::string DeviceAddressMessage(int textId, platform::Ipv4 address) {
    // The four octets fill the message's four number slots in order.
    const auto o = platform::Octets(address);
    return res::Format(textId, o[0], o[1], o[2], o[3]);
}

// The record a port is configured through: the table's when the device is there, else one
// built from the pane. A logged-in record carries the password its log-in proved; otherwise the
// password of the last log-in to that address is taken when one is stored.
inventory::DeviceRecord ConnectionRecord(Fleet& fleet, const vcom::VcomDevice& device) {
    // An address that does not parse becomes 0 and is looked up in the table as 0.
    const auto address = platform::ParseIpv4(device.address).value_or(0);
    inventory::DeviceRecord record{};
    if (auto found = fleet.table().FindByAddress(address)) {
        record = *found;
        // A logged-in table record is returned unchanged and keeps its own password.
        if (record.loggedIn != 0) {
            return record;
        }
    } else {
        // A device missing from the table gets only the address, the model and the download type,
        // and every other field stays zero-initialised.
        record.ipAddress = address;
        platform::SetFieldText(record.modelName, device.model);
        record.modelCategory = static_cast<std::uint8_t>(device.downloadType);
    }
    const std::string dotted = platform::FormatIpv4(address);
    // For an unlogged table record or a pane-built one, the password stored under the dotted
    // address replaces the record's password when it exists.
    if (fleet.store().HasValue(kCurrentLoginPasswordSection, dotted)) {
        platform::SetFieldText(record.password,
                               fleet.store().GetString(kCurrentLoginPasswordSection, dotted, ""));
    }
    return record;
}

// Messages of the configuration connection on the worker's thread: kept, never shown.
class QuietPrompt final : public res::UserPrompt {
public:
    // Yes/No questions are answered No and every other kind is answered Cancel. The call returns
    // at once and nothing is shown.
    res::Answer Message(std::string_view, res::Icon, res::Buttons buttons) override {
        return buttons == res::Buttons::YesNo || buttons == res::Buttons::YesNoCancel
                   ? res::Answer::No
                   : res::Answer::Cancel;
    }
};

} // namespace

// ---- The pane ----------------------------------------------------------------------------

std::vector<VcomPane::Row> VcomPane::Rows() const {
    // Rows are device-major: all ports of device 0, then all ports of device 1, and so on.
    // Example: devices with 2 and 3 ports give (0,0),(0,1),(1,0),(1,1),(1,2).
    std::vector<Row> rows;
    for (std::size_t d = 0; d < devices.size(); ++d) {
        for (std::size_t p = 0; p < devices[d].ports.size(); ++p) {
            rows.push_back({static_cast<int>(d), static_cast<int>(p)});
        }
    }
    return rows;
}

int VcomPane::RowCount() const {
    // Gives the same count as Rows().size() without building the vector.
    std::size_t count = 0;
    for (const auto& device : devices) {
        count += device.ports.size();
    }
    return static_cast<int>(count);
}

// Returns the first device whose address text is exactly equal, or -1 when there is none.
int VcomPane::FindDevice(std::string_view address) const {
    for (std::size_t d = 0; d < devices.size(); ++d) {
        if (devices[d].address == address) {
            return static_cast<int>(d);
        }
    }
    return -1;
}

int VcomPane::FirstRowOf(int index) const {
    // Sums the port counts of the devices before `index`. Example: devices with 2 and 3 ports and
    // index 1 give row 2. A negative index gives 0, and an index past the end gives the total row
    // count.
    int row = 0;
    for (int d = 0; d < index && d < static_cast<int>(devices.size()); ++d) {
        row += static_cast<int>(devices[static_cast<std::size_t>(d)].ports.size());
    }
    return row;
}

VcomRowTexts RowTexts(const vcom::VcomDevice& device, int port) {
    // at() throws std::out_of_range for a port index outside the device's ports.
    const vcom::VcomPort& p = device.ports.at(static_cast<std::size_t>(port));
    // The port column shows the 1-based port number. The last two columns stay empty unless one of
    // the cases below fills them.
    VcomRowTexts texts{device.model, device.address, device.hostName, std::to_string(port + 1)};
    // A disabled port shows the bracketed disabled text whatever its COM number. A mapped port
    // shows its COM name, plus a remark with port and mode when its TCP port is nonzero. An
    // enabled port with no COM number shows the unmapped text.
    if (p.enabled == 0) {
        texts[4] =
            res::Format(res::kVcomBracketed, std::string(res::Text(res::kValueDisabled)).c_str());
        texts[5] = res::Text(res::kVcomDisabledRemark);
    } else if (p.com > 0) {
        texts[4] = ComName(p.com);
        if (p.tcpPort != 0) {
            texts[5] = res::Format(
                res::kVcomRemark, int{p.tcpPort},
                std::string(res::Text(p.mode == 1 ? res::kVcomServerMode : res::kVcomClientMode))
                    .c_str());
        }
    } else {
        texts[4] = res::Text(res::kVcomUnmapped);
    }
    return texts;
}

std::array<std::string, kVcomColumns> VcomColumnHeaders() {
    return {std::string(res::Text(res::kColumnModel)),
            std::string(res::Text(res::kColumnIpAddress)),
            std::string(res::Text(res::kColumnHostName)),
            std::string(res::Text(res::kVcomColumnPort)),
            std::string(res::Text(res::kVcomColumnMapping)),
            std::string(res::Text(res::kVcomColumnRemark))};
}

// ---- Start ------------------------------------------------------------------------------

std::string ReconcileAtStart(VcomPane& pane, VcomContext& context) {
    // The report stays empty when no port needs checking or when every enabled mapped port already
    // matches. It is returned so the caller can tell whether anything was rewritten.
    std::string report;
    bool any = false;
    for (const auto& device : pane.devices) {
        for (const auto& port : device.ports) {
            // The redirector is opened only when at least one enabled port has a COM number.
            any = any || (port.enabled != 0 && port.com > 0);
        }
    }
    if (!any) {
        return report;
    }
    DoneList done;
    auto opened = context.open();
    // The lambda lets VCOM_TRY return a failure out of both loops. Meanwhile `report` and `done`
    // keep what had been rewritten up to that point.
    auto reconcile = [&]() -> platform::Result<void> {
        if (!opened) {
            return opened.failure();
        }
        Redirector& redirector = **opened;
        for (const auto& device : pane.devices) {
            for (std::size_t p = 0; p < device.ports.size(); ++p) {
                const vcom::VcomPort& port = device.ports[p];
                if (port.enabled == 0 || port.com <= 0) {
                    continue;
                }
                const std::string name = ComName(port.com);
                VCOM_TRY(EnsurePort(redirector, name));
                // After EnsurePort, the item is read back and compared with the stored link. Only
                // a mismatch is rewritten and reported, so a port that already matches costs no
                // writes.
                auto item = redirector.Item(name);
                if (!item) {
                    return item.failure();
                }
                if (Matches(*item, device.address, port)) {
                    continue;
                }
                VCOM_TRY(SetLink(redirector, name, device.address, port));
                // Each rewritten port is recorded twice: in `done` for a later failure message,
                // and in the report shown as a warning.
                done.push_back(MappedStep(port.com, static_cast<int>(p) + 1, device.address));
                report +=
                    res::Format(res::kVcomConflict, device.model.c_str(), device.address.c_str(),
                                static_cast<int>(p) + 1, int{port.tcpPort}, port.com);
            }
        }
        return {};
    };
    const auto result = reconcile();
    // The warning about rewritten ports is shown before any failure message.
    if (!report.empty()) {
        context.prompt.Message(report, res::Icon::Warning, res::Buttons::Ok);
    }
    if (!result) {
        RedirectorFailed(result.failure(), done, context.prompt);
    }
    return report;
}

// ---- Add devices ------------------------------------------------------------------------

void AddDevice(VcomPane& pane, const inventory::DeviceRecord& record,
               const config::ModelTable& models, platform::SettingsStore& store,
               res::UserPrompt& prompt) {
    // The address text is the key. A device already in the pane or already waiting is refused with
    // a message and nothing is queued.
    const std::string address = platform::FormatIpv4(record.ipAddress);
    const bool listed = pane.FindDevice(address) >= 0 ||
                        std::any_of(pane.waiting.begin(), pane.waiting.end(),
                                    [&](const auto& d) { return d.address == address; });
    if (listed) {
        prompt.Message(res::Format(res::kVcomAddressExists, address.c_str()), res::Icon::Warning,
                       res::Buttons::Ok);
        return;
    }
    vcom::VcomDevice device;
    // The model and the host name are cut to kDeviceTextMax characters.
    device.model =
        std::string(platform::FieldText(record.modelName)).substr(0, vcom::kDeviceTextMax);
    device.address = address;
    device.hostName =
        std::string(platform::FieldText(record.hostName)).substr(0, vcom::kDeviceTextMax);
    // The model table's port count is used when it is positive. Otherwise the stored manual-add
    // count is used, default 2, and the result is clamped to 0..kMaxDevicePorts. Example: an
    // unknown model with nothing stored gets 2 ports.
    int ports = models.Ports(device.model);
    if (ports <= 0) {
        ports = store.GetInt(kVcomAddManSection, "PORTS", 2);
    }
    ports = std::clamp(ports, 0, vcom::kMaxDevicePorts);
    device.downloadType = record.modelCategory;
    // Ports start as default VcomPort values until FinishAdding maps them.
    device.ports.assign(static_cast<std::size_t>(ports), vcom::VcomPort{});
    // The device is only queued here, and nothing reaches the redirector until FinishAdding runs.
    pane.waiting.push_back(std::move(device));
}

void FinishAdding(VcomPane& pane, VcomContext& context) {
    if (pane.waiting.empty()) {
        return;
    }
    DoneList done;
    auto opened = context.open();
    auto map = [&]() -> platform::Result<void> {
        if (!opened) {
            return opened.failure();
        }
        Redirector& redirector = **opened;
        // `com` is shared across all waiting devices, so each search starts after the last COM
        // number handed out.
        int com = 1;
        for (auto& device : pane.waiting) {
            // Each device's TCP ports count up from kFirstVcomTcpPort, one per port. A port
            // skipped for lack of a COM number still uses up its TCP number.
            int tcp = kFirstVcomTcpPort;
            for (std::size_t p = 0; p < device.ports.size(); ++p, ++tcp) {
                auto found = FirstFree(redirector, com);
                if (!found) {
                    return found.failure();
                }
                // With no free COM left, `com` is set past the maximum. Every later search then
                // returns 0 at once, and the remaining ports keep their default values.
                if (*found == 0) {
                    com = vcom::kMaxComNumber + 1;
                    continue;
                }
                com = *found;
                vcom::VcomPort port;
                port.com = com;
                port.tcpPort = static_cast<std::uint16_t>(tcp);
                // New mappings are created in mode 1 with restore on.
                port.mode = 1;
                port.restore = 1;
                const std::string name = ComName(com);
                VCOM_TRY(redirector.Add(name));
                VCOM_TRY(SetLink(redirector, name, device.address, port));
                // The pane's port is updated only after both Add and SetLink succeed.
                device.ports[p] = port;
                done.push_back(MappedStep(com, static_cast<int>(p) + 1, device.address));
                ++com;
            }
        }
        return {};
    };
    const auto result = map();
    // Waiting devices move into the pane even when mapping failed part way, keeping the ports
    // mapped so far.
    for (auto& device : pane.waiting) {
        pane.devices.push_back(std::move(device));
    }
    pane.waiting.clear();
    pane.modified = true;
    if (!result) {
        RedirectorFailed(result.failure(), done, context.prompt);
    }
}

CommandResult AddDevices(Fleet& fleet, VcomPane& pane, VcomContext& context,
                         const config::ModelTable& models) {
    // Gives NotAvailable when no table rows are selected. Otherwise every selected record is
    // queued, with duplicates refused one by one, and then all of them are mapped with a single
    // open.
    const std::vector<int> slots = SelectedSlots(fleet);
    if (slots.empty()) {
        return Completion::NotAvailable;
    }
    for (const int slot : slots) {
        AddDevice(pane, fleet.table().at(slot), models, fleet.store(), context.prompt);
    }
    FinishAdding(pane, context);
    return Completion::Done;
}

OkVerdict ManualVcomOkRule(const ManualVcomState& state) {
    // A port count outside 1..kMaxDevicePorts is refused. Any other state may close the form.
    if (state.ports < 1 || state.ports > vcom::kMaxDevicePorts) {
        return OkVerdict::Refuse(2);
    }
    return OkVerdict::Accept();
}

CommandResult AddDeviceManually(Fleet& fleet, VcomPane& pane, VcomContext& context,
                                Form<ManualVcomState>& form, const config::ModelTable& models) {
    auto& store = fleet.store();
    ManualVcomState start;
    // The last manual entry is offered again, with the stored port count clamped to
    // 1..kMaxDevicePorts.
    start.address = static_cast<platform::Ipv4>(store.GetInt(kVcomAddManSection, "IPADDRESS", 0));
    start.model = store.GetString(kVcomAddManSection, "MODEL", "");
    start.ports =
        std::clamp(store.GetInt(kVcomAddManSection, "PORTS", 2), 1, vcom::kMaxDevicePorts);
    ManualVcomState chosen;
    // The OK rule copies the state only when it accepts, so `chosen` holds the values of the
    // accepting press.
    if (!form.Run(start, [&chosen](const ManualVcomState& state) {
            const OkVerdict verdict = ManualVcomOkRule(state);
            if (verdict.accepted) {
                chosen = state;
            }
            return verdict;
        })) {
        return Completion::Cancelled;
    }
    // The address is kept as its four bytes in network order read as one integer.
    store.SetInt(kVcomAddManSection, "IPADDRESS", static_cast<int>(chosen.address));
    store.SetString(kVcomAddManSection, "MODEL", chosen.model);
    store.SetInt(kVcomAddManSection, "PORTS", chosen.ports);
    // The values are set in the store either way, but the store is saved only for a persistent
    // fleet.
    if (fleet.persistent()) {
        fleet.SaveStore();
    }
    // An address of 0 is stored but adds no device.
    if (chosen.address == 0) {
        return Completion::Done;
    }
    // A device missing from the table is still added after the warning, built from the address and
    // the model only.
    if (!fleet.table().FindByAddress(chosen.address)) {
        context.prompt.Message(DeviceAddressMessage(res::kVcomDeviceNotFound, chosen.address),
                               res::Icon::Warning, res::Buttons::Ok);
    }
    inventory::DeviceRecord record{};
    record.ipAddress = chosen.address;
    platform::SetFieldText(record.modelName, chosen.model);
    AddDevice(pane, record, models, store, context.prompt);
    FinishAdding(pane, context);
    return Completion::Done;
}

// ---- Port Mapping, Enable, Disable ------------------------------------------------------

OkVerdict PortMappingOkRule(const PortMappingState& state) {
    // The TCP port must fit 0..65535, and `chosen` must index an entry of `choices`. The TCP check
    // runs first.
    if (state.tcpPort < 0 || state.tcpPort > 0xFFFF) {
        return OkVerdict::Refuse(1);
    }
    if (state.chosen < 0 || state.chosen >= static_cast<int>(state.choices.size())) {
        return OkVerdict::Refuse(0);
    }
    return OkVerdict::Accept();
}

namespace {

std::optional<VcomPane::Row> RowAt(const VcomPane& pane, int row) {
    // Builds the full row list to translate a flat row number. A row of -1 or past the end gives
    // empty.
    const auto rows = pane.Rows();
    if (row < 0 || row >= static_cast<int>(rows.size())) {
        return std::nullopt;
    }
    return rows[static_cast<std::size_t>(row)];
}

vcom::VcomPort& PortOf(VcomPane& pane, const VcomPane::Row& at) {
    // There is no bounds check here. Callers pass a Row obtained from RowAt.
    return pane.devices[static_cast<std::size_t>(at.device)]
        .ports[static_cast<std::size_t>(at.port)];
}

} // namespace

CommandResult PortMapping(VcomPane& pane, int row, VcomContext& context,
                          Form<PortMappingState>& form) {
    const auto at = RowAt(pane, row);
    if (!at) {
        return Completion::NotAvailable;
    }
    vcom::VcomDevice& device = pane.devices[static_cast<std::size_t>(at->device)];
    vcom::VcomPort& port = PortOf(pane, *at);
    DoneList done;
    // The redirector is opened before the form, because the COM choices need it. A failure to open
    // shows the message and ends as Done, not Cancelled.
    auto opened = context.open();
    if (!opened) {
        RedirectorFailed(opened.failure(), done, context.prompt);
        return Completion::Done;
    }
    Redirector& redirector = **opened;

    PortMappingState start;
    // Entry 0 is the none choice, and choosing it unmaps the port.
    start.choices.push_back(std::string(res::Text(res::kVcomNone)));
    for (int com = 1; com <= vcom::kMaxComNumber; ++com) {
        // The port's own COM name is listed even though it is in use, and it becomes the
        // preselected entry. For a port with no COM number, `start.chosen` keeps its default.
        if (com == port.com) {
            start.chosen = static_cast<int>(start.choices.size());
            start.choices.push_back(ComName(com));
            continue;
        }
        // Every other name is listed only when IsFree reports it free. A failing query ends the
        // command before the form opens.
        auto free = redirector.IsFree(ComName(com));
        if (!free) {
            RedirectorFailed(free.failure(), done, context.prompt);
            return Completion::Done;
        }
        if (*free) {
            start.choices.push_back(ComName(com));
        }
    }
    start.tcpPort = port.tcpPort;
    start.mode = port.mode;
    start.restore = port.restore != 0;
    PortMappingState chosen;
    if (!form.Run(start, [&chosen](const PortMappingState& state) {
            const OkVerdict verdict = PortMappingOkRule(state);
            if (verdict.accepted) {
                chosen = state;
            }
            return verdict;
        })) {
        return Completion::Cancelled;
    }
    // The index is in range because the OK rule accepted it.
    const std::string choice = chosen.choices[static_cast<std::size_t>(chosen.chosen)];
    // `result` starts default-constructed. The branches below assign it only when they call the
    // redirector, and choosing none for an unmapped port makes no call.
    platform::Result<void> result;
    if (chosen.chosen > 0) {
        vcom::VcomPort mapped = port;
        mapped.com = vcom::MappedComOf(choice);
        mapped.tcpPort = static_cast<std::uint16_t>(chosen.tcpPort);
        mapped.mode = chosen.mode == 1 ? 1 : 0;
        mapped.restore = chosen.restore ? 1 : 0;
        // A port moved to another COM name leaves the old one.
        if (port.com > 0 && port.com != mapped.com && port.enabled != 0) {
            // Only an enabled port that holds a different COM number is unmapped first. If that
            // unmap fails, MapPort is skipped.
            result = UnmapPort(redirector, ComName(port.com));
            if (result) {
                done.push_back(res::Format(res::kVcomDoneUnmapped, ComName(port.com).c_str()));
            }
        }
        if (result) {
            result = MapPort(redirector, device.address, mapped);
        }
        if (result) {
            // The pane takes the new values only after MapPort succeeds, and the enabled flag is
            // not changed.
            port.com = mapped.com;
            port.tcpPort = mapped.tcpPort;
            port.mode = mapped.mode;
            port.restore = mapped.restore;
            pane.modified = true;
        }
    } else if (port.com > 0) {
        // Choosing none for a mapped port unmaps it and clears the COM and TCP numbers, while mode
        // and restore are kept.
        result = UnmapPort(redirector, ComName(port.com));
        if (result) {
            port.com = 0;
            port.tcpPort = 0;
            pane.modified = true;
        }
    }
    if (!result) {
        RedirectorFailed(result.failure(), done, context.prompt);
    }
    return Completion::Done;
}

// True only for a row inside the pane whose port is disabled.
bool PortEnableAvailable(const VcomPane& pane, int row) {
    const auto at = RowAt(pane, row);
    return at && pane.devices[static_cast<std::size_t>(at->device)]
                         .ports[static_cast<std::size_t>(at->port)]
                         .enabled == 0;
}

bool PortDisableAvailable(const VcomPane& pane, int row) {
    const auto at = RowAt(pane, row);
    // True only for a row inside the pane whose port is enabled.
    return at && !PortEnableAvailable(pane, row);
}

CommandResult PortDisable(VcomPane& pane, int row, VcomContext& context) {
    if (!PortDisableAvailable(pane, row)) {
        return Completion::NotAvailable;
    }
    const auto at = RowAt(pane, row);
    vcom::VcomDevice& device = pane.devices[static_cast<std::size_t>(at->device)];
    vcom::VcomPort& port = PortOf(pane, *at);
    // The redirector is asked for the name the row shows: "---" for a port not mapped, which it
    // refuses.
    const std::string name = RowTexts(device, at->port)[4];
    auto opened = context.open();
    platform::Result<void> result =
        opened ? UnmapPort(**opened, name) : platform::Result<void>(opened.failure());
    if (!result) {
        RedirectorFailed(result.failure(), {}, context.prompt);
        return Completion::Done;
    }
    // The pane changes only after the unmap succeeds. Clearing `applied` makes the next Apply
    // write this device again.
    port.enabled = 0;
    device.applied = 0;
    pane.modified = true;
    return Completion::Done;
}

CommandResult PortEnable(VcomPane& pane, int row, VcomContext& context) {
    if (!PortEnableAvailable(pane, row)) {
        return Completion::NotAvailable;
    }
    const auto at = RowAt(pane, row);
    vcom::VcomDevice& device = pane.devices[static_cast<std::size_t>(at->device)];
    vcom::VcomPort& port = PortOf(pane, *at);
    auto opened = context.open();
    auto enable = [&]() -> platform::Result<bool> {
        if (!opened) {
            return opened.failure();
        }
        Redirector& redirector = **opened;
        int com = 0;
        // Only a stored COM number above 1 is tried again. It is reused when the name is free or,
        // if in use, is not a redirector port; otherwise the first free COM number is searched
        // for.
        if (port.com > 1) {
            const std::string name = ComName(port.com);
            auto free = redirector.IsFree(name);
            if (!free) {
                return free.failure();
            }
            bool usable = *free;
            if (!usable) {
                auto redirected = redirector.IsRedirected(name);
                if (!redirected) {
                    return redirected.failure();
                }
                usable = !*redirected;
            }
            com = usable ? port.com : 0;
        }
        if (com == 0) {
            auto found = FirstFree(redirector, 1);
            if (!found) {
                return found.failure();
            }
            com = *found;
        }
        // False means no COM number was free. The port stays disabled and no message is shown.
        if (com == 0) {
            return false;
        }
        vcom::VcomPort mapped = port;
        mapped.com = com;
        const std::string name = ComName(com);
        VCOM_TRY(redirector.Add(name));
        VCOM_TRY(SetLink(redirector, name, device.address, mapped));
        // port.com changes only after Add and SetLink both succeed.
        port.com = com;
        return true;
    };
    const auto result = enable();
    if (!result) {
        RedirectorFailed(result.failure(), {}, context.prompt);
        return Completion::Done;
    }
    // The port is marked enabled only when a COM number was mapped.
    if (*result) {
        port.enabled = 1;
        device.applied = 0;
        pane.modified = true;
    }
    return Completion::Done;
}

// ---- Apply ------------------------------------------------------------------------------

bool ConfigureVcomPort(const inventory::DeviceRecord& device, int port, const vcom::VcomPort& vcom,
                       platform::Ipv4 pcAddress, const config::ModelTable& models,
                       const config::ExchangeOptions& exchange, res::UserPrompt& prompt) {
    // A port with no COM number needs no device write and counts as success.
    if (vcom.com <= 0) {
        return true;
    }
    const config::Category category = config::CategoryOf(device, models);
    // The port's current settings are read first, so only the link-mode fields and the virtual COM
    // flag change. A failed read returns false.
    auto record = config::ReadPortSettings(device, port, category, prompt, exchange);
    if (!record) {
        return false;
    }
    config::PortRecord request = *record;
    // In mode 1 the device's local port is set to the TCP port. In other modes the device is
    // pointed at the PC's address and the TCP port.
    if (vcom.mode == 1) {
        auto* server = std::get_if<config::TcpServerMode>(&request.linkMode);
        if (server == nullptr) {
            // A change of mode starts the new mode's fields from nothing.
            request.linkMode = config::TcpServerMode{};
            server = std::get_if<config::TcpServerMode>(&request.linkMode);
        }
        server->localPort = vcom.tcpPort;
    } else {
        auto* client = std::get_if<config::TcpClientMode>(&request.linkMode);
        if (client == nullptr) {
            request.linkMode = config::TcpClientMode{};
            client = std::get_if<config::TcpClientMode>(&request.linkMode);
        }
        client->destination = pcAddress;
        client->destinationPort = vcom.tcpPort;
    }
    // The virtual COM flag follows `enabled`, so a removal pass writes kDisabled for every mapped
    // port.
    request.virtualCom = vcom.enabled != 0 ? config::kEnabled : config::kDisabled;
    config::ApplyReport report;
    config::ApplyPortSettings(device, port, &request, category, prompt, exchange, &report);
    // Success is judged from the apply report by PortWriteTook.
    return PortWriteTook(report);
}

// Keeps a reference to the pane, which must outlive the work, since Run changes its devices.
ApplyWork::ApplyWork(VcomPane& pane, std::vector<Target> targets, bool removal,
                     const VcomApplyOptions& options)
    : pane_(pane), targets_(std::move(targets)), removal_(removal), options_(options) {}

void ApplyWork::Run(const std::atomic<bool>& stop, ApplyProgress& progress) {
    config::ModelTable loaded;
    // Models come from the options or are loaded into `loaded`, which lives for the whole Run.
    const config::ModelTable& models = LoadedModels(options_.models, loaded);
    // A zero PC address in the options means the host's own address is used.
    const platform::Ipv4 pc =
        options_.pcAddress != 0 ? options_.pcAddress : platform::OwnHostAddress();
    // Every device message goes to QuietPrompt, so the work shows no dialogs.
    QuietPrompt quiet;
    for (const Target& target : targets_) {
        // The stop flag is checked before each device and each port. Stopping leaves the current
        // device's `applied` flag as it was.
        if (stop.load()) {
            return;
        }
        vcom::VcomDevice& device = pane_.devices[static_cast<std::size_t>(target.device)];
        // Devices already applied are skipped, except in a removal pass.
        if (device.applied != 0 && !removal_) {
            continue;
        }
        bool all = true;
        for (std::size_t p = 0; p < device.ports.size(); ++p) {
            if (stop.load()) {
                return;
            }
            const int number = static_cast<int>(p) + 1;
            progress.Status(res::Format(res::kVcomApplyingPort, number, device.model.c_str(),
                                        device.address.c_str()));
            if (removal_) {
                // A removal pass disables each port in the pane before the write, so the device is
                // told to drop the virtual COM.
                device.ports[p].enabled = 0;
            }
            if (!ConfigureVcomPort(target.record, number, device.ports[p], pc, models,
                                   options_.exchange, quiet)) {
                all = false;
                // failures_ counts failed ports across all targets of this work.
                ++failures_;
                progress.Failed(res::Format(res::kVcomApplyPortFailed, number, device.model.c_str(),
                                            device.address.c_str()));
            }
        }
        // A device with a port that failed is tried again by the next Apply.
        device.applied = all ? 1 : 0;
    }
}

CommandResult Apply(Fleet& fleet, VcomPane& pane, VcomContext& context, ApplyRunner& runner,
                    const VcomApplyOptions& options) {
    // An empty pane also clears `modified`, so the exit question is not asked for it.
    if (pane.devices.empty()) {
        pane.modified = false;
        return Completion::NotAvailable;
    }
    std::vector<ApplyWork::Target> targets;
    for (std::size_t d = 0; d < pane.devices.size(); ++d) {
        vcom::VcomDevice& device = pane.devices[d];
        // Every device must be in the table and logged in. The first one that is not stops the
        // whole Apply with a message, and nothing is written.
        const auto address = platform::ParseIpv4(device.address);
        const auto found = address ? fleet.table().FindByAddress(*address) : std::nullopt;
        if (!found) {
            context.prompt.Message(
                DeviceAddressMessage(res::kVcomDeviceNotFound, address.value_or(0)),
                res::Icon::Warning, res::Buttons::Ok);
            return Completion::Done;
        }
        if (found->loggedIn == 0) {
            const auto o = platform::Octets(found->ipAddress);
            context.prompt.Message(
                res::Format(res::kVcomNotLoggedIn,
                            std::string(platform::FieldText(found->modelName)).c_str(), o[0], o[1],
                            o[2], o[3]),
                res::Icon::Warning, res::Buttons::Ok);
            return Completion::Done;
        }
        // The download type is refreshed from the table before the connection record is built.
        device.downloadType = found->modelCategory;
        targets.push_back({static_cast<int>(d), ConnectionRecord(fleet, device)});
    }
    // All targets run as one piece of work, and `modified` is set afterwards whatever the outcome.
    ApplyWork work(pane, std::move(targets), false, options);
    runner.Run(work);
    pane.modified = true;
    return Completion::Done;
}

CommandResult RemoveDevices(Fleet& fleet, VcomPane& pane, const std::vector<int>& rows,
                            VcomContext& context, ApplyRunner& runner,
                            const VcomApplyOptions& options) {
    // Rows become device indices, with invalid rows and repeats dropped. The indices are then
    // sorted so erasing from the back keeps the earlier ones valid.
    const auto all = pane.Rows();
    std::vector<int> chosen;
    for (const int row : rows) {
        if (row >= 0 && row < static_cast<int>(all.size())) {
            const int device = all[static_cast<std::size_t>(row)].device;
            if (std::find(chosen.begin(), chosen.end(), device) == chosen.end()) {
                chosen.push_back(device);
            }
        }
    }
    if (chosen.empty()) {
        return Completion::NotAvailable;
    }
    std::sort(chosen.begin(), chosen.end());
    DoneList done;
    std::optional<platform::Failure> failed;
    // The redirector is opened lazily, only when a port needs unmapping, and is kept for the
    // remaining devices.
    std::unique_ptr<Redirector> redirector;
    std::vector<int> removed;
    for (const int index : chosen) {
        vcom::VcomDevice& device = pane.devices[static_cast<std::size_t>(index)];
        for (const auto& port : device.ports) {
            // After the first failure no more ports are touched. Ports with no COM number or
            // already disabled have nothing in the redirector and are skipped.
            if (failed || port.com <= 0 || port.enabled == 0) {
                continue;
            }
            if (!redirector) {
                auto opened = context.open();
                if (!opened) {
                    failed = opened.failure();
                    continue;
                }
                redirector = std::move(*opened);
            }
            if (auto result = UnmapPort(*redirector, ComName(port.com)); !result) {
                failed = result.failure();
                continue;
            }
            done.push_back(res::Format(res::kVcomDoneUnmapped, ComName(port.com).c_str()));
        }
        if (failed) {
            // The device stays listed with what is left of its mapping.
            break;
        }
        // A device that was applied gets a removal pass, which writes its ports disabled, before
        // it leaves the pane.
        if (device.applied != 0) {
            ApplyWork work(pane, {{index, ConnectionRecord(fleet, device)}}, true, options);
            runner.Run(work);
        }
        removed.push_back(index);
    }
    // `removed` is ascending, so erasing from the back keeps each index on its own device.
    // Example: removing 1 and 3 erases 3, then 1.
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
        pane.devices.erase(pane.devices.begin() + *it);
    }
    pane.modified = true;
    if (failed) {
        RedirectorFailed(*failed, done, context.prompt);
    }
    return Completion::Done;
}

// ---- The COM port command's listener ----------------------------------------------------

platform::Result<std::vector<vcom::RedirectorPort>> ListRedirectorPorts(Redirector& redirector) {
    // A name is listed only when it is a redirector port and not free. The name is set on the
    // copy, so matching can turn it back into a COM number.
    std::vector<vcom::RedirectorPort> ports;
    for (int com = 1; com <= vcom::kMaxComNumber; ++com) {
        const std::string name = ComName(com);
        auto redirected = redirector.IsRedirected(name);
        if (!redirected) {
            return redirected.failure();
        }
        if (!*redirected) {
            continue;
        }
        auto free = redirector.IsFree(name);
        if (!free) {
            return free.failure();
        }
        if (*free) {
            continue;
        }
        auto item = redirector.Item(name);
        if (!item) {
            return item.failure();
        }
        item->name = name;
        ports.push_back(*item);
    }
    return ports;
}

bool SyncPortFromDevice(VcomPane& pane, const std::vector<vcom::RedirectorPort>& listed,
                        const std::string& address, int port, std::uint16_t tcpPort, int mode,
                        bool virtualCom, VcomContext& context) {
    // Returns false, with nothing changed, when the device is not in the pane or the 1-based port
    // is out of range.
    const int index = pane.FindDevice(address);
    if (index < 0) {
        return false;
    }
    vcom::VcomDevice& device = pane.devices[static_cast<std::size_t>(index)];
    if (port < 1 || port > static_cast<int>(device.ports.size())) {
        return false;
    }
    vcom::VcomPort& p = device.ports[static_cast<std::size_t>(port - 1)];
    // The shown name is taken before the port changes, so the unmap below uses the old COM name.
    const std::string shown = RowTexts(device, port - 1)[4];
    const bool wasEnabled = p.enabled != 0;
    p.enabled = virtualCom ? 1 : 0;
    p.tcpPort = tcpPort;
    p.mode = mode == 1 ? 1 : 0;
    // An enabled port takes the COM number and restore flag of the first listed redirector port
    // serving the same link. With no match, its COM number stays as it was.
    if (virtualCom) {
        for (const auto& item : listed) {
            const bool serves = p.mode == 1 ? item.connect && item.remoteHost == address &&
                                                  item.remotePort == tcpPort
                                            : item.listen && item.listenPort == tcpPort;
            if (serves) {
                p.com = vcom::MappedComOf(item.name);
                p.restore = item.restore ? 1 : 0;
                break;
            }
        }
        return true;
    }
    // A port that was not mapped, or was already disabled, has no redirector port to let go.
    if (wasEnabled && p.com > 0) {
        // The unmap runs after `enabled` has already been cleared. A failure is shown, but the
        // pane keeps the values the device reported.
        auto opened = context.open();
        platform::Result<void> result =
            opened ? UnmapPort(**opened, shown) : platform::Result<void>(opened.failure());
        if (!result) {
            RedirectorFailed(result.failure(), {}, context.prompt);
        }
    }
    // Only the disabled path sets `modified`, and the enabled path returns true without it.
    pane.modified = true;
    return true;
}

void VcomPortSync::BatchBegins() {
    // The list is cleared first, so a failed listing leaves it empty and no later port finds a
    // match.
    listed_.clear();
    if (pane_.devices.empty()) {
        return;
    }
    auto opened = context_.open();
    auto listed = opened ? ListRedirectorPorts(**opened)
                         : platform::Result<std::vector<vcom::RedirectorPort>>(opened.failure());
    if (!listed) {
        RedirectorFailed(listed.failure(), {}, context_.prompt);
        return;
    }
    listed_ = std::move(*listed);
}

bool VcomPortSync::PortApplied(platform::Ipv4 device, int port, std::uint16_t localPort,
                               int modeFlag, bool virtualCom, bool previous) {
    const std::string address = platform::FormatIpv4(device);
    const bool synced = SyncPortFromDevice(pane_, listed_, address, port, localPort, modeFlag,
                                           virtualCom, context_);
    if (synced && rowChanged) {
        // When set, rowChanged gets the synced port's flat row: the device's first row plus the
        // port number minus 1.
        rowChanged(pane_.FirstRowOf(pane_.FindDevice(address)) + port - 1);
    }
    // The batch result stays true only while every port has synced.
    return previous && synced;
}

// ---- Exit -------------------------------------------------------------------------------

void AskAtExit(VcomPane& pane, res::UserPrompt& prompt) {
    if (!pane.modified) {
        pane.saveAtExit = false;
        return;
    }
    // Any answer other than Yes drops the changes by clearing `modified` and `saveAtExit`. Yes
    // leaves `saveAtExit` as it is.
    if (prompt.Message(res::Text(res::kVcomExitQuestion), res::Icon::Question,
                       res::Buttons::YesNo) != res::Answer::Yes) {
        pane.modified = false;
        pane.saveAtExit = false;
    }
}

platform::Result<> SaveAtExit(const VcomPane& pane, const std::filesystem::path& file) {
    if (!pane.saveAtExit) {
        return {};
    }
    // All pane devices are written only when saveAtExit is set. Otherwise the call succeeds with
    // nothing written.
    return vcom::SaveDevicesIni(file, pane.devices);
}

// ---- The per-device dialog --------------------------------------------------------------

platform::Result<std::vector<std::string>> VirtualComNames(Redirector& redirector) {
    std::vector<std::string> names;
    for (int com = 1; com <= vcom::kMaxComNumber; ++com) {
        const std::string name = ComName(com);
        auto free = redirector.IsFree(name);
        if (!free) {
            return free.failure();
        }
        // Lists names that are free or already redirector ports, and skips names held by anything
        // else.
        bool listed = *free;
        if (!listed) {
            auto redirected = redirector.IsRedirected(name);
            if (!redirected) {
                return redirected.failure();
            }
            listed = *redirected;
        }
        if (listed) {
            names.push_back(name);
        }
    }
    return names;
}

CommandResult VirtualComSet(VcomContext& context, const std::string& com, const std::string& host,
                            int port) {
    // A port outside 1..65535, or a name that MappedComOf turns into 0, gives NotAvailable before
    // the redirector is opened.
    if (port < 1 || port > 0xFFFF || vcom::MappedComOf(com) == 0) {
        return Completion::NotAvailable;
    }
    auto opened = context.open();
    auto set = [&]() -> platform::Result<void> {
        if (!opened) {
            return opened.failure();
        }
        // Only the remote host and port are set, and connect and listen are left as they were.
        VCOM_TRY(EnsurePort(**opened, com));
        VCOM_TRY((*opened)->SetRemoteHost(com, host));
        VCOM_TRY((*opened)->SetRemotePort(com, static_cast<std::uint16_t>(port)));
        return {};
    };
    if (auto result = set(); !result) {
        RedirectorFailed(result.failure(), {}, context.prompt);
    }
    return Completion::Done;
}

CommandResult VirtualComClear(VcomContext& context, const std::string& com) {
    auto opened = context.open();
    // Remove is called directly, without first turning connect and listen off as UnmapPort does.
    platform::Result<void> result =
        opened ? (*opened)->Remove(com) : platform::Result<void>(opened.failure());
    if (!result) {
        RedirectorFailed(result.failure(), {}, context.prompt);
    }
    return Completion::Done;
}

} // namespace commands
