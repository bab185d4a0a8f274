/*
 * Carries out three commands over the selected devices of a Fleet: writing SNMP name, location and
 * contact texts, exporting a device's summary and port records to a settings file, and importing
 * such a file into devices of the same model. Each command starts from the focused row and holds a
 * CommandBracket and a TickPause on the fleet's engine for its whole run. It runs a Form whose OK
 * rule may refuse and refocus a field, then handles the focused device and possibly further
 * selected, logged-in devices. Device reads and writes go through SettingsDevice;
 * ConfigSettingsDevice forwards them to the config exchange functions along with the device's
 * category. Each device's outcome passes through Settle, and the closing done message appears only
 * when no device failed.
 */
#include "commands/SettingsCommands.h"

#include "commands/Auth.h"
#include "commands/DeviceCommands.h"
#include "commands/Notices.h"
#include "commands/ResetCommand.h"
#include "config/SnmpExchange.h"
#include "platform/Files.h"
#include "platform/FixedText.h"
#include "resources/StringTable.h"

#include <algorithm>
#include <system_error>

namespace commands {

using settingsfile::SettingsFileData;
using settingsfile::SettingsSummary;

// --- The system's device ----------------------------------------------------------------------

config::Category ConfigSettingsDevice::CategoryOf(const inventory::DeviceRecord& device) const {
    // Every forwarder below computes the category afresh from the record and the shared model
    // table, so no device's category is ever stored on this object.
    return config::CategoryOf(device, models_);
}

int ConfigSettingsDevice::PortCount(const inventory::DeviceRecord& device) const {
    // The model table's port count for the model name is clamped into 0..config::kMaxPorts: a
    // negative count reads as 0 ports and a larger one as kMaxPorts. The clamped count is what the
    // summary read receives.
    return std::clamp(models_.Ports(inventory::FieldText(device.modelName)), 0, config::kMaxPorts);
}

std::optional<SettingsSummary> ConfigSettingsDevice::ReadSnmp(const inventory::DeviceRecord& d) {
    // Nothing comes back when the exchange yields no summary; Snmp then opens its form with empty
    // fields and readOk false.
    return config::ReadSnmp(d, CategoryOf(d), prompt_, options_);
}

std::optional<SettingsSummary>
ConfigSettingsDevice::ReadSettingsSummary(const inventory::DeviceRecord& d) {
    return config::ReadSettingsSummary(d, CategoryOf(d), PortCount(d), prompt_, options_);
}

std::optional<config::PortRecord> ConfigSettingsDevice::ReadPort(const inventory::DeviceRecord& d,
                                                                 int port) {
    // Port numbers are 1-based, as every caller here passes them (1..portCount).
    return config::ReadPortSettings(d, port, CategoryOf(d), prompt_, options_);
}

bool ConfigSettingsDevice::WritePort(const inventory::DeviceRecord& d, int port,
                                     config::PortRecord record, std::string& why) {
    config::ApplyReport report;
    // ApplyPortSettings fills the report. The checks below read it from the earliest stage
    // (connection) to the latest (mismatched fields).
    config::ApplyPortSettings(d, port, &record, CategoryOf(d), prompt_, options_, &report);
    // Only the first failing stage sets why, so a refused password is reported even when no
    // complete answer came either.
    if (!report.connected) {
        why = "no connection";
    } else if (!report.accepted) {
        why = "password refused";
    } else if (!report.readComplete) {
        why = "no complete answer";
    } else if (!report.mismatches.empty()) {
        // why is cleared so that text left by the caller does not lead the list; the mismatches
        // are then joined with commas, e.g. fields X and Y give "X, Y".
        why.clear();
        for (const std::string& field : report.mismatches) {
            why += (why.empty() ? "" : ", ") + field;
        }
    } else {
        // Success needs a connection, an accepted password, a complete read and no mismatch; every
        // other branch leaves why set and returns false.
        return true;
    }
    return false;
}

bool ConfigSettingsDevice::WriteSettings(const inventory::DeviceRecord& d,
                                         const SettingsSummary& summary, bool withAddresses) {
    // withAddresses is false from the SNMP command and true from ApplySettings.
    return config::WriteSettings(d, summary, withAddresses, CategoryOf(d), prompt_, options_);
}

namespace {

// One device's outcome: a failure is told at once and remembered, and every outcome joins the
// report.
void Settle(SettingsOutcome outcome, res::UserPrompt& prompt, SettingsReport* report,
            bool& failed) {
    // failed only ever moves from false to true, so one failure anywhere in a walk suppresses the
    // closing done message.
    if (!outcome.ok) {
        failed = true;
        prompt.Message(outcome.message, res::Icon::Warning, res::Buttons::Ok);
    }
    // A null report means the caller keeps no record; a failure is still shown to the user.
    if (report != nullptr) {
        report->push_back(std::move(outcome));
    }
}

// The rows the walks take, in list order: logged in, another MAC than the focused device's.
std::vector<int> FurtherSlots(Fleet& fleet, int focused) {
    std::vector<int> out;
    // Rows sharing the focused device's MAC are left out. This drops the focused row itself, so a
    // walk never handles it twice, along with any other row for the same MAC.
    const platform::Mac mac = fleet.table().at(focused).macAddress;
    for (const int slot : SelectedSlots(fleet)) {
        const inventory::DeviceRecord& r = fleet.table().at(slot);
        if (r.loggedIn != 0 && r.macAddress != mac) {
            out.push_back(slot);
        }
    }
    return out;
}

void Remember(Fleet& fleet, res::UserPrompt& prompt, const char* section,
              const std::string& value) {
    // The value is set in the store every time, but saved only for a persistent fleet; a failed
    // save is reported through the prompt and does not stop the command.
    fleet.store().SetString(section, kFullPathValue, value);
    if (fleet.persistent()) {
        ReportSaveFailure(fleet.SaveStore(), prompt);
    }
}

std::string Octet4(int id, const inventory::DeviceRecord& d, const std::string& path) {
    // The record's IP address is split into four octets, which fill the text after the model name
    // and before the path.
    const auto o = platform::Octets(d.ipAddress);
    return res::Format(id, std::string(inventory::FieldText(d.modelName)).c_str(), o[0], o[1], o[2],
                       o[3], path.c_str());
}

} // namespace

// --- SNMP -------------------------------------------------------------------------------------

SnmpRuleVerdict SnmpOkRule(const SnmpFormState& state) {
    // A form whose read failed has no summary to write, so it is accepted unchecked; the run then
    // fails for every device.
    if (!state.readOk) {
        return {};
    }
    constexpr std::size_t kMax = config::snmp::kMaxTextLength;
    // The checks run in field order and stop at the first text that is too long. With both name
    // and contact too long, only the name is reported and field 0 takes focus. A text of exactly
    // kMax characters passes.
    if (state.name.size() > kMax) {
        return {res::kSnmpNameTooLong, SnmpFormState::kNameField};
    }
    if (state.location.size() > kMax) {
        return {res::kSnmpLocationTooLong, SnmpFormState::kLocationField};
    }
    if (state.contact.size() > kMax) {
        return {res::kSnmpContactTooLong, SnmpFormState::kContactField};
    }
    return {};
}

bool SnmpEnabled(Fleet& fleet, const inventory::RowSelection& selection,
                 const config::ModelTable& models) {
    // A negative focused index means no row has focus.
    if (selection.focused < 0) {
        return false;
    }
    const inventory::DeviceRecord* record = fleet.presenter().RecordAt(selection.focused);
    // A missing record or one not logged in disables the command, and so does a ZETA category
    // below.
    if (record == nullptr || record->loggedIn == 0) {
        return false;
    }
    return !config::IsZeta(config::CategoryOf(*record, models));
}

CommandResult Snmp(Fleet& fleet, res::UserPrompt& prompt, Form<SnmpFormState>& form,
                   SettingsDevice& device, SettingsReport* report) {
    // Without a focused slot, nothing is locked or read.
    const auto focused = FocusedSlot(fleet);
    if (!focused) {
        return Completion::NotAvailable;
    }
    // Both guards live until return, covering the read, the form and every write.
    inventory::CommandBracket bracket(fleet.engine());
    inventory::TickPause ticks(fleet.engine());
    // The record is copied, so the row used for the read and the intro stays fixed while the form
    // runs.
    const inventory::DeviceRecord copy = fleet.table().at(*focused);

    SnmpFormState start;
    start.intro = DeviceMessage(res::kSnmpIntro, copy);
    // Apply to all is offered only when more than one row is selected. The walk checks this flag
    // again, so applyToAll alone never widens the run.
    start.applyToAllEnabled = fleet.selection().selected.size() > 1;
    const std::optional<SettingsSummary> read = device.ReadSnmp(copy);
    if (read) {
        start.readOk = true;
        start.name = platform::FieldText(read->snmpName);
        start.location = platform::FieldText(read->snmpLocation);
        start.contact = platform::FieldText(read->snmpContact);
    }
    std::optional<SnmpFormState> chosen;
    // The callback runs on each press of OK. A refusal shows the text and returns focus to the
    // offending field; only an accepted state is kept in chosen.
    const bool ok = form.Run(start, [&](const SnmpFormState& state) {
        const SnmpRuleVerdict verdict = SnmpOkRule(state);
        if (!verdict.Accepted()) {
            prompt.Message(res::Text(verdict.textId), res::Icon::Warning, res::Buttons::Ok);
            return OkVerdict::Refuse(verdict.focusField);
        }
        chosen = state;
        return OkVerdict::Accept();
    });
    // Cancel, or a form closed without an accepted OK, ends the command before any write.
    if (!ok || !chosen) {
        return Completion::Cancelled;
    }
    // Without a read there is no summary: every device of the run fails.
    std::optional<SettingsSummary> summary;
    if (chosen->readOk) {
        summary = SettingsSummary{};
        platform::SetFieldText(summary->snmpName, chosen->name);
        platform::SetFieldText(summary->snmpLocation, chosen->location);
        platform::SetFieldText(summary->snmpContact, chosen->contact);
    }
    // By default only the focused device is written; with apply to all, the whole SelectedSlots
    // list replaces it, in its order.
    std::vector<int> slots{*focused};
    if (chosen->applyToAll && chosen->applyToAllEnabled) {
        slots = SelectedSlots(fleet);
    }
    bool failed = false;
    for (const int slot : slots) {
        const inventory::DeviceRecord target = fleet.table().at(slot);
        if (target.loggedIn == 0) {
            continue; // not logged in: skipped without a word
        }
        SettingsOutcome outcome;
        outcome.device = target;
        // With no summary the write is not attempted, and the device counts as failed.
        outcome.ok = summary && device.WriteSettings(target, *summary, false);
        if (!outcome.ok) {
            outcome.message = DeviceMessage(res::kSnmpWriteFailed, target);
        }
        Settle(std::move(outcome), prompt, report, failed);
    }
    if (!failed) {
        prompt.Message(res::Text(res::kSnmpWriteDone), res::Icon::Information, res::Buttons::Ok);
    }
    return Completion::Done;
}

// --- Export -----------------------------------------------------------------------------------

OkVerdict ExportOkRule(const ExportFormState& state, res::UserPrompt& prompt) {
    // The error_code overload keeps a missing or unreadable path from throwing. On any error the
    // status is not known, exists gives false, and the path is taken as a new file.
    std::error_code error;
    const std::filesystem::path path(state.path);
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) {
        return OkVerdict::Accept();
    }
    // Declining the replace question keeps the form open with the path field focused.
    if (prompt.Message(res::Format(res::kFileExistsReplace, state.path.c_str()), res::Icon::Warning,
                       res::Buttons::YesNo) != res::Answer::Yes) {
        return OkVerdict::Refuse(ExportFormState::kPathField);
    }
    // By its permission bits: root may write anything, but a file marked read-only stays as it is.
    using std::filesystem::perms;
    // Only the three write bits are tested, not who runs the program. A file is refused only when
    // owner, group and others all lack write permission.
    if ((status.permissions() & (perms::owner_write | perms::group_write | perms::others_write)) ==
        perms::none) {
        prompt.Message(res::Text(res::kFileReadOnly), res::Icon::Warning, res::Buttons::Ok);
        return OkVerdict::Refuse(ExportFormState::kPathField);
    }
    return OkVerdict::Accept();
}

namespace {

std::filesystem::path ExportFolder(Fleet& fleet, const ExportPlaces& places) {
    // A folder remembered from an earlier export comes first. Without one, the given settings
    // folder is created if needed (errors go into error_code and are not acted on) and used.
    // Otherwise a writable Settings folder is found starting from the executable's directory.
    const std::string remembered = fleet.store().GetString(kExportSection, kFullPathValue, "");
    if (!remembered.empty()) {
        return remembered;
    }
    if (!places.settingsFolder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(places.settingsFolder, error);
        return places.settingsFolder;
    }
    return platform::WritableDataFolder(platform::ExecutableDirectory(), "Settings");
}

// Reads the summary and, when one came and the count is positive, every port.
void ReadForExport(const inventory::DeviceRecord& record, SettingsDevice& device,
                   std::optional<SettingsSummary>& summary, settingsfile::PortList& ports) {
    // Ports are listed from 1 in order, so ports[0] is port 1. A failed port read stays as an
    // empty entry instead of ending the loop, keeping positions aligned. The list stays empty when
    // there is no summary.
    summary = device.ReadSettingsSummary(record);
    ports.clear();
    if (summary) {
        for (int port = 1; port <= summary->portCount; ++port) {
            ports.push_back(device.ReadPort(record, port));
        }
    }
}

ExportFormState ExportFormFor(Fleet& fleet, const inventory::DeviceRecord& record,
                              SettingsDevice& device, const ExportPlaces& places) {
    ExportFormState state;
    const std::string model(inventory::FieldText(record.modelName));
    state.title = res::Format(res::kExportTitle, model.c_str());
    state.model = model;
    state.category = device.CategoryOf(record);
    state.zeta = config::IsZeta(state.category);
    state.saveAllEnabled = fleet.selection().selected.size() > 1;
    ReadForExport(record, device, state.summary, state.ports);
    // The default path joins the export folder with a file name built from the model and the MAC.
    state.path =
        (ExportFolder(fleet, places) / settingsfile::ExportFileName(model, record.macAddress))
            .string();
    // refresh holds a reference to device and a copy of the record, so device must outlive the
    // returned state.
    state.refresh = [&device, record](int port) { return device.ReadPort(record, port); };
    return state;
}

bool WriteExport(const inventory::DeviceRecord& record, SettingsDevice& device,
                 const std::optional<SettingsSummary>& summary, const settingsfile::PortList& ports,
                 const std::filesystem::path& path) {
    // With no summary the export fails without touching the file.
    return summary && settingsfile::WriteSettingsFile(path, *summary, ports,
                                                      device.CategoryOf(record), device.Models());
}

} // namespace

// This does the same reads as the form path but with no form or prompt; the walk's automatic-name
// branch uses it.
bool ExportDevice(const inventory::DeviceRecord& record, SettingsDevice& device,
                  const std::filesystem::path& path) {
    std::optional<SettingsSummary> summary;
    settingsfile::PortList ports;
    ReadForExport(record, device, summary, ports);
    return WriteExport(record, device, summary, ports, path);
}

CommandResult Export(Fleet& fleet, res::UserPrompt& prompt, Form<ExportFormState>& form,
                     SettingsDevice& device, const ExportPlaces& places, SettingsReport* report) {
    const auto focused = FocusedSlot(fleet);
    // A focused slot whose focused row is negative is also unavailable.
    if (!focused || FocusedRow(fleet) < 0) {
        return Completion::NotAvailable;
    }
    inventory::CommandBracket bracket(fleet.engine());
    inventory::TickPause ticks(fleet.engine());

    // failed is shared by every viaForm call and by the automatic branch.
    bool failed = false;
    // Shows the form for a device and writes its file; false on Cancel.
    std::optional<ExportFormState> last;
    // Each form starts from a fresh read of its own device but carries over the walk choices (save
    // all, popup, automatic names) from the last accepted form.
    const auto viaForm = [&](const inventory::DeviceRecord& record) {
        ExportFormState start = ExportFormFor(fleet, record, device, places);
        if (last) {
            start.saveAll = last->saveAll;
            start.popup = last->popup;
            start.autoNames = last->autoNames;
        }
        std::optional<ExportFormState> chosen;
        const bool ok = form.Run(start, [&](const ExportFormState& state) {
            const OkVerdict verdict = ExportOkRule(state, prompt);
            if (verdict.accepted) {
                chosen = state;
                // The folder is the part before the last slash. A path without one is remembered
                // as an empty folder, which ExportFolder treats as none remembered.
                const auto slash = state.path.find_last_of('/');
                // The folder is remembered on acceptance, before the file is written, so it is
                // kept even when the write then fails.
                Remember(fleet, prompt, kExportSection,
                         slash == std::string::npos ? std::string() : state.path.substr(0, slash));
            }
            return verdict;
        });
        if (!ok || !chosen) {
            return false;
        }
        // last changes only on acceptance, so a cancelled later form leaves the earlier choices in
        // place.
        last = chosen;
        SettingsOutcome outcome;
        outcome.device = record;
        outcome.file = chosen->path;
        // The file is written from what the form holds, including ports refreshed in it, not from
        // a new read.
        outcome.ok = WriteExport(record, device, chosen->summary, chosen->ports, chosen->path);
        if (!outcome.ok) {
            outcome.message = Octet4(res::kExportFailed, record, chosen->path);
        }
        Settle(std::move(outcome), prompt, report, failed);
        return true;
    };

    // Cancel at the first form ends the command with no file written and no done message.
    if (!viaForm(fleet.table().at(*focused))) {
        return Completion::Cancelled;
    }
    // The walk runs only when save all was both chosen and offered.
    if (last->saveAll && last->saveAllEnabled) {
        for (const int slot : FurtherSlots(fleet, *focused)) {
            const inventory::DeviceRecord record = fleet.table().at(slot);
            // In popup mode each further device gets its own form; cancelling it, or unticking
            // save all there, stops the walk.
            if (last->popup) {
                if (!viaForm(record)) {
                    break;
                }
                if (!last->saveAll) {
                    break;
                }
                continue;
            }
            // Without popup, the walk goes on only with automatic names. Otherwise it stops at the
            // first further device, and no further device is exported or reported.
            if (!last->autoNames) {
                break;
            }
            // Automatic files go to the folder of the last chosen path, under a name
            // AutomaticFileName builds from the model alone.
            const std::filesystem::path folder = std::filesystem::path(last->path).parent_path();
            const std::filesystem::path path =
                settingsfile::AutomaticFileName(folder, inventory::FieldText(record.modelName));
            SettingsOutcome outcome;
            outcome.device = record;
            outcome.file = path;
            // ExportDevice reads the device anew, so these files reflect each device as it is now.
            outcome.ok = ExportDevice(record, device, path);
            if (!outcome.ok) {
                outcome.message = Octet4(res::kExportFailed, record, path.string());
            }
            Settle(std::move(outcome), prompt, report, failed);
        }
    }
    if (!failed) {
        prompt.Message(res::Text(res::kExportDone), res::Icon::Information, res::Buttons::Ok);
    }
    return Completion::Done;
}

// --- Import -----------------------------------------------------------------------------------

OkVerdict ImportOkRule(const ImportFormState& state, res::UserPrompt& prompt) {
    // Without data the form still closes; ApplySettings then stops at its file step.
    if (!state.data) {
        return OkVerdict::Accept();
    }
    // The comparison is exact, so a file whose model text differs only in letter case is refused.
    if (platform::FieldText(state.data->summary.modelName) != state.targetModel) {
        prompt.Message(res::Text(res::kImportModelMismatch), res::Icon::Warning, res::Buttons::Ok);
        return OkVerdict::Refuse(ImportFormState::kPathField);
    }
    return OkVerdict::Accept();
}

void LoadImportFile(ImportFormState& state, const config::ModelTable& models) {
    // data and loadError are cleared first, so each load replaces the last one's results, and an
    // empty path leaves both empty with no message.
    state.data.reset();
    state.loadError.clear();
    if (state.path.empty()) {
        return;
    }
    auto read = settingsfile::ReadSettingsFile(state.path, state.category, models);
    if (!read) {
        // On failure, the path and the reader's detail go into loadError, and data stays empty.
        state.loadError = res::Format(res::kImportFileUnreadable, state.path.c_str(),
                                      read.failure().detail.c_str());
        return;
    }
    state.data = std::move(*read);
}

ImportPreview PreviewImport(const inventory::DeviceRecord& record, SettingsDevice& device,
                            const SettingsFileData& data) {
    // A failed read, of the summary or of any port, yields no preview at all rather than a partial
    // one.
    auto summary = device.ReadSettingsSummary(record);
    if (!summary) {
        return std::nullopt;
    }
    // The device's side covers the ports the file would write.
    summary->portCount = data.summary.portCount;
    settingsfile::PortList devicePorts;
    settingsfile::PortList filePorts;
    for (int port = 1; port <= data.summary.portCount; ++port) {
        auto read = device.ReadPort(record, port);
        if (!read) {
            return std::nullopt;
        }
        devicePorts.push_back(std::move(read));
        // Both lists line up port by port, index 0 being port 1, so DiffSettings compares each
        // file port with the same device port.
        filePorts.push_back(data.ports[static_cast<std::size_t>(port - 1)]);
    }
    return settingsfile::DiffSettings(data.summary, filePorts, *summary, devicePorts,
                                      device.CategoryOf(record), device.Models());
}

bool ApplySettings(const inventory::DeviceRecord& record,
                   const std::optional<SettingsFileData>& data, SettingsDevice& device,
                   res::UserPrompt& prompt, const std::function<void()>& restart,
                   SettingsOutcome& outcome) {
    outcome.device = record;
    outcome.written.clear();
    // stop records where the run ended and what had already reached the device. E.g. a failure at
    // port 3 lists "COM1, COM2"; with nothing written, the kImportWrittenNothing text is used, and
    // a non-empty detail is appended as not echoed.
    const auto stop = [&](std::string step, std::string detail = {}) {
        const std::string written =
            outcome.written.empty() ? std::string(res::Text(res::kImportWrittenNothing)) : [&] {
                std::string text;
                for (const auto& w : outcome.written) {
                    text += (text.empty() ? "" : ", ") + w;
                }
                return text;
            }();
        outcome.message = DeviceMessage(res::kImportFailed, record) + "\n" +
                          res::Format(res::kImportStoppedAt, step.c_str(), written.c_str());
        if (!detail.empty()) {
            outcome.message += res::Format(res::kImportNotEchoed, detail.c_str());
        }
        outcome.ok = false;
        return false;
    };
    // A missing file, or one with fewer port records than its port count, stops before anything is
    // written.
    if (!data || data->ports.size() < data->summary.portCount) {
        return stop(std::string(res::Text(res::kImportStepFile)));
    }
    // An A or a B among the record's port status marks means the user must answer Yes; any other
    // answer stops before any write.
    const std::string_view marks = inventory::FieldText(record.portStatus);
    if (marks.find_first_of("AB") != std::string_view::npos &&
        prompt.Message(res::Text(res::kImportConnectionUp), res::Icon::Question,
                       res::Buttons::YesNo) != res::Answer::Yes) {
        return stop(std::string(res::Text(res::kImportStepConfirm)));
    }
    // Ports are written in order from 1, and the first refusal stops the run, leaving later ports
    // and the addresses untouched. WritePort's why goes into the message.
    for (int port = 1; port <= data->summary.portCount; ++port) {
        std::string why;
        if (!device.WritePort(record, port, data->ports[static_cast<std::size_t>(port - 1)], why)) {
            return stop(res::Format(res::kImportStepPort, port), why);
        }
        outcome.written.push_back("COM" + std::to_string(port));
    }
    // The SNMP texts and addresses come last, only after every port succeeded.
    if (!device.WriteSettings(record, data->summary, true)) {
        return stop(std::string(res::Text(res::kImportStepAddresses)));
    }
    outcome.written.push_back("SNMP, IP");
    // Only a QS7116 is restarted, and only when a restart callback was given; the restart does not
    // change the result.
    if (inventory::FieldText(record.modelName) == "QS7116" && restart) {
        restart();
    }
    // message is cleared, so a success carries no text.
    outcome.ok = true;
    outcome.message.clear();
    return true;
}

namespace {

ImportFormState ImportFormFor(Fleet& fleet, const inventory::DeviceRecord& record,
                              SettingsDevice& device, const std::string& path) {
    ImportFormState state;
    const std::string model(inventory::FieldText(record.modelName));
    state.title = res::Format(res::kImportTitle, model.c_str());
    state.targetModel = model;
    state.category = device.CategoryOf(record);
    state.zeta = config::IsZeta(state.category);
    state.applyToAllEnabled = fleet.selection().selected.size() > 1;
    state.path = path;
    const config::ModelTable& models = device.Models();
    // load captures the model table by reference; preview captures the device by reference and the
    // record by copy.
    state.load = [&models](ImportFormState& s) { LoadImportFile(s, models); };
    state.preview = [&device, record](const SettingsFileData& data) {
        return PreviewImport(record, device, data);
    };
    // The path is loaded at once, so the form opens with its data or load error already set.
    state.load(state);
    return state;
}

} // namespace

CommandResult Import(Fleet& fleet, res::UserPrompt& prompt, Form<ImportFormState>& form,
                     SettingsDevice& device, SettingsReport* report) {
    const auto focused = FocusedSlot(fleet);
    if (!focused || FocusedRow(fleet) < 0) {
        return Completion::NotAvailable;
    }
    inventory::CommandBracket bracket(fleet.engine());
    inventory::TickPause ticks(fleet.engine());

    bool failed = false;
    std::optional<ImportFormState> last;
    const auto showForm = [&](const inventory::DeviceRecord& record) {
        ImportFormState start = ImportFormFor(
            fleet, record, device, fleet.store().GetString(kImportSection, kFullPathValue, ""));
        if (last) {
            start.applyToAll = last->applyToAll;
            start.popup = last->popup;
        }
        std::optional<ImportFormState> chosen;
        const bool ok = form.Run(start, [&](const ImportFormState& state) {
            const OkVerdict verdict = ImportOkRule(state, prompt);
            if (verdict.accepted) {
                chosen = state;
                // Only a path whose file loaded is remembered.
                if (state.data) {
                    Remember(fleet, prompt, kImportSection, state.path);
                }
            }
            return verdict;
        });
        if (ok && chosen) {
            last = chosen;
        }
        return ok && chosen.has_value();
    };
    // apply always writes last's data, so without popup every further device receives the file
    // from the last accepted form.
    const auto apply = [&](int slot) {
        const inventory::DeviceRecord record = fleet.table().at(slot);
        SettingsOutcome outcome;
        // The reset is sent for this slot with a default ScriptedForm in place of a login form.
        const auto restart = [&] {
            ScriptedForm<LoginFormState> noLogin;
            SendReset(fleet, slot, record, prompt, noLogin);
        };
        // ApplySettings also sets outcome.ok; this assignment stores the same value again.
        outcome.ok = ApplySettings(record, last->data, device, prompt, restart, outcome);
        Settle(std::move(outcome), prompt, report, failed);
    };

    if (!showForm(fleet.table().at(*focused))) {
        return Completion::Cancelled;
    }
    // The focused device is written as soon as its form is accepted, before any further device is
    // looked at.
    apply(*focused);
    if (last->applyToAll && last->applyToAllEnabled) {
        // A further device must carry the file's model name exactly. Without data the model is
        // empty, so only rows whose model name is empty pass.
        const std::string model =
            last->data ? std::string(platform::FieldText(last->data->summary.modelName))
                       : std::string();
        for (const int slot : FurtherSlots(fleet, *focused)) {
            const inventory::DeviceRecord& record = fleet.table().at(slot);
            if (inventory::FieldText(record.modelName) != model) {
                continue;
            }
            // In popup mode each matching device gets its own form and then the file chosen there.
            // Cancelling, or unticking apply to all, ends the walk.
            if (last->popup) {
                if (!showForm(record)) {
                    break;
                }
                apply(slot);
                if (!last->applyToAll) {
                    break;
                }
                continue;
            }
            // Otherwise the last accepted file goes to each matching device with no form;
            // ApplySettings may still ask its own confirmation.
            apply(slot);
        }
    }
    if (!failed) {
        prompt.Message(res::Text(res::kImportDone), res::Icon::Information, res::Buttons::Ok);
    }
    return Completion::Done;
}

} // namespace commands
