// Pair-Up and the network shortcuts from the main window, offscreen. The engine's endpoint is
// bound to loopback and its command frames go to a socket of the test, so nothing leaves the
// machine; the shortcuts start fake programs that record their argument vector.

#include "commands/Fleet.h"
#include "config/ui/LoginDialog.h"
#include "platform/UdpSocket.h"
#include "resources/UserPrompt.h"
#include "shell/MainWindow.h"
#include "shell/MenuTable.h"
#include "tools/ui/RegulatoryDomainDialog.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

using namespace inventory;

namespace {

constexpr platform::Ipv4 kLoopback = platform::MakeIpv4(127, 0, 0, 1);

// n sets both the last IP octet and the last MAC byte, so records made with different n differ in
// IP and MAC.
DeviceRecord Wireless(std::uint8_t n, const char* ap) {
    DeviceRecord r;
    SetFieldText(r.modelName, "WL7110");
    r.ipAddress = platform::MakeIpv4(10, 77, 16, n);
    r.netmask = platform::MakeIpv4(255, 255, 0, 0);
    r.macAddress = {0x02, 0x77, 0x88, 0x3C, 0x0A, n};
    SetFieldText(r.userName, "admin");
    SetFieldText(r.apInfo, ap);
    return r;
}

// Members are built in declaration order and destroyed in reverse: the folder exists before the
// store opens a file in it, and the main window, which takes the fleet and queue, is destroyed
// before them.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<platform::SettingsStore> store;
    ui::QtEngineQueue queue;
    platform::ManualTickClock clock;
    res::ScriptedPrompt prompt;
    platform::UdpSocket device;
    std::unique_ptr<commands::Fleet> fleet;
    std::unique_ptr<shell::MainWindow> frame;

    Fixture() {
        store = std::make_unique<platform::SettingsStore>(
            std::filesystem::path(dir.filePath(QStringLiteral("store.ini")).toStdString()));
        // The engine's remote port is set to this socket's port below, so every command frame the
        // fleet sends arrives here; the 200 ms timeout lets Frames stop once nothing more comes.
        device.Create();
        device.Bind(kLoopback, 0);
        device.SetReceiveTimeout(200);
        EngineSettings settings;
        settings.bindAddress = kLoopback;
        settings.commandDestination = kLoopback;
        settings.endpoint.localPort = 0;
        settings.endpoint.remotePort = device.LocalPort();
        fleet = std::make_unique<commands::Fleet>(*store, prompt, queue, clock, settings);
        fleet->StartDiscovery(false, false);
        frame = std::make_unique<shell::MainWindow>(*fleet, queue);
        frame->SetPrompt(&prompt);
    }

    // Adds the record to the fleet table, then passes the outcome's slots and the new count to the
    // presenter so the list shows the row.
    void Add(const DeviceRecord& record) {
        const auto outcome = fleet->table().AddOrRefresh(record);
        frame->view().presenter().OnRecordInserted(outcome.slot, outcome.otherIpSlot,
                                                   outcome.otherMacSlot);
        frame->view().presenter().OnCountChanged(fleet->table().count());
    }

    // Collects the datagrams waiting on the test socket; the loop ends when ReceiveFrom returns
    // one or less, so a one-byte datagram ends it too.
    std::vector<std::vector<std::uint8_t>> Frames() {
        std::vector<std::vector<std::uint8_t>> frames;
        std::uint8_t buffer[1024];
        platform::Datagram info;
        for (;;) {
            const long n = device.ReceiveFrom(buffer, sizeof buffer, info);
            if (n <= 1) {
                break;
            }
            frames.emplace_back(buffer, buffer + n);
        }
        return frames;
    }
};

// Where screenshots of the dialogs go when asked for (PORTELLE_SHOT_DIR).
void Shoot(QWidget& widget, const char* name) {
    // Without PORTELLE_SHOT_DIR nothing is saved.
    if (const char* dir = std::getenv("PORTELLE_SHOT_DIR")) {
        widget.grab().save(QString::fromUtf8(dir) + QLatin1Char('/') + QString::fromUtf8(name));
    }
}

} // namespace

class ToolsPairUpWindowTest : public QObject {
    Q_OBJECT
private slots:
    // Two devices are added and both selected before Pair-Up runs.
    void pairUpAsksPasswordsAndTheDomainAndSendsBothRequests() {
        Fixture f;
        f.Add(Wireless(1, "WL ^-^AW"));
        f.Add(Wireless(2, "WL ^-^AW"));
        f.frame->show();
        f.frame->view().ApplySelection({0, {0, 1}});
        f.frame->UpdateCommandStates();
        QVERIFY(f.frame->action(shell::cmd::kPairUp)->isEnabled());
        QVERIFY(f.frame->action(shell::cmd::kPairUpUn)->isEnabled());

        QStringList titles;
        QStringList domains;
        int startDomain = -1;
        // Sees every dialog the command opens: login dialogs get the password pw and are accepted;
        // any other must be the domain dialog, since dynamic_cast to a reference throws
        // std::bad_cast otherwise.
        f.frame->beforeDialog = [&](QDialog& d) {
            titles << d.windowTitle();
            if (auto* login = dynamic_cast<config::ui::LoginDialog*>(&d)) {
                login->passwordField()->setText(QStringLiteral("pw"));
                login->accept();
                return;
            }
            auto& dialog = dynamic_cast<tools::ui::RegulatoryDomainDialog&>(d);
            QVERIFY(d.findChild<QLabel*>()->text() == QStringLiteral("Select Complying Domain :"));
            for (int k = 0; k < dialog.domainList()->count(); ++k) {
                domains << dialog.domainList()->itemText(k);
            }
            startDomain = dialog.domainList()->currentIndex();
            // The list starts at index 2 and the test picks index 1, the value later found under
            // Pair_Up OPERATIONAREA in the store.
            dialog.domainList()->setCurrentIndex(1);
            Shoot(dialog, "regulatory-domain.png");
            dialog.accept();
        };
        f.frame->RunCommand(shell::cmd::kPairUp);
        // One Authorize dialog per selected device, then the domain dialog once.
        QCOMPARE(titles, (QStringList{QStringLiteral("Authorize"), QStringLiteral("Authorize"),
                                      QStringLiteral("WiFi Regulartory Domain")}));
        QCOMPARE(domains, (QStringList{QStringLiteral("TW (NCC)"), QStringLiteral("US (FCC)"),
                                       QStringLiteral("EU (ETSI)"), QStringLiteral("CN (CCC)")}));
        QCOMPARE(startDomain, 2);
        // Read after RunCommand returns; exactly two frames are expected, and only a few fixed
        // offsets of them are checked.
        const auto frames = f.Frames();
        QCOMPARE(frames.size(), std::size_t{2});
        QCOMPARE(int(frames[0][0]), 0x0B);
        QCOMPARE(int(frames[0][192]), 1);
        QCOMPARE(int(frames[1][109]), 11);
        // Exactly one message is shown, and it carries the new SSID; the engine has no work left.
        QCOMPARE(f.prompt.shown.size(), std::size_t{1});
        QVERIFY(f.prompt.shown[0].text.find("New SSID will be 3c0a01WDS.") != std::string::npos);
        QVERIFY(f.fleet->engine().idle());
        QCOMPARE(f.store->GetInt("Pair_Up", "OPERATIONAREA", -1), 1);
    }

    // With no devices there is no focused row, so the device commands are disabled while Netloom
    // stays enabled.
    void shortcutsNeedAFocusedRowAndNetloomDoesNot() {
        Fixture f;
        f.frame->UpdateCommandStates();
        for (const int id :
             {shell::cmd::kPing, shell::cmd::kConfigByBrowser, shell::cmd::kConfigByTelnet,
              shell::cmd::kPairUp, shell::cmd::kPairUpUn}) {
            QVERIFY(!f.frame->action(id)->isEnabled());
        }
        QVERIFY(f.frame->action(shell::cmd::kNetloom)->isEnabled());
        // The list's context menu carries the device shortcuts, Ping among them, and the
        // device's virtual COM dialog.
        QStringList context;
        // The context menu texts are compared in order.
        for (QAction* action : f.frame->view().actions()) {
            context << action->text();
        }
        QCOMPARE(context,
                 (QStringList{QStringLiteral("Ping..."), QStringLiteral("Config by browser"),
                              QStringLiteral("Config by Telnet"), QStringLiteral("Virtual Com")}));
    }

    // Each fake program writes its arguments, each followed by a NUL, to $RECORD.tmp and then
    // renames it, so the record appears only when complete and the waiting loop never reads half
    // of it.
    void telnetReachesTheTerminalAsAnArgumentVector() {
        QTemporaryDir bin;
        const QString record = bin.filePath(QStringLiteral("args"));
        for (const char* name : {"x-terminal-emulator", "telnet"}) {
            const std::string path = bin.filePath(QString::fromUtf8(name)).toStdString();
            std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > "
                                   "\"$RECORD.tmp\"\nmv \"$RECORD.tmp\" \"$RECORD\"\n";
            // owner_all sets the mode to read, write and execute for the owner, enough for a PATH
            // lookup to run the script.
            std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        }
        const QByteArray oldPath = qgetenv("PATH");
        // The fake folder goes first in PATH so its programs are found before any installed ones.
        qputenv("PATH", bin.path().toUtf8() + ":" + oldPath);
        qputenv("RECORD", record.toUtf8());
        qunsetenv("TERMINAL");

        Fixture f;
        f.Add(Wireless(7, "WL ^-^SW"));
        f.frame->show();
        f.frame->view().ApplySelection({0, {0}});
        f.frame->UpdateCommandStates();
        f.frame->RunCommand(shell::cmd::kConfigByTelnet);
        // Waits up to 500 × 10 ms, 5 seconds, for the record while the event loop runs.
        for (int k = 0; k < 500 && !QFile::exists(record); ++k) {
            QTest::qWait(10);
        }
        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> args = file.readAll().split('\0');
        QCOMPARE(args, (QList<QByteArray>{"-e", "telnet", "10.77.16.7", ""}));
        QVERIFY(f.prompt.shown.empty());
        qputenv("PATH", oldPath);
    }
};

// QTEST_MAIN builds main around this class; the moc include supplies the Q_OBJECT code for a class
// defined in a .cpp file.
QTEST_MAIN(ToolsPairUpWindowTest)
#include "ToolsPairUpWindowTest.moc"
