// The SNMP dialog and the export and import forms: their rules and controls, driven offscreen.

#include "commands/SettingsCommands.h"
#include "config/ui/SnmpSettingsDialog.h"
#include "platform/FixedText.h"
#include "settingsfile/ui/ExportSettingsDialog.h"
#include "settingsfile/ui/ImportSettingsDialog.h"
#include "settingsfile/ui/PortView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

namespace {

// Fixed addresses and a port count of 2, matching the two ports the tests pair with it; only the
// model name varies.
settingsfile::SettingsSummary Summary(const char* model) {
    settingsfile::SettingsSummary s;
    platform::SetFieldText(s.modelName, model);
    s.ipAddress = platform::MakeIpv4(10, 0, 0, 7);
    s.netmask = platform::MakeIpv4(255, 255, 0, 0);
    s.gateway = platform::MakeIpv4(10, 0, 0, 1);
    platform::SetFieldText(s.snmpName, "unit");
    s.portCount = 2;
    return s;
}

// Only the baud rate varies; the fixed values give the views a complete record to show.
config::PortRecord Port(std::uint32_t baud) {
    config::PortRecord p;
    p.interfaceType = 1;
    p.baudRate = baud;
    p.dataBits = 8;
    p.stopBits = 1;
    p.parity = 1;
    p.flowControl = 1;
    p.linkMode = config::TcpServerMode{4001, 0, 0, 1};
    return p;
}

// Joins each row's two columns with nothing between, so label and value read as one string such as
// "Baud rate:9600", and rows with '|'.
QString LinesText(QTreeWidget* lines) {
    QStringList all;
    for (int i = 0; i < lines->topLevelItemCount(); ++i) {
        all << lines->topLevelItem(i)->text(0) + lines->topLevelItem(i)->text(1);
    }
    return all.join(QLatin1Char('|'));
}

} // namespace

class SnmpAdmWindowTest : public QObject {
    Q_OBJECT
private slots:
    // The callback shows the rule's refusal text through the scripted prompt and returns the field
    // to focus, or stores the accepted state in taken.
    void snmpDialogKeepsTooLongTextsAndTheSelectionRule() {
        // Records the texts it is asked to show instead of showing them; Texts reads them back.
        res::ScriptedPrompt prompt;
        commands::SnmpFormState start;
        start.intro =
            "Please set the appropriate SNMP settings for this device (QS7116, 10.0.0.7).";
        start.readOk = true;
        start.name = "unit";
        std::optional<commands::SnmpFormState> taken;
        config::ui::SnmpSettingsDialog dialog(start, [&](const commands::SnmpFormState& s) {
            const auto verdict = commands::SnmpOkRule(s);
            if (!verdict.Accepted()) {
                prompt.Message(res::Text(verdict.textId), res::Icon::Warning, res::Buttons::Ok);
                return commands::OkVerdict::Refuse(verdict.focusField);
            }
            taken = s;
            return commands::OkVerdict::Accept();
        });
        QCOMPARE(dialog.windowTitle(), QStringLiteral("SNMP Setting"));
        QCOMPARE(dialog.nameField()->text(), QStringLiteral("unit"));
        QVERIFY(!dialog.applyToAllBox()->isEnabled()); // one row selected
        dialog.show();
        dialog.activateWindow();
        // Focus only reaches a widget of the active window, so the hasFocus check below needs the
        // dialog active first.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // 17 characters is one over what the rule allows, as this test pins it; 16 passes below.
        dialog.contactField()->setText(QString(17, QLatin1Char('c')));
        dialog.accept();
        // A refused OK leaves the dialog open, so result stays Rejected, and the refused field
        // gets focus with all 17 characters selected.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(prompt.Texts().back(), std::string("The characters of SNMP contact is too long!"));
        QVERIFY(dialog.contactField()->hasFocus());
        QCOMPARE(dialog.contactField()->selectedText().size(), 17);
        dialog.contactField()->setText(QString(16, QLatin1Char('c')));
        dialog.accept();
        // OK runs the rule again; this time the callback stores the state and the dialog closes
        // Accepted.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(taken);
        QCOMPARE(taken->contact, std::string(16, 'c'));
    }

    // Popup and auto names stay off until save-all is on, popup is then the checked default, and
    // turning save-all off clears and disables auto names.
    void exportChoicesFollowSaveAll() {
        commands::ExportFormState start;
        start.title = "Export QS7116 Settings";
        start.category = config::Category::QsNormal;
        start.summary = Summary("QS7116");
        start.ports = {Port(9600), Port(19200)};
        start.path = "/tmp/QS7116_0200000a0b0c.adm";
        start.saveAllEnabled = true;
        int refreshed = 0;
        // Ports are numbered from 1 here: chooser index 1 asks for port 2 and gets 57600, any
        // other port 1200.
        start.refresh = [&](int port) {
            ++refreshed;
            return std::optional<config::PortRecord>(Port(port == 2 ? 57600 : 1200));
        };
        settingsfile::ui::ExportSettingsDialog dialog(
            start, [](const commands::ExportFormState&) { return commands::OkVerdict::Accept(); });
        QVERIFY(dialog.saveAllBox()->isEnabled());
        QVERIFY(!dialog.popupChoice()->isEnabled());
        dialog.saveAllBox()->setChecked(true);
        QVERIFY(dialog.popupChoice()->isEnabled() && dialog.popupChoice()->isChecked());
        // Checking auto names unchecks popup, so the two act as one choice.
        dialog.autoNamesChoice()->setChecked(true);
        QVERIFY(!dialog.popupChoice()->isChecked());
        auto state = dialog.state();
        QVERIFY(state.saveAll && state.autoNames && !state.popup);
        dialog.saveAllBox()->setChecked(false);
        QVERIFY(!dialog.autoNamesChoice()->isChecked() && !dialog.autoNamesChoice()->isEnabled());
        // The chooser shows each port; Refresh reads the chosen one again.
        QVERIFY(LinesText(dialog.portView()->lines()).contains(QStringLiteral("Baud rate:9600")));
        dialog.portView()->chooser()->setCurrentIndex(1);
        QVERIFY(LinesText(dialog.portView()->lines()).contains(QStringLiteral("Baud rate:19200")));
        // Refresh reads only the chosen port, once, and puts the new record both in the view and
        // in the state's ports[1].
        dialog.refreshButton()->click();
        QCOMPARE(refreshed, 1);
        QVERIFY(LinesText(dialog.portView()->lines()).contains(QStringLiteral("Baud rate:57600")));
        QCOMPARE(dialog.state().ports[1]->baudRate, 57600u);

        // One row selected: the multi-device options stay off.
        start.saveAllEnabled = false;
        // Same state with save-all disabled, as when one row is selected.
        settingsfile::ui::ExportSettingsDialog single(
            start, [](const commands::ExportFormState&) { return commands::OkVerdict::Accept(); });
        QVERIFY(!single.saveAllBox()->isEnabled());
    }

    void importReadsThePathPreviewsAndRefusesAnotherModel() {
        QTemporaryDir dir;
        const config::ModelTable models;
        // On failure QVERIFY returns from this lambda, not from the test, but the failure is still
        // recorded.
        const auto write = [&](const char* name, const char* model) {
            const std::string path = dir.filePath(QString::fromLatin1(name)).toStdString();
            settingsfile::PortList ports{Port(9600), Port(19200)};
            QVERIFY(settingsfile::WriteSettingsFile(path, Summary(model), ports,
                                                    config::Category::QsNormal, models));
        };
        // Both files hold the same ports and differ only in the case of the model name.
        write("good.adm", "QS7116");
        write("lower.adm", "qs7116");

        res::ScriptedPrompt prompt;
        commands::ImportFormState start;
        start.title = "Import a file to QS7116";
        start.targetModel = "QS7116";
        start.category = config::Category::QsNormal;
        start.applyToAllEnabled = true;
        start.path = dir.filePath(QStringLiteral("good.adm")).toStdString();
        // load fills the state from the file at s.path; calling it before building the dialog
        // makes it open with the file already read.
        start.load = [&](commands::ImportFormState& s) { commands::LoadImportFile(s, models); };
        int previews = 0;
        // Counts calls and returns two fixed differences, one from an information section and one
        // from a port section, so the list and status text can be checked.
        start.preview = [&](const settingsfile::SettingsFileData&) -> commands::ImportPreview {
            ++previews;
            return std::vector<settingsfile::SettingDifference>{
                {"Information", "SNMP_Name", "unit", "other"},
                {"COM2Setting", "Baudrate", "19200", "9600"}};
        };
        start.load(start);
        settingsfile::ui::ImportSettingsDialog dialog(
            start,
            [&](const commands::ImportFormState& s) { return commands::ImportOkRule(s, prompt); });
        QCOMPARE(dialog.modelLabel()->text(), QStringLiteral("QS7116"));
        QCOMPARE(dialog.portView()->chooser()->count(), 2);
        // The popup option stays off until apply-to-all is checked.
        QVERIFY(!dialog.popupBox()->isEnabled());
        dialog.applyToAllBox()->setChecked(true);
        QVERIFY(dialog.popupBox()->isEnabled());

        dialog.previewButton()->click();
        QCOMPARE(previews, 1);
        QCOMPARE(dialog.previewList()->topLevelItemCount(), 2);
        // Each preview row reads "[section] key" in its first column.
        QCOMPARE(dialog.previewList()->topLevelItem(1)->text(0),
                 QStringLiteral("[COM2Setting] Baudrate"));
        QCOMPARE(dialog.previewStatus()->text(),
                 QStringLiteral("2 settings of the file differ from the device:"));

        // Another file: read at once, the preview cleared.
        dialog.pathField()->setText(dir.filePath(QStringLiteral("lower.adm")));
        QCOMPARE(dialog.modelLabel()->text(), QStringLiteral("qs7116"));
        QCOMPARE(dialog.previewList()->topLevelItemCount(), 0);
        // The model is compared as exact text, so qs7116 is refused for a QS7116 target: the
        // dialog stays Rejected and the warning is recorded.
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(prompt.Texts().back(),
                 std::string("Can not apply to the device which has different model!"));

        // A path that names no file shows nothing and cannot be previewed.
        dialog.pathField()->setText(dir.filePath(QStringLiteral("none.adm")));
        // A path with no file clears the model, the port chooser and the preview button.
        QCOMPARE(dialog.modelLabel()->text(), QString());
        QVERIFY(!dialog.previewButton()->isEnabled());
        QCOMPARE(dialog.portView()->chooser()->count(), 0);
    }
};

QTEST_MAIN(SnmpAdmWindowTest)
#include "SnmpAdmWindowTest.moc"
