/*
 * Runs the graphical program from start to exit in one function, with a helper that describes the
 * command line. RunPortelle answers --help and --version before Qt starts. Otherwise it takes the
 * single-instance lock, loads an optional translation and shows a splash. It then builds the
 * settings store, prompt, queue, clock and engine settings that Fleet shares with the main window.
 * When the event loop ends, discovery stops and the window is destroyed before borrowed addresses
 * are returned and the settings saved, and a fresh prompt reports any failures.
 */
#include "shell/PortelleApplication.h"

#include "commands/Fleet.h"
#include "commands/Notices.h"
#include "inventory/ui/QtPrompt.h"
#include "inventory/ui/UiText.h"
#include "platform/ExitSignals.h"
#include "platform/HostAddress.h"
#include "platform/ManPage.h"
#include "platform/Privileged.h"
#include "platform/SettingsStore.h"
#include "platform/SingleInstance.h"
#include "resources/StringTable.h"
#include "resources/Version.h"
#include "shell/AboutDialog.h"
#include "shell/MainWindow.h"
#include "shell/RowDump.h"
#include "shell/ToolbarIcons.h"
#include "tools/SystemReachability.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QTimer>
#include <QTranslator>

#include <cctype>
#include <chrono>
#include <iostream>
#include <memory>

namespace shell {

namespace {

// The lock name given to SingleInstance; a copy started while another holds it fails
// AcquireWaiting and exits with status 1.
constexpr std::string_view kInstanceName = "FleetdeskExecuteOnce";
// The optional translation, looked up beside the executable.
constexpr const char* kTranslationFile = "FleetdeskCh.qm";

// The one description of the command line: --help and the manual page.
platform::ManPage Page() {
    // A new description is built on each call; here only the info-option check at the top of
    // RunPortelle uses it.
    platform::ManPage page;
    page.name = "portelle";
    page.summary = "find and configure networked serial servers, gateways and switches";
    page.version = PORTELLE_VERSION;
    // Two usage forms: no arguments starts the window, and the info options are answered by
    // RunPortelle before any widget exists.
    page.synopsis = {"", "--help | --version"};
    page.description = {
        "portelle searches the local network for the maker's serial device servers, protocol "
        "gateways, wireless units and managed switches and lists them with their addresses, "
        "models and firmware. From the list it sets their network and serial-port settings, "
        "logs in, changes passwords, locates, restarts and resets devices, and saves or loads "
        "their settings as .adm files.",
        "A device in another subnet is reached by borrowing a free address in its subnet for "
        "the time of the command; the address is returned afterwards.",
        "The same commands are available to scripts in portelle-cli(1)."};
    page.options = {{"-h, --help", "", "print this help and exit", {}},
                    {"--version", "", "print the program's title and version and exit", {}}};
    page.sections = {
        {"Files",
         {"/usr/share/portelle/Portelle.ini: the model table (a copy beside the executable "
          "takes precedence).",
          "$XDG_CONFIG_HOME/Tavo (default ~/.config/Tavo): the per-user settings, mode 0600.",
          "$XDG_DATA_HOME/portelle (default ~/.local/share/portelle): Devices.ini and the "
          "folders of settings files and firmware."}},
        {"Privileges",
         {"portelle runs as an ordinary user; only one copy runs per user at a time (a lock "
          "under $XDG_RUNTIME_DIR). A receive buffer larger than net.core.rmem_max, borrowed "
          "addresses, ARP probes and raw ICMP need CAP_NET_ADMIN or CAP_NET_RAW: the helper "
          "portelle-netpriv holds them for the program, see portelle-cli(1). Without them, "
          "each affected step says which capability is missing and how to grant it."}}};
    // These match RunPortelle's returns: 0 when the event loop ends normally, 1 when the instance
    // lock is not acquired.
    page.exitStatuses = {{0, "the window was closed"},
                         {1, "another copy is running, or the program could not start"}};
    page.seeAlso = {"portelle-cli(1)", "netloom(1)"};
    return page;
}

} // namespace

int RunPortelle(int argc, char** argv) {
    // Answered before anything opens a window or a socket.
    if (argc == 2) {
        // Only a lone argument is checked. AnswerInfoOption prints to stdout and returns a status
        // when argv[1] is an info option, and nothing otherwise. So `portelle --version` exits
        // here, while any other argument falls through and starts the program.
        if (const auto status =
                platform::AnswerInfoOption(argv[1], Page(), res::Text(res::kAppTitle), std::cout)) {
            return *status;
        }
    }
    // QApplication must exist before any widget, including the warning a second copy shows just
    // below.
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("portelle"));
    app.setWindowIcon(ApplicationIcon());

    // A second copy waits about five seconds for the first to end, then gives up.
    platform::SingleInstance instance(kInstanceName);
    // Arguments 5 and one second give the wait of about five seconds described above. The failure
    // prompt has no parent because no window exists yet.
    if (!instance.AcquireWaiting(5, std::chrono::seconds(1))) {
        inventory::ui::QtPrompt prompt;
        prompt.Message(res::Text(res::kAlreadyRunning), res::Icon::Warning, res::Buttons::Ok);
        return 1;
    }

    // Every text goes through the translator; Qt works in Unicode, so a translation needs no
    // character-set switch of the fonts.
    QTranslator translator;
    // A missing or unreadable file leaves the texts untranslated. The translator is a local that
    // outlives app.exec(), which it must, because Qt keeps only a pointer to it.
    if (translator.load(QDir(QCoreApplication::applicationDirPath())
                            .filePath(QString::fromLatin1(kTranslationFile)))) {
        QCoreApplication::installTranslator(&translator);
    }

    // processEvents lets the splash paint before the slower construction below, which would
    // otherwise run with no event processing until exec.
    auto splash = std::make_unique<AboutDialog>(true);
    splash->show();
    QApplication::processEvents();

    platform::SettingsStore store =
        platform::SettingsStore::ForApplication(res::Text(res::kAppTitle));
    // Prompts raised during the run are parented to the splash. Store, prompt, queue, clock and
    // settings are handed to Fleet, and because they are declared before fleet they are destroyed
    // after it.
    inventory::ui::QtPrompt prompt(splash.get());
    inventory::ui::QtEngineQueue queue;
    platform::SystemTickClock clock;
    inventory::EngineSettings settings;
    // The host address is read once here; the engine settings keep that value for the whole run.
    settings.pcAddress = platform::OwnHostAddress();
    commands::Fleet fleet(store, prompt, queue, clock, settings);
    // Borrowed addresses are returned at exit; SIGINT and SIGTERM leave through the same exit.
    tools::SystemReachability reach;
    // reach is declared after fleet and so destroyed before it; that is why the pointer is reset
    // to null near the end.
    fleet.SetReachability(&reach);
    platform::ExitSignals exitSignals;
    // ExitSignals exposes a readable descriptor, and watching it turns SIGINT or SIGTERM into a
    // normal quit. The same cleanup after exec() then runs as for a closed window.
    QSocketNotifier onExitSignal(exitSignals.ReadFd(), QSocketNotifier::Read);
    QObject::connect(&onExitSignal, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    int result = 0;
    {
        MainWindow frame(fleet, queue);
        frame.setWindowTitle(inventory::ui::T(res::kAppTitle));
        // Quitting does not depend on which top-level windows remain, such as the splash. The loop
        // ends through the frame's closed signal, queued so the close handler finishes first, or
        // through an exit signal.
        QApplication::setQuitOnLastWindowClosed(false);
        QObject::connect(&frame, &MainWindow::closed, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        frame.show();
        // The splash closes with the first message of the discovery threads.
        AboutDialog* splashWindow = splash.get();
        // SingleShotConnection disconnects after the first messageHandled, so the splash is closed
        // once. The connection is made before StartDiscovery so the first message cannot be
        // missed.
        QObject::connect(&frame.view().queue(), &inventory::ui::QtEngineQueue::messageHandled,
                         splashWindow, &QWidget::close, Qt::SingleShotConnection);
        frame.view().StartDiscovery();
        // A receive buffer smaller than asked (no capability, low net.core.rmem_max) loses
        // replies when many devices answer at once: say so for a while, and how to fix it.
        if (fleet.engine().HasEndpoint()) {
            const auto& endpoint = fleet.engine().endpoint();
            // A notice is returned when the socket got a smaller buffer than configured. Its first
            // letter is capitalised and a full stop added, and it stays in the status bar for
            // 30000 ms.
            if (auto notice = platform::ReceiveBufferNotice(endpoint.config().receiveBufferBytes,
                                                            endpoint.ReceiveBufferSize())) {
                (*notice)[0] =
                    static_cast<char>(std::toupper(static_cast<unsigned char>((*notice)[0])));
                frame.statusBar()->showMessage(QString::fromStdString(*notice + "."), 30000);
            }
        }

        // The delay falls back to 3 seconds when PORTELLE_DUMP_AFTER is unset, unparsable, zero or
        // negative. So 1.5 fires after 1500 ms, and abc after 3000 ms.
        const QString dumpPath = qEnvironmentVariable("PORTELLE_DUMP_ROWS");
        if (!dumpPath.isEmpty()) {
            bool ok = false;
            const double seconds = qEnvironmentVariable("PORTELLE_DUMP_AFTER").toDouble(&ok);
            // The frame is the timer's context object, so the lambda cannot run after the frame is
            // destroyed; this makes capturing it by reference sound.
            QTimer::singleShot(
                static_cast<int>((ok && seconds > 0 ? seconds : 3.0) * 1000), &frame,
                [&frame, dumpPath] {
                    if (!WriteRowDump(frame.view().presenter(), frame.paneText(), dumpPath)) {
                        // A failed write ends the loop with status 2, which becomes RunPortelle's
                        // result. A successful one closes the frame, whose closed signal quits
                        // with 0.
                        QCoreApplication::exit(2);
                        return;
                    }
                    frame.close();
                });
        }
        result = app.exec();
        // Discovery is stopped while the frame and its view still exist, and the splash is
        // destroyed before the exit prompts below.
        frame.view().StopDiscovery();
        splash.reset();
    }
    // Addresses are returned only after the window is gone and discovery has stopped; the
    // reachability is then detached from fleet.
    reach.ReturnAddresses();
    fleet.SetReachability(nullptr);
    // The settings are written at exit; when that fails the user learns which file and why.
    inventory::ui::QtPrompt exitPrompt;
    commands::ReportSaveFailure(fleet.Save(), exitPrompt);
    // Each address that could not be returned gets its own warning, shown after the save report.
    for (const std::string& why : reach.TakeReturnFailures()) {
        exitPrompt.Message(res::Format(res::kAddressNotReturned, why.c_str()), res::Icon::Warning,
                           res::Buttons::Ok);
    }
    // The value from app.exec(): 0 after a close or an exit signal, 2 after a failed row dump.
    return result;
}

} // namespace shell
