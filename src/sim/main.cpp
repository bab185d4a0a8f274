// portelle-sim: a simulated fleet of devices for the lab and the tests.
//
//   portelle-sim --devices 512 --seed 7 --log sim.jsonl --dump-fleet fleet.json
//   portelle-sim --fleet fleet.json --control /tmp/sim.ctl
//   portelle-sim ctl /tmp/sim.ctl silent 10.77.16.5 on
//
// Once every active module listens, "portelle-sim ready" is printed on stdout; SIGINT or SIGTERM
// stops it. README.md describes the fleet document and the control commands.

#include "Control.h"
#include "EventLog.h"
#include "Fleet.h"
#include "Modules.h"
#include "config/ConfigFaults.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <pthread.h>

namespace {

// Prints the message after the program name on stderr and returns exit status 2. Every failure
// path in main returns through here, so 2 always means the simulator did not run, while 0 means it
// stopped on a signal or only listed the faults.
int Fail(const std::string& message) {
    std::fprintf(stderr, "portelle-sim: %s\n", message.c_str());
    return 2;
}

// Parses with exceptions turned off, so malformed JSON gives a discarded value instead of a throw.
// On a false return doc holds that discarded value and must not be used; main fails at once in
// that case.
bool ReadJsonFile(const std::string& path, nlohmann::json& doc, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    doc = nlohmann::json::parse(in, nullptr, false);
    if (doc.is_discarded()) {
        error = path + " is not valid JSON";
        return false;
    }
    return true;
}

// Writes the document to path plus ".tmp" and then renames it over path, so a reader of path sees
// either the old file or the whole new one. The inner scope closes the stream before the rename.
bool WriteJsonFile(const std::string& path, const nlohmann::json& doc, std::string& error) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << doc.dump(2) << "\n";
        if (!out) {
            error = "cannot write " + temporary;
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + temporary + " to " + path;
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "ctl") {
        if (argc < 4) {
            return Fail("usage: portelle-sim ctl SOCKET COMMAND...");
        }
        std::string command;
        // The words from argv[3] onward are joined with single spaces, with no leading space.
        for (int i = 3; i < argc; ++i) {
            command += (i > 3 ? " " : "") + std::string(argv[i]);
        }
        return sim::RunControlClient(argv[2], command);
    }

    CLI::App app{
        "portelle-sim: a simulated fleet of devices.\n"
        "Also: portelle-sim ctl SOCKET COMMAND... sends a command to a running simulator."};
    app.set_version_flag("--version", "portelle-sim (portelle " PORTELLE_VERSION ")");
    std::string fleetPath;
    unsigned deviceCount = 0;
    std::uint32_t seed = 1;
    std::string subnetText = "10.77.16.0/20";
    unsigned dupIp = 0;
    unsigned dupMac = 0;
    std::string dumpPath;
    std::string logPath;
    std::string controlPath;
    std::vector<std::string> presets;
    auto* fleetOption = app.add_option("--fleet", fleetPath, "Fleet document (JSON)");
    // --devices and --fleet cannot be given together, so a generated fleet never starts from a
    // document that was read.
    app.add_option("--devices", deviceCount, "Generate a mixed fleet of N devices")
        ->excludes(fleetOption);
    app.add_option("--seed", seed, "Seed of the generated fleet and of injected duplicates")
        ->capture_default_str();
    app.add_option("--subnet", subnetText, "Address block of the generated fleet")
        ->capture_default_str();
    app.add_option("--dup-ip", dupIp, "Make K pairs of devices share an IPv4 address");
    app.add_option("--dup-mac", dupMac, "Make K pairs of devices share a MAC address");
    app.add_option("--dump-fleet", dumpPath, "Write the fleet as it is served (JSON)");
    app.add_option("--log", logPath, "Log every datagram received as JSON lines");
    app.add_option("--control", controlPath, "UNIX socket for control commands");
    app.add_option("--set", presets,
                   "A control command applied before the fleet answers, e.g. "
                   "--set 'silent 10.77.16.5 on' (repeatable)");

    bool listFaults = false;
    app.add_flag("--list-faults", listFaults,
                 "Print the configuration server's fault switches (name, when settable, effect)");

    // Modules are made before parsing so that each can register its own options. CLI11_PARSE
    // returns from main on --help, --version or bad options.
    std::vector<std::unique_ptr<sim::Module>> modules = sim::MakeModules();
    for (auto& module : modules) {
        module->AddOptions(app);
    }
    CLI11_PARSE(app, argc, argv);
    // Prints one tab-separated line per fault and exits before any fleet work, so no fleet option
    // is needed here.
    if (listFaults) {
        for (const sim::config::FaultInfo& fault : sim::config::FaultList()) {
            std::printf("%s\t%s\t%s\n", std::string(fault.name).c_str(),
                        fault.atRunTime ? "fleet,run-time" : "fleet",
                        std::string(fault.effect).c_str());
        }
        return 0;
    }

    // The fleet document: read, or generated; then duplicates injected and written back in the
    // canonical form that every module reads.
    std::string error;
    // Without --fleet, doc stays an empty object and still goes through DevicesFromJson, so the
    // generator starts from whatever that call leaves in devices.
    nlohmann::json doc = nlohmann::json::object();
    if (!fleetPath.empty() && !ReadJsonFile(fleetPath, doc, error)) {
        return Fail(error);
    }
    std::vector<sim::Device> devices;
    if (!sim::DevicesFromJson(doc, devices, error)) {
        return Fail((fleetPath.empty() ? std::string("fleet") : fleetPath) + ": " + error);
    }
    if (deviceCount > 0) {
        sim::GenerateOptions options;
        options.count = deviceCount;
        options.seed = seed;
        if (!sim::ParseSubnet(subnetText, options.subnet, options.prefix)) {
            return Fail("--subnet must be a.b.c.d/len with len 8..30: " + subnetText);
        }
        if (!sim::GenerateFleet(options, devices, error)) {
            return Fail(error);
        }
    }
    // Both injections use the same seed as the generator. The || stops at the first failure, so a
    // failing IP injection skips the MAC one and error keeps its message.
    if ((dupIp > 0 && !sim::InjectDuplicateIps(devices, dupIp, seed, error)) ||
        (dupMac > 0 && !sim::InjectDuplicateMacs(devices, dupMac, seed, error))) {
        return Fail(error);
    }
    // Only the "devices" key is replaced. Other keys from a read fleet, such as "switches", are
    // kept, so the dump and every module's Load see the same document.
    doc["devices"] = sim::DevicesToJson(devices);
    if (!dumpPath.empty() && !WriteJsonFile(dumpPath, doc, error)) {
        return Fail(error);
    }

    sim::EventLog log;
    if (!log.Open(logPath, error)) {
        return Fail(error);
    }
    // Every module is loaded, even one that turns out inactive, and any Load failure ends the
    // program. Only modules that report Active afterwards are started and handed to the control
    // server.
    std::vector<sim::Module*> active;
    for (auto& module : modules) {
        if (!module->Load(doc, error)) {
            return Fail(std::string(module->Name()) + ": " + error);
        }
        if (module->Active()) {
            active.push_back(module.get());
        }
    }
    if (active.empty()) {
        return Fail("nothing to simulate: give --fleet FILE or --devices N");
    }

    sim::ControlServer control(active);
    // Presets go through the same Execute as socket commands, before any module is started. A
    // reply that does not begin with "ok" aborts with that reply.
    for (const std::string& command : presets) {
        const std::string reply = control.Execute(command);
        if (reply.rfind("ok", 0) != 0) {
            return Fail("--set " + command + ": " + reply);
        }
    }

    // Signals are taken by sigwait below; every thread started from here on has them blocked.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // The mask is set before any module thread starts, so each new thread inherits it. SIGINT and
    // SIGTERM then stay pending for the sigwait below instead of killing a worker.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::atomic<bool> stopping{false};
    sim::Context context{log, stopping,
                         [&control](const std::string& line) { return control.Execute(line); }};
    std::vector<sim::Module*> started;
    // Sets the shared stopping flag and stops modules in reverse start order. Only modules whose
    // Start succeeded are in started, so if the third Start fails, just the first two are stopped.
    auto stopAll = [&] {
        stopping = true;
        for (auto it = started.rbegin(); it != started.rend(); ++it) {
            (*it)->Stop();
        }
    };
    for (sim::Module* module : active) {
        if (!module->Start(context, error)) {
            stopAll();
            return Fail(error);
        }
        started.push_back(module);
    }
    if (!controlPath.empty() && !control.Start(controlPath, error)) {
        stopAll();
        return Fail(error);
    }
    // Ready is announced only after every active module and the optional control socket have
    // started.
    log.Write({{"event", "ready"}, {"devices", devices.size()}});
    std::printf("portelle-sim ready\n");
    std::fflush(stdout);

    int signal = 0;
    // Blocks until SIGINT or SIGTERM arrives. The control server stops first, so no command
    // reaches a module while that module stops.
    sigwait(&signals, &signal);
    control.Stop();
    stopAll();
    log.Write({{"event", "stopped"}, {"signal", signal}});
    return 0;
}
