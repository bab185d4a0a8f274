/*
 * Starts the program in one of three ways: an info option such as --help is answered before
 * anything else, --scan anywhere on the command line runs a headless scan, and otherwise the
 * window opens. Page is the single description of the command line that help text, usage errors
 * and the manual page are built from. The headless path parses its options, takes the
 * single-instance lock, scans for the given time and then writes the exports that were asked for.
 * The window path stores the adapter argument in the settings, reads it back as the bind address
 * and sends the start-up request before the event loop runs.
 */
#include "topology/ui/App.h"

#include "platform/ManPage.h"
#include "platform/SettingsStore.h"
#include "platform/SingleInstance.h"
#include "topology/Export.h"
#include "topology/Strings.h"
#include "topology/ui/Drawing.h"
#include "topology/ui/MainWindow.h"

#include <QApplication>
#include <QMessageBox>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

namespace topology::ui {
namespace {

// The one description of the command line: --help, usage errors and the manual page.
platform::ManPage Page() {
    platform::ManPage page;
    page.name = "netloom";
    page.summary = "show how the managed switches of a network are linked";
    // The version is the one in the program's title ("Netloom V1.31").
    const std::string_view title = text::kAppTitle.text;
    // Everything after the last 'V' in the title becomes the version, so a title ending in "V2.5"
    // gives "2.5"; a title without any 'V' gives npos + 1 = 0, which is the whole title.
    page.version = std::string(title.substr(title.rfind('V') + 1));
    page.synopsis = {"[ADAPTER-ADDRESS]",
                     "--scan SECONDS [--bind ADDRESS] [--ring-check] [--save-text FILE] "
                     "[--save-jpeg FILE]",
                     "--help | --version"};
    page.description = {
        "netloom asks every managed switch on the local network for its neighbours and draws the "
        "links between them: which port of which switch leads where, and where a ring is "
        "closed or open. Started with the address of a network adapter, it searches through "
        "that adapter only and remembers the choice.",
        "With --scan it opens no window: it searches for the given time, then writes the text "
        "or picture export and prints the ring check, for scripts."};
    page.options = {
        {"--scan", "SECONDS", "search this long without a window, then write what was asked", {}},
        {"--bind",
         "ADDRESS",
         "search through the adapter with this IPv4 address (with --scan)",
         {}},
        {"--ring-check", "", "check the rings and print what was found (with --scan)", {}},
        {"--save-text", "FILE", "write the topology as text (with --scan)", {}},
        {"--save-jpeg", "FILE", "write the drawing as a JPEG picture (with --scan)", {}},
        {"-h, --help", "", "print this help and exit", {}},
        {"--version", "", "print the program's title and version and exit", {}},
    };
    page.sections = {
        {"Files",
         {"The chosen adapter is kept in the per-user settings under $XDG_CONFIG_HOME/Tavo "
          "(default ~/.config/Tavo)."}},
        {"Privileges",
         {"netloom runs as an ordinary user. Only one copy runs per user at a time (a lock "
          "under $XDG_RUNTIME_DIR)."}}};
    page.exitStatuses = {{0, "success"},
                         {1, "the search could not be sent, another copy is running, or a file "
                             "could not be written"},
                         {2, "bad command line"}};
    page.seeAlso = {"portelle(1)", "portelle-cli(1)"};
    return page;
}

void Usage(std::ostream& out) {
    platform::WriteHelp(Page(), out);
}

QString Q(std::string_view text) {
    // Each byte becomes one character, so the text is read as Latin-1.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

bool TakeInstance(platform::SingleInstance& instance) {
    return instance.AcquireWaiting(5, std::chrono::seconds(1));
}

} // namespace

std::optional<HeadlessOptions> ParseHeadless(int argc, char** argv, bool& isHeadless,
                                             std::string& error) {
    isHeadless = false;
    // The first pass only looks for --scan, so it can appear anywhere and all other arguments can
    // be checked knowing the mode.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--scan") == 0) {
            isHeadless = true;
        }
    }
    if (!isHeadless) {
        return std::nullopt;
    }
    HeadlessOptions options;
    bool haveSeconds = false;
    // The value lambda advances i past the value it takes, so a value such as a file name is never
    // mistaken for an option.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            into = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--scan") {
            if (!value(v)) {
                return std::nullopt;
            }
            char* end = nullptr;
            options.seconds = std::strtod(v.c_str(), &end);
            // The check rejects text that is empty or has trailing characters ("5s"), NaN (which
            // fails >= 0), negatives, and anything over 86400; "2.5" passes.
            if (end == v.c_str() || *end != '\0' || !(options.seconds >= 0) ||
                options.seconds > 86400) {
                error = "--scan needs a number of seconds";
                return std::nullopt;
            }
            haveSeconds = true;
        } else if (arg == "--bind") {
            if (!value(v)) {
                return std::nullopt;
            }
            if (!platform::ParseIpv4(v)) {
                error = "--bind needs an IPv4 address";
                return std::nullopt;
            }
            // The text is kept here and RunNetloom parses it again, relying on this check to
            // dereference the result.
            options.bind = v;
        } else if (arg == "--ring-check") {
            options.ringCheck = true;
        } else if (arg == "--save-text") {
            if (!value(v)) {
                return std::nullopt;
            }
            options.textFile = v;
        } else if (arg == "--save-jpeg") {
            if (!value(v)) {
                return std::nullopt;
            }
            options.jpegFile = v;
        } else {
            // Any other argument is an error in this mode, including the window's bare adapter
            // address.
            error = "unknown argument " + arg;
            return std::nullopt;
        }
    }
    // If --scan appears twice, the later value wins, because the loop overwrites options.seconds.
    if (!haveSeconds) {
        error = "--scan needs a number of seconds";
        return std::nullopt;
    }
    return options;
}

int RunHeadless(const HeadlessOptions& options, const EngineConfig& config, std::ostream& out,
                std::ostream& err) {
    TopologyEngine engine(config);
    // The handler runs on the receive thread for every reply that overflows the table, and
    // exchange lets only the first one print the message.
    std::atomic<bool> toldFull{false};
    engine.SetTableFullHandler([&] {
        if (!toldFull.exchange(true)) {
            err << text::kTooManySwitches.text << std::endl;
        }
    });
    // A failed Open is silent here; the closed socket then makes SendDiscovery fail, which reports
    // the error and exits with 1.
    engine.Start();
    if (!engine.SendDiscovery(RequestKind::StartUp)) {
        err << text::kUnableToSend.text << std::endl;
        // Returning destroys the engine, whose destructor runs Stop and joins the thread.
        return 1;
    }
    // A double-valued duration keeps fractional seconds, so --scan 2.5 waits 2.5 seconds.
    std::this_thread::sleep_for(std::chrono::duration<double>(options.seconds));
    // Stopping first means no reply can change the table while it is checked and exported.
    engine.Stop();

    if (options.ringCheck) {
        const RingCheckResult result = engine.RingCheck();
        for (const std::string& notice : result.notices) {
            out << notice << '\n';
        }
        out << result.Message() << std::endl;
        // The ring layout is applied before the exports, so the text and the picture both show it.
        engine.ApplyRing(result);
    }
    // Both files are attempted even if the first write fails, and either failure makes the exit
    // code 1.
    int code = 0;
    if (options.textFile) {
        const std::string text =
            engine.Read([](SwitchTable& table) { return FormatTextExport(table); });
        if (!WriteFileReplacing(*options.textFile, text)) {
            err << "netloom: cannot write " << *options.textFile << std::endl;
            code = 1;
        }
    }
    if (options.jpegFile) {
        const QImage image =
            engine.Read([](SwitchTable& table) { return RenderCanvas(table, DrawState{}); });
        const QByteArray jpeg = EncodeJpeg(image);
        // An empty result means the JPEG encoding failed, and it is reported the same way as a
        // failed write.
        if (jpeg.isEmpty() ||
            !WriteFileReplacing(
                *options.jpegFile,
                std::string_view(jpeg.constData(), static_cast<std::size_t>(jpeg.size())))) {
            err << "netloom: cannot write " << *options.jpegFile << std::endl;
            code = 1;
        }
    }
    return code;
}

platform::Ipv4 BindAddressFromSetting(const std::string& value) {
    if (value.size() < 7) {
        return 0;
    }
    // Like the classic address parser, text that is no address reads as 255.255.255.255, to
    // which nothing binds: the socket then stays closed and the first request reports it.
    return platform::ParseIpv4(value).value_or(kLimitedBroadcast);
}

int RunNetloom(int argc, char** argv) {
    // Answered before anything opens a window or a socket.
    if (argc == 2) {
        if (const auto status =
                platform::AnswerInfoOption(argv[1], Page(), text::kAppTitle.text, std::cout)) {
            return *status;
        }
    }
    bool headless = false;
    std::string error;
    const std::optional<HeadlessOptions> options = ParseHeadless(argc, argv, headless, error);
    // --scan was seen but the options did not parse: print the error and the usage, and exit with
    // 2.
    if (headless) {
        if (!options) {
            std::cerr << "netloom: " << error << '\n';
            Usage(std::cerr);
            return 2;
        }
        // The offscreen platform lets the scan run without a display; a platform the user has
        // already chosen is kept.
        if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
        // No widgets are created on this path, so a QGuiApplication is enough for rendering the
        // picture.
        QGuiApplication app(argc, argv);
        platform::SingleInstance instance(text::kInstanceName);
        if (!TakeInstance(instance)) {
            std::cerr << text::kAlreadyExecuted.text << std::endl;
            return 1;
        }
        EngineConfig config;
        // ParseHeadless has already checked that this text parses, so the dereference holds.
        config.bindAddress = options->bind ? *platform::ParseIpv4(*options->bind) : 0;
        return RunHeadless(*options, config, std::cout, std::cerr);
    }

    QApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    // The program name is dropped, leaving at most the adapter address.
    args.removeFirst();
    // The window accepts at most one argument and rejects anything starting with "--", since the
    // info options were answered earlier.
    if (args.size() > 1 || (!args.isEmpty() && args[0].startsWith("--"))) {
        Usage(std::cerr);
        return 2;
    }

    platform::SingleInstance instance(text::kInstanceName);
    if (!TakeInstance(instance)) {
        QMessageBox::warning(nullptr, Q(text::kAppTitle.text), Q(text::kAlreadyExecuted.text));
        return 1;
    }

    platform::SettingsStore settings =
        platform::SettingsStore::ForApplication(text::kAppTitle.text);
    // Written on every start: with no argument the value becomes empty, which
    // BindAddressFromSetting later reads as 0.
    settings.SetString(text::kSettingsSection, text::kSettingsKey,
                       args.isEmpty() ? std::string() : args[0].toStdString());
    settings.Save();

    EngineConfig config;
    TopologyEngine engine(config);
    // The window exists before the socket is opened, so a failure to send can be shown in it.
    MainWindow window(engine);
    window.show();

    const std::string setting = settings.GetString(text::kSettingsSection, text::kSettingsKey, "0");
    // Set before Start, because Open binds to the address stored at that moment.
    engine.Socket().SetBindAddress(BindAddressFromSetting(setting));
    engine.Start();
    if (!engine.SendDiscovery(RequestKind::StartUp)) {
        window.ShowMessage(Q(text::kUnableToSend.text));
        // The process exits before the event loop ever runs.
        return 1;
    }
    return app.exec();
}

} // namespace topology::ui
