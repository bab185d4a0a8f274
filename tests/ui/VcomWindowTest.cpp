// The virtual COM pane in the main window, offscreen, over a redirector in memory: shown and
// hidden by its menu item below the list, its rows and texts from Devices.ini, Add devices from
// the list and by a drop, the port mapping dialog by double click, Delete, the manual add
// dialog, the apply dialog running its work off the window's thread, the question at exit, and
// the per-device dialog.

#include "commands/Fleet.h"
#include "resources/UserPrompt.h"
#include "shell/MainWindow.h"
#include "support/FakeRedirector.h"
#include "vcom/ui/VcomDialogs.h"
#include "vcom/ui/VirtualComPane.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <memory>

using namespace inventory;
using testsupport::FakeRedirector;
using testsupport::FakeRedirectorState;

namespace {

// Builds a table record whose MAC differs only in the last byte, so each call with a new macLast
// gives a distinct device. The IP text must parse, because the optional result is dereferenced
// unchecked.
DeviceRecord Device(const char* model, const char* ip, std::uint8_t macLast) {
    DeviceRecord r;
    SetFieldText(r.modelName, model);
    SetFieldText(r.hostName, "unit");
    r.ipAddress = *platform::ParseIpv4(ip);
    r.macAddress = {0x02, 0x77, 0x88, 0x00, 0x00, macLast};
    return r;
}

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<platform::SettingsStore> store;
    ui::QtEngineQueue queue;
    platform::ManualTickClock clock;
    res::ScriptedPrompt prompt;
    // The test keeps this shared state while the window's redirector opener gets a copy of the
    // pointer, so ports mapped or cleared through the window can be inspected here.
    std::shared_ptr<FakeRedirectorState> redirector = std::make_shared<FakeRedirectorState>();
    std::unique_ptr<commands::Fleet> fleet;
    std::unique_ptr<shell::MainWindow> frame;
    std::filesystem::path ini;

    Fixture() {
        store = std::make_unique<platform::SettingsStore>(
            std::filesystem::path(dir.filePath(QStringLiteral("store.ini")).toStdString()));
        // Only the path is set here and no file is created. A test that writes nothing before exit
        // can check that the file still does not exist.
        ini = std::filesystem::path(dir.path().toStdString()) / "Devices.ini";
        EngineSettings settings;
        settings.bindAddress = platform::MakeIpv4(127, 0, 0, 1);
        settings.endpoint.localPort = 0;
        settings.endpoint.remotePort = 9;
        fleet = std::make_unique<commands::Fleet>(*store, prompt, queue, clock, settings);
        frame = std::make_unique<shell::MainWindow>(*fleet, queue);
        frame->SetPrompt(&prompt);
        // Points the virtual COM pane at the temporary Devices.ini and at the in-memory
        // redirector. The pane itself is created only when it is first shown.
        frame->SetVcomBackend(ini, FakeRedirector::Opener(redirector));
        frame->resize(900, 600);
    }
    // Inserts or refreshes the record in the fleet table, then reports the new slot, any slots
    // sharing its IP or MAC, and the new count to the list presenter. The main window's list then
    // has the row that SelectListRows picks.
    void Add(const DeviceRecord& record) {
        const auto outcome = fleet->table().AddOrRefresh(record);
        frame->view().presenter().OnRecordInserted(outcome.slot, outcome.otherIpSlot,
                                                   outcome.otherMacSlot);
        frame->view().presenter().OnCountChanged(fleet->table().count());
    }
    // Replaces the list selection with whole rows. It needs at least one row, since the first one
    // is dereferenced to become the current index.
    void SelectListRows(std::initializer_list<int> rows) {
        auto* selection = frame->view().selectionModel();
        selection->clear();
        for (const int row : rows) {
            selection->select(frame->view().listModel().index(row, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        // NoUpdate moves only the current index, leaving the rows just selected as they are.
        selection->setCurrentIndex(frame->view().listModel().index(*rows.begin(), 0),
                                   QItemSelectionModel::NoUpdate);
    }
    vcom::ui::VirtualComPane& Pane() { return *frame->vcomPane(); }
    // Reads the six pane columns of one row. By the checks below, these are model, IP, host, port
    // number, COM and mode text.
    QStringList Row(int row) {
        QStringList texts;
        for (int c = 0; c < 6; ++c) {
            texts << Pane().topLevelItem(row)->text(c);
        }
        return texts;
    }
};

} // namespace

class VcomWindowTest : public QObject {
    Q_OBJECT
private slots:
    void showHideAndRowsFromTheFile() {
        Fixture f;
        // One device with three ports. Port 1 is server mode with restore on, port 2 is client
        // mode, and port 3 is switched off with Enable=0. TOTAL declares one device, so this
        // section is read.
        std::ofstream(f.ini) << "[Device1]\nMODEL=SD1102\nIP=10.0.0.5\nHOSTNAME=unit\nPORTS=3\n"
                                "Port1MapCOM=COM5\nPort1Local=4660\nPort1Mode=1\nPort1Restore=1\n"
                                "Port2MapCOM=COM6\nPort2Local=4661\nPort2Mode=0\n"
                                "Port3MapCOM=COM7\nPort3Enable=0\n[TOTAL]\nDEVICES=1\n";
        f.frame->show();
        // The pane does not exist until its command runs for the first time.
        QVERIFY(f.frame->vcomPane() == nullptr);
        f.frame->UpdateCommandStates();
        QVERIFY(f.frame->action(32808)->isEnabled());
        // With no pane yet, the manual add command stays disabled.
        QVERIFY(!f.frame->action(32817)->isEnabled());
        f.frame->RunCommand(32808);
        QVERIFY(f.frame->vcomPane() != nullptr);
        QVERIFY(f.Pane().isVisible());
        auto* splitter = qobject_cast<QSplitter*>(f.frame->centralWidget());
        QVERIFY(splitter != nullptr);
        // The pane is added as the second widget of the central splitter, below the list.
        QCOMPARE(splitter->widget(1), static_cast<QWidget*>(f.frame->vcomPane()));
        QCOMPARE(f.frame->action(32808)->text(), QStringLiteral("Configuration &Hide"));
        QCOMPARE(f.Pane().headerItem()->text(4), QStringLiteral("Mapping"));
        QCOMPARE(f.Pane().topLevelItemCount(), 3);
        QCOMPARE(f.Row(0), (QStringList{"SD1102", "10.0.0.5", "unit", "1", "COM5",
                                        "TCP port = 4660, Server Mode"}));
        QCOMPARE(f.Row(1).mid(4), (QStringList{"COM6", "TCP port = 4661, Client Mode"}));
        // A disabled port shows "[Disabled]" in the COM column and " -" in the mode column.
        QCOMPARE(f.Row(2).mid(4), (QStringList{"[Disabled]", " -"}));
        // The start reconciled the two enabled ports with the redirector and told the conflicts.
        QCOMPARE(f.redirector->ports.size(), std::size_t{2});
        QCOMPARE(f.prompt.shown.size(), std::size_t{1});
        QVERIFY(QString::fromStdString(f.prompt.shown[0].text).startsWith("DEVICE(model=SD1102"));
        f.frame->UpdateCommandStates();
        QVERIFY(f.frame->action(32817)->isEnabled());
        QVERIFY(f.frame->action(32819)->isEnabled());
        QVERIFY(f.frame->action(32812)->isEnabled()); // the redirector's tools with the pane
        // Running the same command again hides the pane and flips the menu text back.
        f.frame->RunCommand(32808);
        QVERIFY(!f.Pane().isVisible());
        QCOMPARE(f.frame->action(32808)->text(), QStringLiteral("&Show Configuration "));
        f.frame->UpdateCommandStates();
        QVERIFY(!f.frame->action(32817)->isEnabled());
        QVERIFY(!f.frame->action(32812)->isEnabled());
    }

    void addByMenuAndByDropThenMapByDoubleClick() {
        Fixture f;
        // COM1 is marked taken, so new mappings start at COM2.
        f.redirector->taken = {"COM1"};
        f.Add(Device("ZZ-1", "10.0.0.5", 5));
        f.Add(Device("ZZ-1", "10.0.0.6", 6));
        f.frame->show();
        f.frame->RunCommand(32808);
        f.SelectListRows({0});
        f.frame->UpdateCommandStates();
        QVERIFY(f.frame->action(32809)->isEnabled());
        f.frame->RunCommand(32809);
        QCOMPARE(f.Pane().topLevelItemCount(), 2); // no model table: the manual default, 2
        QCOMPARE(f.Row(0).mid(1, 1), QStringList{"10.0.0.5"});
        // The added device's two ports take the first free names: COM2 on row 0 and COM3 on row 1.
        QCOMPARE(f.Row(0)[4], QStringLiteral("COM2"));
        // A drop of list rows does what Add devices does.
        f.SelectListRows({1});
        QMimeData data;
        // A drag payload in the format the pane accepts, sent as enter then drop straight to the
        // viewport, with no real mouse drag.
        data.setData(QStringLiteral("TavoPortelle"), "1 ");
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(f.Pane().viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(f.Pane().viewport(), &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(f.Pane().topLevelItemCount(), 4);
        // The second device's rows are 2 and 3. COM2 and COM3 are already used, so row 2 gets
        // COM4.
        QCOMPARE(f.Row(2)[4], QStringLiteral("COM4"));

        // Double click: the port mapping dialog, filled from the row; client mode on COM9.
        bool shown = false;
        // The window passes each dialog it opens to this hook. Setting fields and accepting here
        // takes the place of the user.
        f.frame->beforeDialog = [&shown](QDialog& dialog) {
            auto* mapping = qobject_cast<vcom::ui::PortMappingDialog*>(&dialog);
            QVERIFY(mapping != nullptr);
            shown = true;
            QCOMPARE(mapping->comList()->currentText(), QStringLiteral("COM4"));
            QCOMPARE(mapping->comList()->itemText(0), QStringLiteral("None"));
            QCOMPARE(mapping->tcpField()->value(), 4660);
            QVERIFY(mapping->serverMode()->isChecked());
            mapping->comList()->setCurrentText(QStringLiteral("COM9"));
            mapping->clientMode()->setChecked(true);
            mapping->tcpField()->setValue(5000);
            mapping->accept();
        };
        QTreeWidgetItem* row = f.Pane().topLevelItem(2);
        f.Pane().setCurrentItem(row);
        // Emitting the signal directly drives the pane's double-click handler without synthesising
        // mouse events.
        emit f.Pane().itemDoubleClicked(row, 0);
        QVERIFY(shown);
        QCOMPARE(f.Row(2).mid(4), (QStringList{"COM9", "TCP port = 5000, Client Mode"}));
        // After the mapping is changed to client mode on COM9, the redirector holds a COM9 port
        // with listen set.
        QVERIFY(f.redirector->ports.at("COM9").listen);

        // Delete removes the device of the selected row.
        f.frame->beforeDialog = nullptr;
        f.Pane().setCurrentItem(f.Pane().topLevelItem(0));
        f.Pane().topLevelItem(0)->setSelected(true);
        f.frame->UpdateCommandStates();
        QTest::keyClick(&f.Pane(), Qt::Key_Delete);
        QCOMPARE(f.Pane().topLevelItemCount(), 2);
        QCOMPARE(f.Row(0)[1], QStringLiteral("10.0.0.6"));
        QCOMPARE(f.redirector->ports.count("COM2"), std::size_t{0});
    }

    void manualAddApplyAndExit() {
        Fixture f;
        f.frame->show();
        f.frame->RunCommand(32808);
        f.frame->beforeDialog = [](QDialog& dialog) {
            auto* manual = qobject_cast<vcom::ui::ManualVcomDialog*>(&dialog);
            QVERIFY(manual != nullptr);
            QCOMPARE(manual->windowTitle(), QStringLiteral("Manually Add Device"));
            QCOMPARE(manual->portsField()->value(), 2);
            manual->addressField()->setText(QStringLiteral("10.0.0.7"));
            manual->modelField()->setText(QStringLiteral("XY"));
            manual->portsField()->setValue(1);
            manual->accept();
        };
        f.frame->RunCommand(32817);
        // The device is added even so, after this warning. No COM is taken here, so its single
        // port gets COM1.
        QCOMPARE(f.prompt.shown.back().text,
                 std::string("Warning! Device with IP=10.0.0.7 can't be found. The settings "
                             "might be incorrect!"));
        QCOMPARE(f.Pane().topLevelItemCount(), 1);
        QCOMPARE(f.Row(0)[4], QStringLiteral("COM1"));

        // Apply with a device that is in the table but not logged in: message 158, no dialog.
        f.Add(Device("XY", "10.0.0.7", 7));
        bool dialog = false;
        f.frame->beforeDialog = [&dialog](QDialog&) { dialog = true; };
        f.frame->RunCommand(32819);
        QVERIFY(!dialog);
        // rfind with position 0 tests that the message starts with this text.
        QVERIFY(f.prompt.shown.back().text.rfind("You haven't login to the device (XY, 10.0.0.7)",
                                                 0) == 0);

        // The exit question: No leaves the file untouched.
        f.prompt.answers = {res::Answer::No};
        f.frame->close();
        QCOMPARE(f.prompt.shown.back().text,
                 std::string("Do you want to save virtual COM settings to devices before you "
                             "quit this application?"));
        // The window is destroyed before the check, so nothing it does on the way out can create
        // the file afterwards.
        f.frame.reset();
        QVERIFY(!std::filesystem::exists(f.ini));
    }

    void exitYesWritesTheFile() {
        Fixture f;
        f.frame->show();
        f.frame->RunCommand(32808);
        f.Add(Device("ZZ-1", "10.0.0.5", 5));
        f.SelectListRows({0});
        f.frame->UpdateCommandStates();
        // Adds the one selected device. With no taken COM names, its first port maps to COM1.
        f.frame->RunCommand(32809);
        f.prompt.answers = {res::Answer::Yes};
        f.frame->close();
        f.frame.reset();
        // The file is read only after the window is gone. Answering Yes at exit must have written
        // one device whose first port has COM number 1.
        const auto read = vcom::LoadDevicesIni(f.ini);
        QVERIFY(read.ok());
        QCOMPARE(read->size(), std::size_t{1});
        QCOMPARE((*read)[0].ports[0].com, 1);
    }

    void applyDialogRunsTheWorkOffTheWindowThread() {
        Fixture f;
        res::ScriptedPrompt prompt;
        // The first argument runs the dialog. Instead of showing it, this waits up to 5000 ms for
        // the work to finish, and qWaitFor keeps events flowing meanwhile. It returns 0 if the
        // work ended and 1 on timeout.
        vcom::ui::ApplyDialog dialog(
            [](QDialog& d) {
                auto& apply = static_cast<vcom::ui::ApplyDialog&>(d);
                const bool ended = QTest::qWaitFor([&apply] { return apply.finished(); }, 5000);
                return ended ? 0 : 1;
            },
            prompt);
        commands::VcomPane pane;
        pane.devices.resize(1);
        pane.devices[0].model = "SD1102";
        pane.devices[0].address = "10.0.0.5";
        pane.devices[0].ports.resize(2); // not mapped: done without a connection
        commands::VcomApplyOptions options;
        config::ModelTable models;
        options.models = &models;
        options.pcAddress = platform::MakeIpv4(10, 0, 0, 250);
        // Pairs pane device 0 with a table record at the same IP.
        commands::ApplyWork work(pane, {{0, Device("ZZ-1", "10.0.0.5", 5)}}, false, options);
        dialog.Run(work);
        // Lets any pending queued events run before the status label is read.
        QCoreApplication::processEvents();
        // The last status names port 2 of two, so both ports were walked in turn.
        QCOMPARE(dialog.statusLine()->text(),
                 QStringLiteral("Applying virtual COM settings to port 2 of SD1102(10.0.0.5)..."));
        QCOMPARE(pane.devices[0].applied, 1);
    }

    void perDeviceDialogSetsAndClears() {
        Fixture f;
        f.Add(Device("ZZ-1", "10.0.0.5", 5));
        f.redirector->taken = {"COM1"};
        f.SelectListRows({0});
        f.frame->UpdateCommandStates();
        QVERIFY(f.frame->action(32805)->isEnabled());
        bool shown = false;
        f.frame->beforeDialog = [&](QDialog& dialog) {
            auto* device = qobject_cast<vcom::ui::VirtualComDialog*>(&dialog);
            QVERIFY(device != nullptr);
            shown = true;
            // COM1 is taken, so the port list starts at COM2. The server IP comes from the
            // selected list device.
            QCOMPARE(device->portList()->itemText(0), QStringLiteral("COM2"));
            QCOMPARE(device->serverIpField()->text(), QStringLiteral("10.0.0.5"));
            device->portList()->setCurrentText(QStringLiteral("COM3"));
            device->serverPortField()->setText(QStringLiteral("4001"));
            device->setButton()->click();
            QCOMPARE(f.redirector->ports.at("COM3").remoteHost, std::string("10.0.0.5"));
            QCOMPARE(f.redirector->ports.at("COM3").remotePort, std::uint16_t{4001});
            // Out of range: nothing.
            device->portList()->setCurrentText(QStringLiteral("COM4"));
            // 70000 is above 65535, the largest TCP port, so Set must map nothing.
            device->serverPortField()->setText(QStringLiteral("70000"));
            device->setButton()->click();
            QCOMPARE(f.redirector->ports.count("COM4"), std::size_t{0});
            device->portList()->setCurrentText(QStringLiteral("COM3"));
            // Clear on COM3 removes the mapping that Set just made.
            device->clearButton()->click();
            QCOMPARE(f.redirector->ports.count("COM3"), std::size_t{0});
        };
        f.frame->RunCommand(32805);
        QVERIFY(shown);
    }

    // Screenshots of the pane with mapped ports and of the per-device dialog, into the folder
    // PORTELLE_VCOM_SHOTS names (run on a real display); skipped otherwise.
    void screenshots() {
        // An empty or unset variable skips the test, so normal runs write no images.
        const QString out = qEnvironmentVariable("PORTELLE_VCOM_SHOTS");
        if (out.isEmpty()) {
            QSKIP("PORTELLE_VCOM_SHOTS not set");
        }
        Fixture f;
        // Four names are taken, so mappings start at COM5.
        f.redirector->taken = {"COM1", "COM2", "COM3", "COM4"};
        f.Add(Device("SD1104", "10.77.16.41", 1));
        f.Add(Device("QS7616", "10.77.16.42", 2));
        f.Add(Device("SD1102", "10.77.16.43", 3));
        f.frame->resize(1100, 700);
        f.frame->show();
        f.frame->RunCommand(32808);
        f.SelectListRows({0, 1, 2});
        f.frame->UpdateCommandStates();
        f.frame->RunCommand(32809);
        // Port 2 of the first device in client mode, port 2 of the third disabled.
        f.frame->beforeDialog = [](QDialog& dialog) {
            if (auto* mapping = qobject_cast<vcom::ui::PortMappingDialog*>(&dialog)) {
                mapping->clientMode()->setChecked(true);
                mapping->tcpField()->setValue(5001);
                mapping->accept();
            }
        };
        f.Pane().setCurrentItem(f.Pane().topLevelItem(1));
        f.frame->UpdateCommandStates();
        f.frame->RunCommand(32820);
        f.frame->beforeDialog = nullptr;
        const int last = f.Pane().topLevelItemCount() - 1;
        f.Pane().setCurrentItem(f.Pane().topLevelItem(last));
        f.frame->UpdateCommandStates();
        f.frame->RunCommand(32811);
        f.Pane().setCurrentItem(f.Pane().topLevelItem(0));
        // Waits so the window can lay out and paint before it is grabbed.
        QTest::qWait(500);
        f.frame->grab().save(out + "/pane.png");
        f.SelectListRows({0});
        f.frame->UpdateCommandStates();
        // Grabs the per-device dialog from inside the hook, after showing it, while it is still
        // open.
        f.frame->beforeDialog = [&out](QDialog& dialog) {
            auto* device = qobject_cast<vcom::ui::VirtualComDialog*>(&dialog);
            QVERIFY(device != nullptr);
            device->serverPortField()->setText(QStringLiteral("4660"));
            device->show();
            QTest::qWait(500);
            device->grab().save(out + "/virtual-com-dialog.png");
        };
        f.frame->RunCommand(32805);
        f.frame->beforeDialog = [&out](QDialog& dialog) {
            if (auto* mapping = qobject_cast<vcom::ui::PortMappingDialog*>(&dialog)) {
                mapping->show();
                QTest::qWait(300);
                mapping->grab().save(out + "/port-mapping-dialog.png");
            }
        };
        f.Pane().setCurrentItem(f.Pane().topLevelItem(0));
        f.frame->UpdateCommandStates();
        f.frame->RunCommand(32820);
        // Prepares a No answer in case the exit question is asked while the fixture tears the
        // window down.
        f.prompt.answers = {res::Answer::No};
    }
};

// QTEST_MAIN creates the application and runs each private slot as one test. The .moc include
// supplies the Q_OBJECT code for this class.
QTEST_MAIN(VcomWindowTest)
#include "VcomWindowTest.moc"
