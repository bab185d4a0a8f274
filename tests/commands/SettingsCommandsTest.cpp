/*
 * Tests the SNMP, export and import settings commands against an in-memory fake device keyed by
 * IPv4 address, which logs every port and settings write in call order. The fixture's Member
 * helper builds a device row and seeds the fake with a matching summary, the name "nameN", a baud
 * rate of 9600*N and a TCP server port of 4000+N, so any value found on a device traces back to
 * its source row. Scripted forms edit the state they are shown and keep a copy, so tests can check
 * both the form's starting contents and what reached the devices. ImportTest first exports device
 * 9 to a file, then imports that file into the loaded rows.
 */
#include "commands/SettingsCommands.h"

#include "DeviceCommandFixture.h"
#include "resources/StringTable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace {

using commands::Completion;
using commands::ScriptedForm;
using settingsfile::SettingsSummary;

// Devices by address: what they hold, what they answer and what was written to them.
class FakeDevice final : public commands::SettingsDevice {
public:
    // Per-address state of the fake; when answers is false, every read returns nullopt and
    // settings writes fail.
    struct Held {
        SettingsSummary summary;
        std::vector<config::PortRecord> ports;
        bool answers = true;
        // Ports are numbered from 1, so the default of 0 never matches and no port write fails.
        int failPort = 0;          // this port's write is not confirmed
        bool failSettings = false; // the SNMP/address echo differs
    };
    // Looked up with operator[], so an unknown address gets a default entry: it answers, has an
    // empty summary and holds no ports.
    std::map<platform::Ipv4, Held> held;
    std::vector<std::string> log; // "ip write COM1", "ip settings", ...

    const config::ModelTable& Models() const override { return models_; }
    config::Category CategoryOf(const inventory::DeviceRecord&) const override {
        return config::Category::QsNormal;
    }
    int PortCount(const inventory::DeviceRecord&) const override { return 1; }
    // Keeps only the three SNMP texts of the full summary and leaves every other field default; a
    // silent device gives nullopt.
    std::optional<SettingsSummary> ReadSnmp(const inventory::DeviceRecord& d) override {
        auto s = ReadSettingsSummary(d);
        if (!s) {
            return s;
        }
        SettingsSummary texts;
        texts.snmpName = s->snmpName;
        texts.snmpLocation = s->snmpLocation;
        texts.snmpContact = s->snmpContact;
        return texts;
    }
    std::optional<SettingsSummary> ReadSettingsSummary(const inventory::DeviceRecord& d) override {
        const Held& h = held[d.ipAddress];
        if (!h.answers) {
            return std::nullopt;
        }
        return h.summary;
    }
    std::optional<config::PortRecord> ReadPort(const inventory::DeviceRecord& d,
                                               int port) override {
        const Held& h = held[d.ipAddress];
        // Port numbers are 1-based: port 1 reads ports[0], and a port past the held count reads as
        // nothing.
        if (!h.answers || port > static_cast<int>(h.ports.size())) {
            return std::nullopt;
        }
        return h.ports[static_cast<std::size_t>(port - 1)];
    }
    bool WritePort(const inventory::DeviceRecord& d, int port, config::PortRecord record,
                   std::string& why) override {
        Held& h = held[d.ipAddress];
        // Logged before the failure check, so failed attempts also appear in the log.
        log.push_back(platform::FormatIpv4(d.ipAddress) + " write COM" + std::to_string(port));
        if (port == h.failPort) {
            // The reason names the field that was not confirmed; the import failure text quotes
            // it.
            why = "baudRate";
            return false;
        }
        // Grows the port list to fit the port written, e.g. writing COM3 to a device holding one
        // port leaves three entries.
        h.ports.resize(std::max<std::size_t>(h.ports.size(), static_cast<std::size_t>(port)));
        h.ports[static_cast<std::size_t>(port - 1)] = record;
        return true;
    }
    bool WriteSettings(const inventory::DeviceRecord& d, const SettingsSummary& s,
                       bool withAddresses) override {
        Held& h = held[d.ipAddress];
        // Logged before the failure check, so a refused write is still recorded with its address
        // flag.
        log.push_back(platform::FormatIpv4(d.ipAddress) +
                      (withAddresses ? " settings+addresses" : " settings"));
        if (h.failSettings || !h.answers) {
            return false;
        }
        // Only the SNMP texts, plus the address fields when withAddresses is set, are copied; the
        // model name and port count stay as held.
        h.summary.snmpName = s.snmpName;
        h.summary.snmpLocation = s.snmpLocation;
        h.summary.snmpContact = s.snmpContact;
        if (withAddresses) {
            h.summary.ipAddress = s.ipAddress;
            h.summary.netmask = s.netmask;
            h.summary.gateway = s.gateway;
        }
        return true;
    }

private:
    config::ModelTable models_;
};

class SettingsCommandsTest : public testsupport::DeviceCommandTest {
protected:
    // Seeds the fake so the device's own summary matches its row; e.g. n=4 gives name "name4",
    // baud 38400 and local port 4004.
    inventory::DeviceRecord Member(int n, bool loggedIn, const char* model = "QS7116") {
        inventory::DeviceRecord r = Device(n, model);
        r.loggedIn = loggedIn ? 1 : 0;
        FakeDevice::Held& h = device_.held[r.ipAddress];
        platform::SetFieldText(h.summary.modelName, model);
        h.summary.ipAddress = r.ipAddress;
        h.summary.netmask = r.netmask;
        h.summary.gateway = r.gateway;
        platform::SetFieldText(h.summary.snmpName, "name" + std::to_string(n));
        h.summary.portCount = 1;
        config::PortRecord p;
        p.baudRate = 9600 * static_cast<std::uint32_t>(n);
        p.linkMode = config::TcpServerMode{static_cast<std::uint16_t>(4000 + n), 0, 0, 1};
        h.ports = {p};
        return r;
    }
    // Builds the expected message from the address Device(n, model) computes, not from a loaded
    // row, so it also works for devices that are not loaded.
    std::string Message(int id, int n, const char* model = "QS7116") {
        const inventory::DeviceRecord r = Device(n, model);
        const auto o = platform::Octets(r.ipAddress);
        return res::Format(id, model, o[0], o[1], o[2], o[3]);
    }

    FakeDevice device_;
};

// --- SNMP ---

TEST_F(SettingsCommandsTest, SnmpRuleLimitsEachTextTo16InOrder) {
    // Sixteen characters pass, seventeen fail, and the checks run name, then location, then
    // contact: with location and contact both too long the location is reported, and a long name
    // then wins and takes the focus.
    commands::SnmpFormState s;
    s.readOk = true;
    s.name = std::string(16, 'n');
    EXPECT_TRUE(commands::SnmpOkRule(s).Accepted());
    s.contact = std::string(17, 'c');
    s.location = std::string(17, 'l');
    EXPECT_EQ(commands::SnmpOkRule(s).textId, res::kSnmpLocationTooLong);
    s.name += "n";
    const auto verdict = commands::SnmpOkRule(s);
    EXPECT_EQ(verdict.textId, res::kSnmpNameTooLong);
    EXPECT_EQ(verdict.focusField, commands::SnmpFormState::kNameField);
    s.readOk = false; // nothing was read: closes unchecked
    EXPECT_TRUE(commands::SnmpOkRule(s).Accepted());
}

TEST_F(SettingsCommandsTest, SnmpWritesEditedTextsToTheLoggedInSelectedDevices) {
    // Three rows are selected, but row 1 is not logged in, so only .1 and .3 are written, and
    // without addresses.
    Load({Member(1, true), Member(2, false), Member(3, true)}, {0, 1, 2});
    ScriptedForm<commands::SnmpFormState> form([](commands::SnmpFormState& s) {
        s.location = "roof";
        s.applyToAll = true;
    });
    commands::SettingsReport report;
    ASSERT_EQ(*commands::Snmp(*fleet_, prompt_, form, device_, &report), Completion::Done);
    ASSERT_EQ(form.shown.size(), 1u);
    // The form is shown once, filled from the focused row 0.
    EXPECT_EQ(form.shown[0].name, "name1");
    EXPECT_TRUE(form.shown[0].applyToAllEnabled);
    EXPECT_EQ(form.shown[0].intro, Message(res::kSnmpIntro, 1));
    EXPECT_EQ(device_.log,
              (std::vector<std::string>{"10.77.16.1 settings", "10.77.16.3 settings"}));
    // The focused device's texts go to every device.
    EXPECT_EQ(platform::FieldText(device_.held[Row(2).ipAddress].summary.snmpName), "name1");
    EXPECT_EQ(platform::FieldText(device_.held[Row(2).ipAddress].summary.snmpLocation), "roof");
    EXPECT_EQ(prompt_.Texts(),
              (std::vector<std::string>{std::string(res::Text(res::kSnmpWriteDone))}));
    // One report entry for each device written.
    EXPECT_EQ(report.size(), 2u);
}

TEST_F(SettingsCommandsTest, SnmpFailuresArePerDeviceAndNoSuccessMessage) {
    // Row 1 refuses the write, so the only text is its failure message and no done message
    // follows.
    Load({Member(1, true), Member(2, true)}, {0, 1});
    device_.held[Row(1).ipAddress].failSettings = true;
    ScriptedForm<commands::SnmpFormState> form(
        [](commands::SnmpFormState& s) { s.applyToAll = true; });
    commands::Snmp(*fleet_, prompt_, form, device_);
    EXPECT_EQ(prompt_.Texts(), (std::vector<std::string>{Message(res::kSnmpWriteFailed, 2)}));
}

TEST_F(SettingsCommandsTest, SnmpUnreadDeviceStartsEmptyAndFailsWithoutWriting) {
    // The device does not answer, so the form opens unread and empty, its 20-character name is not
    // rejected, and nothing is written.
    Load({Member(1, true)}, {0});
    device_.held[Row(0).ipAddress].answers = false;
    ScriptedForm<commands::SnmpFormState> form([](commands::SnmpFormState& s) {
        s.name = std::string(20, 'x'); // not checked: nothing was read
    });
    commands::Snmp(*fleet_, prompt_, form, device_);
    EXPECT_FALSE(form.shown[0].readOk);
    EXPECT_EQ(form.shown[0].name, "");
    EXPECT_TRUE(device_.log.empty());
    EXPECT_EQ(prompt_.Texts(), (std::vector<std::string>{Message(res::kSnmpWriteFailed, 1)}));
}

TEST_F(SettingsCommandsTest, SnmpOfferedOnlyForLoggedInNonZetaFocus) {
    // Parsed locally so the ZETA model has its own category for SnmpEnabled.
    config::ModelTable models;
    models.Parse("[HX31S-ZETA]\nCOMConfiguration=ZETA_Normal\n");
    Load({Member(1, true), Member(2, false), Member(3, true, "HX31S-ZETA")}, {0});
    const auto offered = [&](int row) {
        inventory::RowSelection s;
        s.focused = row;
        s.selected = {row};
        return commands::SnmpEnabled(*fleet_, s, models);
    };
    // Row 1 is not logged in, row 2 is a ZETA model, and -1 means no focus, so only row 0 is
    // offered.
    EXPECT_TRUE(offered(0));
    EXPECT_FALSE(offered(1));
    EXPECT_FALSE(offered(2));
    EXPECT_FALSE(offered(-1));
}

// --- Export ---

TEST_F(SettingsCommandsTest, ExportWithAutomaticNamesSkipsOthersAndCountsOn) {
    const std::filesystem::path folder = dir_ / "out";
    std::filesystem::create_directories(folder);
    // With QS7116.adm already present, the automatic names begin at QS7116_1.
    std::ofstream(folder / "QS7116.adm") << "[Information]\n";
    Load({Member(1, true), Member(2, true), Member(3, false), Member(4, true), Member(5, true)},
         {0, 1, 2, 3, 4});
    ScriptedForm<commands::ExportFormState> form([&](commands::ExportFormState& s) {
        s.path = (folder / "first.adm").string();
        s.saveAll = true;
        s.autoNames = true;
    });
    commands::SettingsReport report;
    // The settings folder from which the form's starting path is built.
    commands::ExportPlaces places{dir_ / "Settings"};
    ASSERT_EQ(*commands::Export(*fleet_, prompt_, form, device_, places, &report),
              Completion::Done);
    // The form started in the settings folder with the MAC name.
    EXPECT_EQ(form.shown[0].path, (dir_ / "Settings" / "QS7116_0060e9000001.adm").string());
    EXPECT_EQ(form.shown[0].title, "Export QS7116 Settings");
    std::vector<std::string> files;
    for (const auto& o : report) {
        files.push_back(o.file.filename().string());
        EXPECT_TRUE(o.ok);
    }
    EXPECT_EQ(files, (std::vector<std::string>{"first.adm", "QS7116_1.adm", "QS7116_2.adm",
                                               "QS7116_3.adm"}));
    EXPECT_EQ(prompt_.Texts(),
              (std::vector<std::string>{std::string(res::Text(res::kExportDone))}));
    // The folder is remembered; the file holds device 4's own settings.
    EXPECT_EQ(store_->GetString(commands::kExportSection, commands::kFullPathValue, ""),
              folder.string());
    // QS7116_2.adm is the fourth logged-in device, Member(4), so its baud rate is 9600*4 = 38400.
    auto read = settingsfile::ReadSettingsFile(folder / "QS7116_2.adm", config::Category::QsNormal,
                                               device_.Models());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->ports[0].baudRate, 9600u * 4);
}

TEST_F(SettingsCommandsTest, ExportExistingFileAsksAndReadOnlyIsNeverReplaced) {
    const std::filesystem::path file = dir_ / "kept.adm";
    std::ofstream(file) << "old";
    // Without owner write the file is read-only; the replace question is asked before the
    // read-only check.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read);
    commands::ExportFormState s;
    s.path = file.string();
    prompt_.answers = {res::Answer::No};
    // Declining to replace rejects the form without the read-only message.
    EXPECT_FALSE(commands::ExportOkRule(s, prompt_).accepted);
    prompt_.answers = {res::Answer::Yes};
    const auto verdict = commands::ExportOkRule(s, prompt_);
    // Agreeing to replace a read-only file still rejects, with focus on the path and the read-only
    // text.
    EXPECT_FALSE(verdict.accepted);
    EXPECT_EQ(verdict.focusField, commands::ExportFormState::kPathField);
    EXPECT_EQ(prompt_.Texts().back(), res::Text(res::kFileReadOnly));
    std::filesystem::permissions(file, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    prompt_.answers = {res::Answer::Yes};
    EXPECT_TRUE(commands::ExportOkRule(s, prompt_).accepted);
    // The first question shown quotes the full path.
    EXPECT_EQ(prompt_.Texts()[0], res::Format(res::kFileExistsReplace, file.c_str()));
}

TEST_F(SettingsCommandsTest, ExportOfASilentDeviceReportsTheFailure) {
    Load({Member(1, true)}, {0});
    // The device does not answer, so the failure text carries the model, the four octets and the
    // target path, and no file is created.
    device_.held[Row(0).ipAddress].answers = false;
    const std::string path = (dir_ / "x.adm").string();
    ScriptedForm<commands::ExportFormState> form(
        [&](commands::ExportFormState& s) { s.path = path; });
    commands::Export(*fleet_, prompt_, form, device_, {dir_});
    const auto o = platform::Octets(Row(0).ipAddress);
    EXPECT_EQ(prompt_.Texts(),
              (std::vector<std::string>{res::Format(res::kExportFailed, "QS7116", o[0], o[1], o[2],
                                                    o[3], path.c_str())}));
    EXPECT_FALSE(std::filesystem::exists(path));
}

// --- Import ---

class ImportTest : public SettingsCommandsTest {
protected:
    // A file exported from device 9 (not in the list).
    std::filesystem::path File(const char* model = "QS7116") {
        // Seeding device 9 adds a fake entry for it even though it is never loaded; its baud rate
        // is 9600*9 = 86400.
        const inventory::DeviceRecord source = Member(9, true, model);
        const auto path = dir_ / "in.adm";
        EXPECT_TRUE(commands::ExportDevice(source, device_, path));
        return path;
    }
    ScriptedForm<commands::ImportFormState> FormFor(const std::filesystem::path& file,
                                                    bool all = true) {
        return ScriptedForm<commands::ImportFormState>([file, all](commands::ImportFormState& s) {
            s.path = file.string();
            // Loads the file before applyToAll is chosen, as a user would pick the file first.
            s.load(s);
            s.applyToAll = all;
        });
    }
};

TEST_F(ImportTest, AppliesToTheDevicesOfTheSameModelPortsFirst) {
    const auto file = File();
    // Row 1 has another model and row 3 is not logged in, so only .1 and .3 are written, each
    // getting its port writes before its settings and addresses.
    Load({Member(1, true), Member(2, true, "QS7216"), Member(3, true), Member(4, false)},
         {0, 1, 2, 3});
    auto form = FormFor(file);
    commands::SettingsReport report;
    ASSERT_EQ(*commands::Import(*fleet_, prompt_, form, device_, &report), Completion::Done);
    EXPECT_EQ(device_.log,
              (std::vector<std::string>{"10.77.16.1 write COM1", "10.77.16.1 settings+addresses",
                                        "10.77.16.3 write COM1", "10.77.16.3 settings+addresses"}));
    EXPECT_EQ(device_.held[Row(2).ipAddress].ports[0].baudRate, 9600u * 9);
    // The file's addresses are written too, so device 3 now holds device 9's address.
    EXPECT_EQ(device_.held[Row(2).ipAddress].summary.ipAddress, Device(9).ipAddress);
    EXPECT_EQ(prompt_.Texts(),
              (std::vector<std::string>{std::string(res::Text(res::kImportDone))}));
    EXPECT_EQ(store_->GetString(commands::kImportSection, commands::kFullPathValue, ""),
              file.string());
    EXPECT_EQ(form.shown[0].title, "Import a file to QS7116");
}

TEST_F(ImportTest, ModelDifferingInLetterCaseIsRefused) {
    // The file's model differs only in letter case; the import is cancelled before any write.
    const auto file = File("qs7116");
    Load({Member(1, true)}, {0});
    auto form = FormFor(file);
    EXPECT_EQ(*commands::Import(*fleet_, prompt_, form, device_), Completion::Cancelled);
    EXPECT_EQ(prompt_.Texts(),
              (std::vector<std::string>{std::string(res::Text(res::kImportModelMismatch))}));
    EXPECT_TRUE(device_.log.empty());
}

TEST_F(ImportTest, FailureSaysWhereItStoppedAndWhatWasWritten) {
    const auto file = File();
    Load({Member(1, true), Member(2, true)}, {0, 1});
    // Row 0 writes its port, then refuses the settings, so its message names the address step and
    // COM1 as written; row 1 fails at COM1 with nothing written and quotes the fake's reason.
    device_.held[Row(0).ipAddress].failSettings = true;
    device_.held[Row(1).ipAddress].failPort = 1;
    auto form = FormFor(file);
    commands::SettingsReport report;
    commands::Import(*fleet_, prompt_, form, device_, &report);
    ASSERT_EQ(prompt_.Texts().size(), 2u); // no success message
    EXPECT_EQ(prompt_.Texts()[0],
              Message(res::kImportFailed, 1) + "\n" +
                  res::Format(res::kImportStoppedAt, res::Text(res::kImportStepAddresses).data(),
                              "COM1"));
    EXPECT_EQ(prompt_.Texts()[1], Message(res::kImportFailed, 2) + "\n" +
                                      res::Format(res::kImportStoppedAt, "writing COM1",
                                                  res::Text(res::kImportWrittenNothing).data()) +
                                      res::Format(res::kImportNotEchoed, "baudRate"));
    // The report keeps what was written before the failure.
    EXPECT_EQ(report[0].written, (std::vector<std::string>{"COM1"}));
}

TEST_F(ImportTest, OpenConnectionQuestionAndUnreadableFile) {
    const auto file = File();
    inventory::DeviceRecord busy = Member(1, true);
    // A port status of "A" makes the import ask about an open connection; answering No writes
    // nothing.
    platform::SetFieldText(busy.portStatus, "A");
    Load({busy}, {0});
    prompt_.answers = {res::Answer::No};
    auto form = FormFor(file, false);
    commands::Import(*fleet_, prompt_, form, device_);
    EXPECT_EQ(prompt_.Texts()[0], res::Text(res::kImportConnectionUp));
    EXPECT_TRUE(device_.log.empty());
    EXPECT_EQ(prompt_.Texts().size(), 2u);

    // A file with 17 ports reads as nothing: the form closes and the apply fails.
    std::ofstream(dir_ / "bad.adm") << "[Information]\nModel=QS7116\nPorts=17\n";
    // Clears the prompts recorded so far so the second case counts from zero.
    prompt_.shown.clear();
    auto bad = FormFor(dir_ / "bad.adm", false);
    commands::Import(*fleet_, prompt_, bad, device_);
    // The form is still shown for the unreadable file; the apply then reports a single failure
    // whose text begins with device 1's failure message.
    EXPECT_FALSE(bad.shown.empty());
    ASSERT_EQ(prompt_.Texts().size(), 1u);
    EXPECT_EQ(prompt_.Texts()[0].rfind(Message(res::kImportFailed, 1), 0), 0u);
}

TEST_F(ImportTest, PreviewListsWhatWouldChangeAndNothingAfterTheImport) {
    const auto file = File();
    Load({Member(1, true)}, {0});
    commands::ImportFormState state;
    state.category = config::Category::QsNormal;
    state.path = file.string();
    commands::LoadImportFile(state, device_.Models());
    ASSERT_TRUE(state.data);
    const auto before = commands::PreviewImport(Row(0), device_, *state.data);
    ASSERT_TRUE(before);
    std::vector<std::string> keys;
    for (const auto& d : *before) {
        keys.push_back(d.key);
    }
    // Device 1 differs from device 9 in address, name (name1 vs name9), baud rate (9600 vs 86400)
    // and local port (4001 vs 4009), so these four keys are listed.
    EXPECT_EQ(keys, (std::vector<std::string>{"IP", "SNMP_Name", "Baudrate", "LocalPort"}));
    auto form = FormFor(file, false);
    commands::Import(*fleet_, prompt_, form, device_);
    const auto after = commands::PreviewImport(Row(0), device_, *state.data);
    ASSERT_TRUE(after);
    // After the import, device 1 holds the file's values, so the preview is empty.
    EXPECT_TRUE(after->empty());
}

} // namespace
