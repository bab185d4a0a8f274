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
#include <QThread>
#include <QTimer>

#include <atomic>
#include <fstream>
#include <thread>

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

    // The job on a worker thread: the window keeps handling events (its timer presses Cancel while
    // the job waits for it), the worker's progress and question arrive on the window's thread,
    // Cancel reaches the worker, and the main window stays disabled for the whole job, also
    // between two transfers.
    void aJobOffTheWindowThread() {
        QMainWindow main;
        main.show();
        firmware::ui::DownloadProgressWindow progress(&main);
        class ThreadNoting final : public res::UserPrompt {
        public:
            res::Answer Message(std::string_view text, res::Icon, res::Buttons) override {
                texts.emplace_back(text);
                onUiThread = QThread::currentThread() == qApp->thread();
                return res::Answer::Ok;
            }
            std::vector<std::string> texts;
            bool onUiThread = false;
        } inner;
        firmware::ui::UiThreadPrompt prompt(inner, &progress);
        int barSeen = -1;
        bool mainEnabledBetween = true;
        // Cancel is pressed once the bar shows half.
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            if (progress.isVisible() && progress.bar()->value() >= 500 && barSeen < 0) {
                barSeen = progress.bar()->value();
                progress.cancelButton()->click();
            }
        });
        watcher.start(5);
        std::atomic<bool> cancelSeen{false};
        bool pollOk = false;
        progress.HoldMainWindow(true);
        firmware::ui::RunOffUiThread([&] {
            progress.Open();
            progress.SetRange(100);
            progress.SetCaption("Downloading ap.hex to SD1104 (10.77.16.20)");
            progress.SetPosition(50);
            for (int i = 0; i < 2000 && !cancelSeen; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                cancelSeen = progress.PollCancel();
            }
            progress.Close();
            // Between two devices' transfers the main window stays disabled.
            firmware::ui::OnUiThread(&progress, [&] { mainEnabledBetween = main.isEnabled(); });
            pollOk = prompt.Message("The firmware will be downloaded to an assigned device, "
                                    "please confirm it.",
                                    res::Icon::Question, res::Buttons::OkCancel) == res::Answer::Ok;
        });
        QVERIFY(!main.isEnabled());
        progress.HoldMainWindow(false);
        QVERIFY(cancelSeen);
        QCOMPARE(barSeen, 500);
        QVERIFY(!mainEnabledBetween);
        QVERIFY(pollOk);
        QCOMPARE(inner.texts.size(), std::size_t{1});
        QVERIFY(inner.onUiThread);
        QVERIFY(main.isEnabled());
        QVERIFY(!progress.isVisible());
    }
};

QTEST_MAIN(FirmwareWindowTest)
#include "FirmwareWindowTest.moc"
