// portelle-redirector: local serial ports ("COM5") bridged to the serial device servers over TCP.
//
//   portelle-redirector serve [--system] [--detached]   the daemon, in the foreground (exit
//                                                       status 3: another one already serves)
//   portelle-redirector status [--format table|json]    the ports, their links and counters
//   portelle-redirector monitor [--interval MS]         the same, refreshed in the terminal
//   portelle-redirector trace COM5                      the bytes through one port, in hex
//   portelle-redirector add COM5 (--connect HOST:PORT | --listen PORT) [--restore]
//   portelle-redirector remove COM5
//
// The daemon's control socket is $XDG_RUNTIME_DIR/portelle/redirector.sock; the other
// subcommands are its clients (add and remove start the daemon when none runs).

#include "redirector/Daemon.h"
#include "vcom/RedirectorClient.h"
#include "vcom/RedirectorProtocol.h"

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <thread>

namespace {

using nlohmann::json;

// Points at the daemon only while Serve's daemon object lives, so the signal handler can forward a
// stop; Serve clears it before that object goes out of scope.
redirector::Daemon* g_daemon = nullptr;
// Polled by the Monitor and Trace loops; volatile sig_atomic_t, so the signal handler may write
// it.
volatile std::sig_atomic_t g_stop = 0;

// Does only async-signal-safe work: sets the flag, then forwards to the daemon, whose RequestStop
// is declared async-signal-safe.
void OnSignal(int) {
    g_stop = 1;
    if (g_daemon != nullptr) {
        g_daemon->RequestStop();
    }
}

// sa_flags stays zero, so SA_RESTART is not set and a blocking call interrupted by SIGINT or
// SIGTERM returns EINTR instead of resuming.
void CatchSignals() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // With SIGPIPE ignored, writing to a socket whose peer has gone fails with EPIPE instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);
}

// Returns 3 when another redirector already answers on the socket, 1 for any other start failure,
// and 0 once Run returns after a stop request.
int Serve(bool system, bool detached) {
    if (detached) {
        // Started on demand by a client: a session of its own where it can have one (a process
        // group leader cannot), no terminal, deaf to the hang-up of the client's terminal.
        ::setsid();
        std::signal(SIGHUP, SIG_IGN);
        // Only stdin and stdout go to /dev/null; stderr is kept, so a Start failure is still
        // reported. If /dev/null cannot be opened, both stay as they were.
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::close(null);
        }
    }
    redirector::DaemonOptions options;
    options.systemLinks = system;
    redirector::Daemon daemon(options);
    // The pointer is set and the handlers installed before Start, so a signal that arrives during
    // start-up already reaches this daemon.
    g_daemon = &daemon;
    CatchSignals();
    if (auto started = daemon.Start(); !started) {
        std::fprintf(stderr, "portelle-redirector: %s\n", started.failure().detail.c_str());
        g_daemon = nullptr;
        // Another redirector already serves this user: a status of its own, so the service
        // manager does not start this one again and again.
        return started.failure().messageId == redirector::kAlreadyServing ? 3 : 1;
    }
    // Flushed at once: Run does not return until a stop is requested, and stdout is block-buffered
    // when it is not a terminal.
    std::printf("portelle-redirector ready on %s\n", options.socketPath.c_str());
    std::fflush(stdout);
    daemon.Run();
    g_daemon = nullptr;
    return 0;
}

platform::Result<vcom::RedirectorConnection> Connect() {
    return vcom::RedirectorConnection::Open(vcom::RedirectorSocketPath());
}

// A port with both flags set shows as connect; a port with neither shows "-".
std::string Mode(const vcom::RedirectorPort& p) {
    if (p.connect) {
        return "connect " + p.remoteHost + ":" + std::to_string(p.remotePort);
    }
    if (p.listen) {
        return "listen " + std::to_string(p.listenPort);
    }
    return "-";
}

// The fixed column widths are shared by the header and the rows. A port's error text gets a line
// of its own under the row, but only while its link is not "connected".
void PrintTable(const std::vector<vcom::PortStatus>& ports) {
    std::printf("%-7s %-26s %-8s %-13s %-5s %12s %12s %6s  %s\n", "PORT", "MODE", "RESTORE", "LINK",
                "OPEN", "TO DEVICE", "FROM DEVICE", "RECONN", "TTY");
    for (const vcom::PortStatus& s : ports) {
        std::printf("%-7s %-26s %-8s %-13s %-5s %12llu %12llu %6u  %s\n", s.settings.name.c_str(),
                    Mode(s.settings).c_str(), s.settings.restore ? "yes" : "no", s.link.c_str(),
                    s.open ? "yes" : "no", static_cast<unsigned long long>(s.toDevice),
                    static_cast<unsigned long long>(s.fromDevice), s.reconnects,
                    s.linkName.c_str());
        if (!s.error.empty() && s.link != "connected") {
            std::printf("        %s\n", s.error.c_str());
        }
    }
    if (ports.empty()) {
        std::printf("(no ports)\n");
    }
}

// Exits 1 when the socket cannot be opened or the status cannot be read. The JSON form wraps the
// list in an object under "ports".
int Status(const std::string& format) {
    auto connection = Connect();
    if (!connection) {
        std::fprintf(stderr, "portelle-redirector: %s\n", connection.failure().detail.c_str());
        return 1;
    }
    const auto ports = vcom::ReadRedirectorStatus(*connection);
    if (!ports) {
        std::fprintf(stderr, "portelle-redirector: %s\n", ports.failure().detail.c_str());
        return 1;
    }
    if (format == "json") {
        json list = json::array();
        for (const vcom::PortStatus& s : *ports) {
            list.push_back(vcom::StatusToJson(s));
        }
        std::cout << json{{"ports", list}}.dump(2) << "\n";
    } else {
        PrintTable(*ports);
    }
    return 0;
}

// One connection is reused for every refresh. The loop ends only on SIGINT or SIGTERM, and either
// gives exit status 130; a failed read gives 1.
int Monitor(int intervalMs) {
    CatchSignals();
    auto connection = Connect();
    if (!connection) {
        std::fprintf(stderr, "portelle-redirector: %s\n", connection.failure().detail.c_str());
        return 1;
    }
    while (g_stop == 0) {
        const auto ports = vcom::ReadRedirectorStatus(*connection);
        if (!ports) {
            std::fprintf(stderr, "portelle-redirector: %s\n", ports.failure().detail.c_str());
            return 1;
        }
        // ANSI escapes: cursor to the top left, then clear the screen, so each refresh redraws in
        // place.
        std::printf("\x1b[H\x1b[2J");
        const std::time_t now = std::time(nullptr);
        char when[32];
        std::strftime(when, sizeof when, "%H:%M:%S", std::localtime(&now));
        std::printf("portelle-redirector port monitor, %s (Ctrl-C ends)\n\n", when);
        PrintTable(*ports);
        std::fflush(stdout);
        // The wait runs in 50 ms steps so a signal is noticed within one step. 1000 ms is 20
        // steps; 120 ms rounds up to three steps, 150 ms.
        for (int waited = 0; waited < intervalMs && g_stop == 0; waited += 50) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    return 130;
}

// Subscribes with a "trace" call, then only reads. A read that times out after 200 ms yields no
// line, so g_stop is checked at least that often. Lines that do not parse as a trace record are
// skipped.
int Trace(const std::string& com) {
    CatchSignals();
    auto connection = Connect();
    if (!connection) {
        std::fprintf(stderr, "portelle-redirector: %s\n", connection.failure().detail.c_str());
        return 1;
    }
    if (auto reply = connection->Call({{"op", "trace"}, {"com", com}}); !reply) {
        std::fprintf(stderr, "portelle-redirector: %s\n", reply.failure().detail.c_str());
        return 1;
    }
    while (g_stop == 0) {
        auto line = connection->ReadLine(200);
        if (!line) {
            std::fprintf(stderr, "portelle-redirector: %s\n", line.failure().detail.c_str());
            return 1;
        }
        if (!line->has_value()) {
            continue;
        }
        const auto record = vcom::TraceFromJson(**line);
        if (!record) {
            continue;
        }
        // The millisecond timestamp splits into whole seconds, printed as local time, and a
        // remainder shown after the dot. 3723045 gives second 3723 and ".045".
        const auto seconds = static_cast<std::time_t>(record->millis / 1000);
        char when[32];
        std::strftime(when, sizeof when, "%H:%M:%S", std::localtime(&seconds));
        std::printf("%s.%03d %s %4zu  %s\n", when,
                    static_cast<int>(static_cast<long long>(record->millis) % 1000),
                    record->toDevice ? "-> device" : "<- device", record->bytes.size(),
                    vcom::HexText(record->bytes).c_str());
        std::fflush(stdout);
    }
    return 130;
}

// On failure, vcom's reporter prints the failure and the exit status is 1.
int Report(const platform::Result<void>& result) {
    if (!result) {
        vcom::ReportRedirectorFailure(result.failure());
        return 1;
    }
    return 0;
}

int Add(const std::string& com, const std::string& connect, int listen, bool restore) {
    std::string host;
    int port = 0;
    if (!connect.empty()) {
        const auto colon = connect.rfind(':');
        try {
            port = colon == std::string::npos ? -1 : std::stoi(connect.substr(colon + 1));
        } catch (const std::exception&) {
            port = -1;
        }
        host = colon == std::string::npos ? "" : connect.substr(0, colon);
        if (host.empty() || port < 1 || port > 65535) {
            std::fprintf(stderr, "portelle-redirector: --connect takes HOST:PORT\n");
            return 2;
        }
    }
    auto redirector = vcom::OpenRedirector();
    if (!redirector) {
        return Report(redirector.failure());
    }
    vcom::RedirectorPort settings;
    settings.name = com;
    settings.connect = !connect.empty();
    settings.remoteHost = host;
    // The remote port is 0 without --connect; a --listen of 0 (its default) leaves listen off. A
    // command with neither option sends both modes off.
    settings.remotePort = static_cast<std::uint16_t>(settings.connect ? port : 0);
    settings.listen = listen > 0;
    settings.listenPort = static_cast<std::uint16_t>(listen);
    settings.restore = restore;
    const auto step = vcom::ConfigurePort(**redirector, settings);
    return Report(step);
}

int Remove(const std::string& com) {
    auto redirector = vcom::OpenRedirector();
    if (!redirector) {
        return Report(redirector.failure());
    }
    return Report((*redirector)->Remove(com));
}

} // namespace

// A parse error maps to 2, except for --help and --version, for which app.exit returns 0.
// require_subcommand(1) lets exactly one subcommand through, and the checks below run it.
int main(int argc, char** argv) {
    CLI::App app{"portelle-redirector: local serial ports bridged to serial device servers"};
    app.set_version_flag("--version", "portelle-redirector (portelle " PORTELLE_VERSION ")");
    app.require_subcommand(1);
    bool system = false, detached = false;
    auto* serve = app.add_subcommand("serve", "Run the redirector (in the foreground)");
    serve->add_flag("--system", system, "Also link /dev/ttyPORTELLE<n> to each port (as root)");
    serve->add_flag("--detached", detached, "Leave the terminal (when started on demand)");
    std::string format = "table";
    auto* status = app.add_subcommand("status", "The ports, their links and byte counts");
    status->add_option("--format", format, "table or json")
        ->check(CLI::IsMember({"table", "json"}));
    int interval = 1000;
    auto* monitor = app.add_subcommand("monitor", "The port monitor, refreshed in the terminal");
    monitor->add_option("--interval", interval, "Milliseconds between refreshes")
        ->check(CLI::Range(100, 60000));
    // One variable holds the port name for trace, add and remove, since only one subcommand is
    // parsed per run.
    std::string com;
    auto* trace = app.add_subcommand("trace", "The bytes through one port, in hex");
    trace->add_option("port", com, "COM name, e.g. COM5")->required();
    std::string connect;
    int listen = 0;
    bool restore = false;
    auto* add = app.add_subcommand("add", "Make a port (or configure an existing one)");
    add->add_option("port", com, "COM name, e.g. COM5")->required();
    auto* connectOption =
        add->add_option("--connect", connect, "Server mode: connect to the device at HOST:PORT");
    // --listen is range-checked and cannot be combined with --connect; neither one is required by
    // the parser.
    add->add_option("--listen", listen, "Client mode: accept the device's connection on PORT")
        ->check(CLI::Range(1, 65535))
        ->excludes(connectOption);
    add->add_flag("--restore", restore, "Restore a failed connection");
    auto* remove = app.add_subcommand("remove", "Remove a port");
    remove->add_option("port", com, "COM name, e.g. COM5")->required();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }
    if (serve->parsed()) {
        return Serve(system, detached);
    }
    if (status->parsed()) {
        return Status(format);
    }
    if (monitor->parsed()) {
        return Monitor(interval);
    }
    if (trace->parsed()) {
        return Trace(com);
    }
    if (add->parsed()) {
        return Add(com, connect, listen, restore);
    }
    if (remove->parsed()) {
        return Remove(com);
    }
    return 2;
}
