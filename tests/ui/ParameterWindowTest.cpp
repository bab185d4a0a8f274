// The parameter download's windows offscreen, with the command's own OK rules: the file form
// refuses what cannot be read, the FTP Authorize form takes 19 characters and refuses 20, the
// waiting notice shows its text and goes; the menu offers the command under Firmware.

#include "firmware/ui/ParameterDialogs.h"
#include "inventory/DeviceRecord.h"
#include "resources/UserPrompt.h"
#include "shell/MenuTable.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>

// Each case builds its dialog on the command's own OK rule, with a scripted prompt recording the
// messages the rule would show.
class ParameterWindowTest : public QObject {
    Q_OBJECT
private slots:
    // The form starts on the folder path. OK on a folder is refused with a message and the path is
    // selected; typing the file's path then passes.
    void fileFormRefusesWhatCannotBeRead() {
        QTemporaryDir dir;
        const std::string file = dir.filePath(QStringLiteral("dev1.par")).toStdString();
        // Writes a one-byte file, so the second OK has something the rule can read.
        std::ofstream(file) << "p";
        res::ScriptedPrompt prompt;
        commands::ParameterFormState start{"Please select ...", dir.path().toStdString() + "/"};
        firmware::ui::ParameterDownloadDialog dialog(
            start, [&](const commands::ParameterFormState& state) {
                return commands::ParameterOkRule(state, prompt);
            });
        dialog.show();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Download Parameter File from Disk"));
        QCOMPARE(dialog.browseButton()->text(), QStringLiteral("..."));
        QCOMPARE(dialog.pathField()->text(), QString::fromStdString(start.path));
        dialog.accept(); // a folder
        // After a refusal the dialog stays open with result Rejected, and exactly one message has
        // been shown.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(prompt.Texts() == std::vector<std::string>{"The parameter file name is invalid!"});
        QCOMPARE(dialog.pathField()->selectedText(), dialog.pathField()->text());
        // The whole path is selected, so the typed characters replace it and the field holds only
        // the file's path.
        QTest::keyClicks(dialog.pathField(), QString::fromStdString(file));
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(dialog.state().path == file);
    }

    // The user name and password are each allowed 19 characters. The user-name message names the
    // model and IP from the record passed to the rule.
    void authorizeFormTakesNineteenCharacters() {
        inventory::DeviceRecord device{};
        platform::SetFieldText(device.modelName, "QS7116");
        device.ipAddress = platform::MakeIpv4(10, 77, 16, 5);
        res::ScriptedPrompt prompt;
        commands::FtpLoginFormState start{"QS7116   IP:10.77.16.5", "admin", "stored"};
        firmware::ui::FtpAuthorizeDialog dialog(
            start, [&](const commands::FtpLoginFormState& state) {
                return commands::FtpLoginOkRule(state, device, prompt);
            });
        dialog.show();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Authorize"));
        QCOMPARE(dialog.authorizeButton()->text(), QStringLiteral("&Authorize"));
        QCOMPARE(dialog.userNameField()->text(), QStringLiteral("admin"));
        QVERIFY(dialog.userNameField()->isEnabled());
        QCOMPARE(dialog.passwordField()->text(), QStringLiteral("stored"));
        QCOMPARE(dialog.passwordField()->echoMode(), QLineEdit::Password);

        // A 20-character user name is refused, and the name is selected for retyping.
        dialog.userNameField()->setText(QString(20, QLatin1Char('u')));
        QTest::mouseClick(dialog.authorizeButton(), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(prompt.Texts() ==
                std::vector<std::string>{"The user name for QS7116 ( 10.77.16.5 ) is invalid!"});
        QCOMPARE(dialog.userNameField()->selectedText(), dialog.userNameField()->text());

        // A 19-character name passes, so the 20-character password is now refused on its own.
        dialog.userNameField()->setText(QString(19, QLatin1Char('u')));
        dialog.passwordField()->setText(QString(20, QLatin1Char('p')));
        QTest::mouseClick(dialog.authorizeButton(), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(prompt.Texts().back() == "The characters of password is too long!");

        // With both at 19 characters the dialog is accepted, and state() carries both values.
        dialog.passwordField()->setText(QString(19, QLatin1Char('p')));
        QTest::mouseClick(dialog.authorizeButton(), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(dialog.state().userName == std::string(19, 'u'));
        QVERIFY(dialog.state().password == std::string(19, 'p'));
    }

    // Open shows the text and sets an override cursor; Close hides the notice and removes that
    // cursor.
    void waitingNoticeShowsItsTextAndGoes() {
        QMainWindow main;
        main.resize(800, 600);
        main.show();
        firmware::ui::ParameterWaitingNotice notice(&main);
        notice.Open("Downloading /p/dev1.par to QS7116 (10.77.16.5)\nAnd the device is erasing "
                    "flash, please wait!");
        QVERIFY(notice.isVisible());
        QVERIFY(notice.textLabel()->text().startsWith(QStringLiteral("Downloading /p/dev1.par")));
        QVERIFY(QApplication::overrideCursor() != nullptr);
        notice.Close();
        QVERIFY(!notice.isVisible());
        QVERIFY(QApplication::overrideCursor() == nullptr);
        notice.Close(); // harmless twice
    }

    // The Download Parameter entry must sit in the Firmware menu directly after Firmware Download,
    // and its command must be built.
    void menuOffersTheCommandAfterFirmwareDownload() {
        const auto& menus = shell::MainMenu();
        bool found = false;
        for (const shell::Menu& menu : menus) {
            for (std::size_t i = 0; i < menu.entries.size(); ++i) {
                if (menu.entries[i].id == shell::cmd::kDownloadParameter) {
                    found = true;
                    QVERIFY(menu.caption == "&Firmware");
                    // i > 0 is checked first, so entries[i - 1] is never read in front of the
                    // first entry.
                    QVERIFY(i > 0);
                    QCOMPARE(menu.entries[i - 1].id, shell::cmd::kFirmwareDownload);
                    QVERIFY(menu.entries[i].caption == "Download &Parameter...");
                }
            }
        }
        QVERIFY(found);
        QVERIFY(shell::CommandBuilt(shell::cmd::kDownloadParameter));
    }
};

// Creates the application and runs each private slot as a test case.
QTEST_MAIN(ParameterWindowTest)
#include "ParameterWindowTest.moc"
