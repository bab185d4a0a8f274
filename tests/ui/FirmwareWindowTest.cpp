// The firmware windows offscreen: the form's choices and its refusal of a file it cannot use, and
// the progress window that disables the main window while it exists and takes Esc as Cancel.

#include "firmware/ui/FirmwareDialogs.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>

class FirmwareWindowTest : public QObject {
    Q_OBJECT
private slots:
    void formChoicesAndRefusal() {
        QTemporaryDir dir;
        const std::string image = dir.filePath(QStringLiteral("ap.hex")).toStdString();
        std::ofstream(image) << ":00000001FF\n";
        commands::FirmwareFormState start;
        start.intro = "the device";
        start.kernelPath = dir.path().toStdString() + "/";
        start.apPath = dir.path().toStdString() + "/notes.txt";
        start.applyToAllEnabled = true;
        int refusals = 0;
        firmware::ui::DownloadFromDiskDialog dialog(
            start, [&](const commands::FirmwareFormState& state) {
                if (state.apPath != image) {
                    ++refusals;
                    return commands::OkVerdict::Refuse(commands::kFirmwareApField);
                }
                return commands::OkVerdict::Accept();
            });
        dialog.show();
        // AP is preselected: only its path can be edited; the report needs "apply to all".
        QVERIFY(dialog.apChoice()->isChecked());
        QVERIFY(dialog.apPathField()->isEnabled());
        QVERIFY(!dialog.kernelPathField()->isEnabled());
        QVERIFY(!dialog.reportBox()->isEnabled());
        dialog.applyToAllBox()->setChecked(true);
        QVERIFY(dialog.reportBox()->isEnabled());
        dialog.reportBox()->setChecked(true);
        dialog.applyToAllBox()->setChecked(false);
        QVERIFY(!dialog.reportBox()->isChecked());
        dialog.kernelChoice()->setChecked(true);
        QVERIFY(dialog.kernelPathField()->isEnabled());
        QVERIFY(!dialog.apPathField()->isEnabled());
        dialog.apChoice()->setChecked(true);

        dialog.accept(); // notes.txt: refused, the field selected for retyping
        QCOMPARE(refusals, 1);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(dialog.apPathField()->selectedText(), dialog.apPathField()->text());
        dialog.apPathField()->setText(QString::fromStdString(image));
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.state().apPath, image);
        QVERIFY(!dialog.state().kernelChosen);
    }

    void progressWindowDisablesTheMainWindowAndTakesEscAsCancel() {
        QMainWindow main;
        main.show();
        firmware::ui::DownloadProgressWindow progress(&main);
        progress.Open();
        QVERIFY(!main.isEnabled());
        QVERIFY(progress.isVisible() && progress.isEnabled());
        progress.SetRange(2000);
        progress.SetCaption("Downloading ap.hex to NX-5110 (10.77.16.5)");
        progress.SetPosition(500);
        QCOMPARE(progress.bar()->value(), 250);
        QVERIFY(!progress.PollCancel());
        QTest::keyClick(&progress, Qt::Key_Escape);
        QVERIFY(progress.PollCancel());
        QVERIFY(progress.isVisible()); // Esc cancels the transfer; the transfer closes the window
        progress.ClearCancel();
        QVERIFY(!progress.PollCancel());
        progress.cancelButton()->click();
        QVERIFY(progress.PollCancel());
        progress.Close();
        QVERIFY(main.isEnabled());
        QVERIFY(!progress.isVisible());
    }
};

QTEST_MAIN(FirmwareWindowTest)
#include "FirmwareWindowTest.moc"
