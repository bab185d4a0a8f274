#include "shell/PortelleApplication.h"

#include "commands/Fleet.h"
#include "commands/Notices.h"
#include "inventory/ui/QtPrompt.h"
#include "inventory/ui/UiText.h"
#include "platform/ExitSignals.h"
#include "platform/HostAddress.h"
#include "platform/SettingsStore.h"
#include "platform/SingleInstance.h"
#include "resources/StringTable.h"
#include "shell/AboutDialog.h"
#include "shell/MainWindow.h"
#include "shell/RowDump.h"
#include "shell/ToolbarIcons.h"
#include "tools/SystemReachability.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QTranslator>

#include <chrono>
#include <memory>

namespace shell {

namespace {

constexpr std::string_view kInstanceName = "FleetdeskExecuteOnce";
// The optional translation, looked up beside the executable.
constexpr const char* kTranslationFile = "FleetdeskCh.qm";

} // namespace

int RunPortelle(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("portelle"));
    app.setWindowIcon(ApplicationIcon());

    // A second copy waits about five seconds for the first to end, then gives up.
    platform::SingleInstance instance(kInstanceName);
    if (!instance.AcquireWaiting(5, std::chrono::seconds(1))) {
        inventory::ui::QtPrompt prompt;
        prompt.Message(res::Text(res::kAlreadyRunning), res::Icon::Warning, res::Buttons::Ok);
        return 1;
    }

    // Every text goes through the translator; Qt works in Unicode, so a translation needs no
    // character-set switch of the fonts.
    QTranslator translator;
    if (translator.load(QDir(QCoreApplication::applicationDirPath())
                            .filePath(QString::fromLatin1(kTranslationFile)))) {
        QCoreApplication::installTranslator(&translator);
    }

    auto splash = std::make_unique<AboutDialog>(true);
    splash->show();
    QApplication::processEvents();

    platform::SettingsStore store =
        platform::SettingsStore::ForApplication(res::Text(res::kAppTitle));
    inventory::ui::QtPrompt prompt(splash.get());
    inventory::ui::QtEngineQueue queue;
    platform::SystemTickClock clock;
    inventory::EngineSettings settings;
    settings.pcAddress = platform::OwnHostAddress();
    commands::Fleet fleet(store, prompt, queue, clock, settings);
    // Borrowed addresses are returned at exit; SIGINT and SIGTERM leave through the same exit.
    tools::SystemReachability reach;
    fleet.SetReachability(&reach);
    platform::ExitSignals exitSignals;
    QSocketNotifier onExitSignal(exitSignals.ReadFd(), QSocketNotifier::Read);
    QObject::connect(&onExitSignal, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    int result = 0;
    {
        MainWindow frame(fleet, queue);
        frame.setWindowTitle(inventory::ui::T(res::kAppTitle));
        QApplication::setQuitOnLastWindowClosed(false);
        QObject::connect(&frame, &MainWindow::closed, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        frame.show();
        // The splash closes with the first message of the discovery threads.
        AboutDialog* splashWindow = splash.get();
        QObject::connect(&frame.view().queue(), &inventory::ui::QtEngineQueue::messageHandled,
                         splashWindow, &QWidget::close, Qt::SingleShotConnection);
        frame.view().StartDiscovery();

        const QString dumpPath = qEnvironmentVariable("PORTELLE_DUMP_ROWS");
        if (!dumpPath.isEmpty()) {
            bool ok = false;
            const double seconds = qEnvironmentVariable("PORTELLE_DUMP_AFTER").toDouble(&ok);
            QTimer::singleShot(
                static_cast<int>((ok && seconds > 0 ? seconds : 3.0) * 1000), &frame,
                [&frame, dumpPath] {
                    if (!WriteRowDump(frame.view().presenter(), frame.paneText(), dumpPath)) {
                        QCoreApplication::exit(2);
                        return;
                    }
                    frame.close();
                });
        }
        result = app.exec();
        frame.view().StopDiscovery();
        splash.reset();
    }
    reach.ReturnAddresses();
    fleet.SetReachability(nullptr);
    // The settings are written at exit; when that fails the user learns which file and why.
    inventory::ui::QtPrompt exitPrompt;
    commands::ReportSaveFailure(fleet.Save(), exitPrompt);
    for (const std::string& why : reach.TakeReturnFailures()) {
        exitPrompt.Message(res::Format(res::kAddressNotReturned, why.c_str()), res::Icon::Warning,
                           res::Buttons::Ok);
    }
    return result;
}

} // namespace shell
