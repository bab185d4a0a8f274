#pragma once
// SNMP (32797), Export Setting (32781) and Import Setting (32780): the SNMP texts of one or all
// selected devices, a device's settings written to a settings file, and a settings file written
// into one device or all selected devices of its model; and the preview of what an import would
// change.

#include "commands/Command.h"
#include "commands/Fleet.h"
#include "commands/Form.h"
#include "config/ModelTable.h"
#include "config/PortExchange.h"
#include "config/PortRecord.h"
#include "resources/UserPrompt.h"
#include "settingsfile/SettingsDiff.h"
#include "settingsfile/SettingsFile.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace commands {

// How the commands read and write a device's settings. The system's goes over the configuration
// connection; tests script a device.
class SettingsDevice {
public:
    virtual ~SettingsDevice() = default;
    virtual const config::ModelTable& Models() const = 0;
    virtual config::Category CategoryOf(const inventory::DeviceRecord& device) const = 0;
    // The model's port count (the model table's "Ports"), 0..16.
    virtual int PortCount(const inventory::DeviceRecord& device) const = 0;
    virtual std::optional<settingsfile::SettingsSummary>
    ReadSnmp(const inventory::DeviceRecord& device) = 0;
    virtual std::optional<settingsfile::SettingsSummary>
    ReadSettingsSummary(const inventory::DeviceRecord& device) = 0;
    virtual std::optional<config::PortRecord> ReadPort(const inventory::DeviceRecord& device,
                                                       int port) = 0;
    // Writes one port; false when the device did not take every setting (`why` names them).
    virtual bool WritePort(const inventory::DeviceRecord& device, int port,
                           config::PortRecord record, std::string& why) = 0;
    virtual bool WriteSettings(const inventory::DeviceRecord& device,
                               const settingsfile::SettingsSummary& summary,
                               bool withAddresses) = 0;
};

// The system's: the configuration connection of each device, with the model table given.
class ConfigSettingsDevice final : public SettingsDevice {
public:
    ConfigSettingsDevice(res::UserPrompt& prompt, const config::ModelTable& models,
                         config::ExchangeOptions options = {})
        : prompt_(prompt), models_(models), options_(std::move(options)) {}

    const config::ModelTable& Models() const override { return models_; }
    config::Category CategoryOf(const inventory::DeviceRecord& device) const override;
    int PortCount(const inventory::DeviceRecord& device) const override;
    std::optional<settingsfile::SettingsSummary>
    ReadSnmp(const inventory::DeviceRecord& device) override;
    std::optional<settingsfile::SettingsSummary>
    ReadSettingsSummary(const inventory::DeviceRecord& device) override;
    std::optional<config::PortRecord> ReadPort(const inventory::DeviceRecord& device,
                                               int port) override;
    bool WritePort(const inventory::DeviceRecord& device, int port, config::PortRecord record,
                   std::string& why) override;
    bool WriteSettings(const inventory::DeviceRecord& device,
                       const settingsfile::SettingsSummary& summary, bool withAddresses) override;

private:
    res::UserPrompt& prompt_;
    const config::ModelTable& models_;
    config::ExchangeOptions options_;
};

// What became of one device of a walk, in order.
struct SettingsOutcome {
    inventory::DeviceRecord device;
    bool ok = false;
    std::string message;              // the failure shown for it; empty on success
    std::filesystem::path file;       // export: the file written
    std::vector<std::string> written; // import: what reached the device, in order
};
using SettingsReport = std::vector<SettingsOutcome>;

// --- SNMP -------------------------------------------------------------------------------------

struct SnmpFormState {
    std::string intro;
    bool readOk = false; // the device answered the read (else the fields start empty)
    std::string name;
    std::string location;
    std::string contact;
    bool applyToAll = false;
    bool applyToAllEnabled = false; // more than one row is selected
    static constexpr int kNameField = 0;
    static constexpr int kLocationField = 1;
    static constexpr int kContactField = 2;
};

// The OK rule's verdict: the text to show (0 when accepted) and the field to select.
struct SnmpRuleVerdict {
    int textId = 0;
    int focusField = -1;
    bool Accepted() const { return textId == 0; }
};
// Texts of at most 16 characters, checked name, location, contact. A form whose read failed is
// not checked.
SnmpRuleVerdict SnmpOkRule(const SnmpFormState& state);

// Offered when a device is focused, it is logged in and its category is not a ZETA one.
bool SnmpEnabled(Fleet& fleet, const inventory::RowSelection& selection,
                 const config::ModelTable& models);

CommandResult Snmp(Fleet& fleet, res::UserPrompt& prompt, Form<SnmpFormState>& form,
                   SettingsDevice& device, SettingsReport* report = nullptr);

// --- Export -----------------------------------------------------------------------------------

struct ExportFormState {
    std::string title;
    std::string model;
    bool zeta = false;
    config::Category category = config::Category::Normal;
    std::optional<settingsfile::SettingsSummary> summary; // nothing: the device did not answer
    settingsfile::PortList ports;                         // port 1 first
    std::string path;
    bool saveAll = false;
    bool saveAllEnabled = false; // more than one row is selected
    bool popup = false;          // show the form again for each further device
    bool autoNames = false;      // name the further files automatically
    // Reads one port of the device again ("Refresh").
    std::function<std::optional<config::PortRecord>(int port)> refresh;
    static constexpr int kPathField = 0;
};

// The OK rule: an existing file is replaced only when the user says so, a read-only one never.
OkVerdict ExportOkRule(const ExportFormState& state, res::UserPrompt& prompt);

// The folder exports go to when none is remembered; empty: "Settings" beside the program (or in
// the user's data folder when that is not writable).
struct ExportPlaces {
    std::filesystem::path settingsFolder;
};

CommandResult Export(Fleet& fleet, res::UserPrompt& prompt, Form<ExportFormState>& form,
                     SettingsDevice& device, const ExportPlaces& places = {},
                     SettingsReport* report = nullptr);

// Reads a device's summary and ports 1..`portCount` and writes them to `path`: the export of one
// device without a form (the automatic names of the walk, portelle-cli export).
bool ExportDevice(const inventory::DeviceRecord& record, SettingsDevice& device,
                  const std::filesystem::path& path);

// --- Import -----------------------------------------------------------------------------------

// The preview of an import: the differences, or nothing when the device could not be read.
using ImportPreview = std::optional<std::vector<settingsfile::SettingDifference>>;

struct ImportFormState {
    std::string title;
    std::string targetModel;
    bool zeta = false;
    config::Category category = config::Category::Normal;
    std::string path;
    std::optional<settingsfile::SettingsFileData> data; // nothing: no file could be read
    std::string loadError;                              // why, when a path was given
    bool applyToAll = false;
    bool applyToAllEnabled = false;
    bool popup = false;
    // Reads the file named by `path` into `data` (the form calls it on every change of the path).
    std::function<void(ImportFormState&)> load;
    // Reads the device and compares it with `data`.
    std::function<ImportPreview(const settingsfile::SettingsFileData&)> preview;
    static constexpr int kPathField = 0;
};

// The OK rule: without a file the form closes (the apply then fails); a file of another model
// (compared exactly, letter case included) is refused with the message.
OkVerdict ImportOkRule(const ImportFormState& state, res::UserPrompt& prompt);

// Reads `path` for a device of `category`: the data, or the reason it cannot be used.
void LoadImportFile(ImportFormState& state, const config::ModelTable& models);

// What an import would change on `record`: its summary and ports 1..file's port count read and
// compared with the file, key by key.
ImportPreview PreviewImport(const inventory::DeviceRecord& record, SettingsDevice& device,
                            const settingsfile::SettingsFileData& data);

// Writes the settings into one device: every port in turn, then the SNMP texts and IP settings
// (echo-verified), then, for QS7116, the restart (`restart`). A device with a TCP connection up
// on a port asks first. `outcome` says what was written and where it stopped.
bool ApplySettings(const inventory::DeviceRecord& record,
                   const std::optional<settingsfile::SettingsFileData>& data,
                   SettingsDevice& device, res::UserPrompt& prompt,
                   const std::function<void()>& restart, SettingsOutcome& outcome);

CommandResult Import(Fleet& fleet, res::UserPrompt& prompt, Form<ImportFormState>& form,
                     SettingsDevice& device, SettingsReport* report = nullptr);

// Settings store places of the forms' remembered paths.
inline constexpr char kExportSection[] = "EXPORTDEVICESETTINGSDLG";
inline constexpr char kImportSection[] = "IMPORTDEVICESETTINGSDLG";
inline constexpr char kFullPathValue[] = "FULLPATH";

} // namespace commands
