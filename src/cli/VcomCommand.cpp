// portelle-cli vcom: the virtual COM pane without its window. The verbs read Devices.ini, run
// the pane's command over it and write it back: list, add (devices found by a search, or by hand
// with --manual), map, enable, disable, remove, and apply (the devices found by a search and
// logged in with the password, then their ports configured as the pane's Apply does).

#include "cli/Command.h"
#include "cli/DeviceFleet.h"
#include "cli/Password.h"
#include "commands/Auth.h"
#include "commands/VcomCommands.h"
#include "config/ModelTable.h"
#include "platform/ExitSignals.h"
#include "resources/StringTable.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iomanip>
#include <mutex>
#include <thread>

namespace cli {
namespace {

// Counts the messages on their way to the stream: every message of these verbs tells of
// something that did not happen.
class CountingPrompt final : public res::UserPrompt {
public:
    // Forwards every message to the wrapped prompt. The verbs read count afterwards and exit 1
    // when it is nonzero.
    explicit CountingPrompt(res::UserPrompt& inner) : inner_(inner) {}
    res::Answer Message(std::string_view text, res::Icon icon, res::Buttons buttons) override {
        // Counted before forwarding, so an Ok-only notice counts as much as a question.
        ++count;
        return inner_.Message(text, icon, buttons);
    }
    int count = 0;

private:
    res::UserPrompt& inner_;
};

// The apply work on a thread of its own; Ctrl-C or SIGTERM sets its stop signal. Progress goes
// to stderr.
class CliApplyRunner final : public commands::ApplyRunner, public commands::ApplyProgress {
public:
    // Run blocks the calling thread until the work finishes. Status and Failed may be called from
    // the worker thread while it runs.
    explicit CliApplyRunner(std::ostream& err) : err_(err) {}
    void Run(commands::ApplyWork& work) override {
        // Both flags live on this stack frame and are shared with the worker by reference. The
        // join below keeps them alive for the worker's whole run.
        std::atomic<bool> stop{false};
        std::atomic<bool> finished{false};
        platform::ExitSignals signals;
        std::thread worker([&] {
            work.Run(stop, *this);
            finished = true;
        });
        // The main thread waits for an exit signal in short slices until the worker marks itself
        // finished. A nonzero return is the caught signal number.
        while (!finished.load()) {
            if (const int caught = signals.Wait(100); caught != 0) {
                stop = true;
                // Only the last caught signal is kept. Apply turns it into exit status 128 plus
                // the number, for example SIGINT (2) gives 130.
                signal = caught;
            }
        }
        worker.join();
        // The final flush takes the same mutex that serializes Status and Failed.
        std::lock_guard lock(mutex_);
        err_.flush();
    }
    // Each status line is written whole under the mutex, so lines from the worker do not
    // interleave.
    void Status(const std::string& text) override {
        std::lock_guard lock(mutex_);
        err_ << text << '\n';
    }
    void Failed(const std::string& text) override {
        std::lock_guard lock(mutex_);
        err_ << text << '\n';
        // Apply and Remove exit 1 when any failure was counted.
        ++failures;
    }
    // Plain ints, read by the verbs only after Run has joined the worker.
    int failures = 0;
    int signal = 0;

private:
    std::ostream& err_;
    std::mutex mutex_;
};

// Builds one JSON object per device. Ports are numbered from 1 in list order, "com" is null when
// the stored number is 0 or less, and mode 1 is "server" while any other value is "client". The
// three flags are true when nonzero.
nlohmann::json DevicesJson(const std::vector<vcom::VcomDevice>& devices) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& d : devices) {
        nlohmann::json ports = nlohmann::json::array();
        int number = 0;
        for (const auto& p : d.ports) {
            ports.push_back({{"port", ++number},
                             {"com", p.com > 0 ? nlohmann::json(vcom::ComName(p.com)) : nullptr},
                             {"tcpPort", p.tcpPort},
                             {"mode", p.mode == 1 ? "server" : "client"},
                             {"restore", p.restore != 0},
                             {"enabled", p.enabled != 0}});
        }
        list.push_back({{"model", d.model},
                        {"ip", d.address},
                        {"hostName", d.hostName},
                        {"applied", d.applied != 0},
                        {"downloadType", d.downloadType},
                        {"ports", ports}});
    }
    return list;
}

class VcomCommand final : public Command {
public:
    // All seven subcommands write into the same member fields, such as ip_ and port_. That is
    // sound because require_subcommand(1) lets only one of them parse.
    CLI::App* Add(CLI::App& app) override {
        CLI::App* vcom = app.add_subcommand("vcom", "the virtual COM ports of Devices.ini");
        vcom->require_subcommand(1);
        list_ = vcom->add_subcommand("list", "print the listed devices and their ports");
        add_ = vcom->add_subcommand("add", "add devices and map their ports");
        map_ = vcom->add_subcommand("map", "map one port to a COM name, or unmap it");
        enable_ = vcom->add_subcommand("enable", "enable a disabled port");
        disable_ = vcom->add_subcommand("disable", "disable a port");
        remove_ = vcom->add_subcommand("remove", "remove devices");
        apply_ = vcom->add_subcommand("apply", "write the ports' TCP settings to the devices");
        for (CLI::App* sub : {list_, add_, map_, enable_, disable_, remove_, apply_}) {
            sub->add_option("--devices-ini", file_, "the file (default: Devices.ini of portelle)");
        }
        // capture_default_str shows the initial "table" as the default in help.
        list_->add_option("--format", format_, "json or table")
            ->capture_default_str()
            ->check(CLI::IsMember({"json", "table"}));
        for (CLI::App* sub : {add_, remove_}) {
            sub->add_option("--ip", ip_, "the devices' IPv4 addresses, comma-separated")
                ->required();
        }
        add_->add_flag("--manual", manual_, "add by hand (Add device (Manually))");
        add_->add_option("--model", model_, "model name (--manual)");
        add_->add_option("--ports", ports_, "number of serial ports (--manual)")
            ->check(CLI::Range(1, vcom::kMaxDevicePorts));
        for (CLI::App* sub : {map_, enable_, disable_}) {
            sub->add_option("--ip", ip_, "the device's IPv4 address")->required();
            sub->add_option("--port", port_, "serial port number, from 1")
                ->required()
                ->check(CLI::Range(1, vcom::kMaxDevicePorts));
        }
        // "none" (or "None") unmaps the port instead of naming a COM port.
        map_->add_option("--com", com_, "COMn, or none")->required();
        // tcp_ stays nullopt unless given, so the mapping keeps its current TCP port.
        map_->add_option("--tcp", tcp_, "TCP port of the link")->check(CLI::Range(0, 65535));
        map_->add_option("--mode", mode_, "server or client")
            ->check(CLI::IsMember({"server", "client"}));
        map_->add_option("--restore", restore_, "restore a failed connection: on or off")
            ->check(CLI::IsMember({"on", "off"}));
        for (CLI::App* sub : {add_, remove_, apply_}) {
            AddDeviceFleetFlags(sub, fleetFlags_);
        }
        // remove and apply reach devices, so only they take the password and the hidden exchange
        // timing flags.
        for (CLI::App* sub : {remove_, apply_}) {
            AddPasswordFlags(*sub, password_);
            AddHiddenRange(*sub, "--tcp-port", tcpPort_, "configuration TCP port (tests)", 1,
                           65535);
            AddHiddenRange(*sub, "--time-base-ms", timeBaseMs_, "connect time base (tests)", 1,
                           1000);
            AddHiddenRange(*sub, "--wait-ms", waitMs_, "one reply wait (tests)", 1, 2000);
        }
        return vcom;
    }

    // Loads the file, runs the one verb that parsed, and saves when the pane was modified. The
    // save happens whatever the verb's status, and a failed save replaces that status with 1.
    int Run(std::ostream& out, std::ostream& err) override {
        const std::filesystem::path file =
            file_.empty() ? vcom::DevicesIniPath() : std::filesystem::path(file_);
        // DevicesIniPath can come back empty, which gives exit 1 before anything is read.
        if (file.empty()) {
            err << "portelle-cli: no folder for Devices.ini\n";
            return 1;
        }
        auto loaded = vcom::LoadDevicesIni(file);
        if (!loaded) {
            err << "portelle-cli: " << loaded.failure().detail << '\n';
            // An unreadable or malformed file is bad input (2).
            return 2;
        }
        pane_.devices = std::move(*loaded);
        // Every vcom verb uses the model table at its default location; there is no --models flag
        // here.
        models_.Load(config::LocateModelTable());
        if (list_->parsed()) {
            // list returns before the save check, so it never writes the file.
            return List(out);
        }
        int status = 0;
        if (add_->parsed()) {
            status = AddDevices(err);
        } else if (map_->parsed() || enable_->parsed() || disable_->parsed()) {
            status = OnPort(err);
        } else if (remove_->parsed()) {
            status = Remove(err);
        } else if (apply_->parsed()) {
            status = Apply(err);
        }
        if (pane_.modified) {
            if (auto saved = vcom::SaveDevicesIni(file, pane_.devices); !saved) {
                err << "portelle-cli: " << saved.failure().detail << '\n';
                return 1;
            }
        }
        return status;
    }

private:
    int List(std::ostream& out) {
        if (format_ == "json") {
            out << DevicesJson(pane_.devices).dump(2) << '\n';
            return 0;
        }
        const auto headers = commands::VcomColumnHeaders();
        // setw(0) leaves the last column unpadded. Every column but the last is followed by one
        // space.
        const int widths[] = {16, 16, 16, 5, 12, 0};
        auto line = [&](const commands::VcomRowTexts& texts) {
            for (int c = 0; c < commands::kVcomColumns; ++c) {
                out << std::left << std::setw(widths[c]) << texts[static_cast<std::size_t>(c)];
                out << (c + 1 < commands::kVcomColumns ? " " : "\n");
            }
        };
        line({headers[0], headers[1], headers[2], headers[3], headers[4], headers[5]});
        // One line per row, meaning one device port. row.device indexes pane_.devices, and
        // row.port selects the port.
        for (const auto& row : pane_.Rows()) {
            line(commands::RowTexts(pane_.devices[static_cast<std::size_t>(row.device)], row.port));
        }
        return 0;
    }

    int AddDevices(std::ostream& err) {
        const auto addresses = ReadAddressFlag(ip_, err);
        if (!addresses) {
            return 2;
        }
        // Checked only after --ip parsed, so a bad address list reports first. Both problems exit
        // 2.
        if (manual_ && (model_.empty() || ports_ == 0)) {
            err << "portelle-cli: --manual needs --model and --ports\n";
            return 2;
        }
        DeviceFleet devices(fleetFlags_, err);
        // Bad fleet flags are reported before any search starts.
        if (devices.badInput()) {
            err << "portelle-cli: " << *devices.badInput() << '\n';
            return 2;
        }
        // Wraps the fleet's prompt so that messages from the add commands are counted.
        CountingPrompt prompt(devices.prompt());
        commands::VcomContext context{&vcom::OpenRedirector, prompt};
        if (!devices.Start()) {
            return 1;
        }
        // The search for the --ip addresses runs in both modes, manual included.
        devices.SearchByIp(ip_);
        if (manual_) {
            // Each address gets its own form, all with the same model and port count.
            for (const platform::Ipv4 address : *addresses) {
                commands::ScriptedForm<commands::ManualVcomState> form(
                    [&](commands::ManualVcomState& state) {
                        state.address = address;
                        state.model = model_;
                        state.ports = ports_;
                    });
                commands::AddDeviceManually(devices.fleet(), pane_, context, form, models_);
            }
            return prompt.count == 0 ? 0 : 1;
        }
        // SelectAddresses returns the addresses no device answered at. Those are reported, and the
        // rest stay selected.
        const auto missing = devices.SelectAddresses(*addresses);
        for (const platform::Ipv4 address : missing) {
            err << "portelle-cli: no device answered at " << platform::FormatIpv4(address) << '\n';
        }
        // Adds only when at least one address was found. For example, 3 addresses with 1 missing
        // adds 2 devices and exits 1.
        if (missing.size() < addresses->size()) {
            commands::AddDevices(devices.fleet(), pane_, context, models_);
        }
        return prompt.count == 0 && missing.empty() ? 0 : 1;
    }

    int OnPort(std::ostream& err) {
        const auto address = platform::ParseIpv4(ip_);
        // The address is compared in FormatIpv4's form. Unparsable text gives index -1, which
        // falls into the error below.
        const int index = address ? pane_.FindDevice(platform::FormatIpv4(*address)) : -1;
        // port_ is at least 1 by its range check, so only the upper bound against the device's
        // port count needs testing here.
        if (index < 0 ||
            port_ > static_cast<int>(pane_.devices[static_cast<std::size_t>(index)].ports.size())) {
            err << "portelle-cli: no listed device has port " << port_ << " at " << ip_ << '\n';
            return 2;
        }
        // Rows are flat over all devices' ports. For example, a device whose first row is 4 with
        // --port 2 gives row 5.
        const int row = pane_.FirstRowOf(index) + port_ - 1;
        // No fleet is involved here, so messages go to err through a StreamPrompt of its own and
        // are still counted.
        StreamPrompt stream(err);
        CountingPrompt prompt(stream);
        commands::VcomContext context{&vcom::OpenRedirector, prompt};
        if (enable_->parsed() || disable_->parsed()) {
            const bool enable = enable_->parsed();
            // A port that cannot be switched that way ends with exit 1 and no change.
            const bool offered = enable ? commands::PortEnableAvailable(pane_, row)
                                        : commands::PortDisableAvailable(pane_, row);
            if (!offered) {
                err << "portelle-cli: the port is already " << (enable ? "enabled" : "disabled")
                    << '\n';
                return 1;
            }
            // The ternary is used only to pick which command to run.
            enable ? commands::PortEnable(pane_, row, context)
                   : commands::PortDisable(pane_, row, context);
            return prompt.count == 0 ? 0 : 1;
        }
        bool offered = true;
        commands::ScriptedForm<commands::PortMappingState> form(
            [&](commands::PortMappingState& state) {
                // The search starts after the first choice, so chosen 0 is kept for unmapping.
                if (com_ == "none" || com_ == "None") {
                    state.chosen = 0;
                } else {
                    const auto it = std::find(state.choices.begin() + 1, state.choices.end(), com_);
                    // A COM name not among the choices leaves chosen at -1 and marks the mapping
                    // not offered.
                    offered = it != state.choices.end();
                    state.chosen = offered ? static_cast<int>(it - state.choices.begin()) : -1;
                }
                // Only the options given override the form. Mode "server" stores 1 and "client"
                // stores 0.
                if (tcp_) {
                    state.tcpPort = *tcp_;
                }
                if (!mode_.empty()) {
                    state.mode = mode_ == "server" ? 1 : 0;
                }
                if (!restore_.empty()) {
                    state.restore = restore_ == "on";
                }
            });
        commands::PortMapping(pane_, row, context, form);
        // PortMapping has already run with the form's state, and this only turns an unoffered COM
        // name into exit 2.
        if (!offered) {
            err << "portelle-cli: " << com_ << " is not free\n";
            return 2;
        }
        return prompt.count == 0 ? 0 : 1;
    }

    // Copies the hidden test flags into the exchange settings. A --pc-address that does not parse
    // becomes 0.
    commands::VcomApplyOptions ApplyOptions() const {
        commands::VcomApplyOptions options;
        options.models = &models_;
        options.exchange.port = static_cast<std::uint16_t>(tcpPort_);
        options.exchange.timing.timeBaseMs = static_cast<unsigned>(timeBaseMs_);
        options.exchange.timing.pollWaitMs = static_cast<unsigned>(waitMs_);
        if (fleetFlags_.pcAddress) {
            options.pcAddress = platform::ParseIpv4(*fleetFlags_.pcAddress).value_or(0);
        }
        return options;
    }

    // The devices of `addresses` searched and logged in with the password; nothing when the
    // verb ends here (its exit status).
    std::optional<int> Reach(DeviceFleet& devices, const std::string& ipText,
                             const std::vector<platform::Ipv4>& addresses) {
        // Begin's status, when there is one, ends the verb unchanged.
        if (const auto status = devices.Begin(ipText, addresses, password_)) {
            return status;
        }
        commands::AuthOptions auth;
        auth.port = static_cast<std::uint16_t>(tcpPort_);
        auth.timing.timeBaseMs = static_cast<unsigned>(timeBaseMs_);
        auth.timing.pollWaitMs = static_cast<unsigned>(waitMs_);
        auth.models = &models_;
        // Copied so that the login callback below holds its own string.
        const std::string password = devices.password();
        // One device at a time: each is reached on the configuration port of its own category.
        for (const platform::Ipv4 address : addresses) {
            // An address no device answered at is skipped. Login results are not checked here, so
            // later steps report devices that did not log in.
            if (!devices.SelectAddresses({address}).empty()) {
                continue;
            }
            commands::ScriptedForm<commands::LoginFormState> login(
                [&](commands::LoginFormState& state) { state.password = password; });
            commands::Login(devices.fleet(), devices.prompt(), login, auth);
        }
        return std::nullopt;
    }

    int Apply(std::ostream& err) {
        // With no listed device there is nothing to apply, and the file is left unsaved.
        if (pane_.devices.empty()) {
            err << "portelle-cli: Devices.ini lists no device\n";
            return 1;
        }
        std::vector<platform::Ipv4> addresses;
        std::string ipText;
        // Entries whose address does not parse are skipped. ipText keeps the others
        // comma-separated in list order.
        for (const auto& device : pane_.devices) {
            if (const auto address = platform::ParseIpv4(device.address)) {
                addresses.push_back(*address);
                ipText += (ipText.empty() ? "" : ",") + device.address;
            }
        }
        DeviceFleet devices(fleetFlags_, err);
        if (const auto status = Reach(devices, ipText, addresses)) {
            return *status;
        }
        // Created after Reach, so login messages are not counted, only those from Apply itself.
        CountingPrompt prompt(devices.prompt());
        commands::VcomContext context{&vcom::OpenRedirector, prompt};
        CliApplyRunner runner(err);
        const auto options = ApplyOptions();
        commands::Apply(devices.fleet(), pane_, context, runner, options);
        // An interrupted apply exits with the signal status before counts are looked at.
        if (runner.signal != 0) {
            return 128 + runner.signal;
        }
        return prompt.count == 0 && runner.failures == 0 ? 0 : 1;
    }

    int Remove(std::ostream& err) {
        const auto addresses = ReadAddressFlag(ip_, err);
        if (!addresses) {
            return 2;
        }
        std::vector<int> rows;
        bool applied = false;
        std::string appliedText;
        std::vector<platform::Ipv4> appliedAddresses;
        // Any address not listed aborts with 2 before anything is changed or any device is
        // reached.
        for (const platform::Ipv4 address : *addresses) {
            const int index = pane_.FindDevice(platform::FormatIpv4(address));
            if (index < 0) {
                err << "portelle-cli: no listed device at " << platform::FormatIpv4(address)
                    << '\n';
                return 2;
            }
            // Each device is named to RemoveDevices by its first row.
            rows.push_back(pane_.FirstRowOf(index));
            if (pane_.devices[static_cast<std::size_t>(index)].applied != 0) {
                applied = true;
                appliedAddresses.push_back(address);
                appliedText += (appliedText.empty() ? "" : ",") + platform::FormatIpv4(address);
            }
        }
        // An applied device has its ports set back: it is searched and logged in first.
        DeviceFleet devices(fleetFlags_, err);
        // When no chosen device was applied, the fleet is never searched or logged in.
        if (applied) {
            if (const auto status = Reach(devices, appliedText, appliedAddresses)) {
                return *status;
            }
        }
        CountingPrompt prompt(devices.prompt());
        commands::VcomContext context{&vcom::OpenRedirector, prompt};
        CliApplyRunner runner(err);
        const auto options = ApplyOptions();
        commands::RemoveDevices(devices.fleet(), pane_, rows, context, runner, options);
        return prompt.count == 0 && runner.failures == 0 ? 0 : 1;
    }

    CLI::App* list_ = nullptr;
    CLI::App* add_ = nullptr;
    CLI::App* map_ = nullptr;
    CLI::App* enable_ = nullptr;
    CLI::App* disable_ = nullptr;
    CLI::App* remove_ = nullptr;
    CLI::App* apply_ = nullptr;
    std::string file_;
    // Defaults: a table listing; timeBaseMs_ and waitMs_ start at the tops of their ranges, and
    // tcpPort_ stays 0 unless the hidden flag is given.
    std::string format_ = "table";
    std::string ip_;
    int port_ = 0;
    std::string com_;
    std::optional<int> tcp_;
    std::string mode_;
    std::string restore_;
    bool manual_ = false;
    std::string model_;
    int ports_ = 0;
    DeviceFleetFlags fleetFlags_;
    PasswordFlags password_;
    int tcpPort_ = 0;
    int timeBaseMs_ = 1000;
    int waitMs_ = 2000;
    // Holds the devices loaded from the file, and its modified flag decides whether Run saves.
    commands::VcomPane pane_;
    config::ModelTable models_;
};

} // namespace

// Each call returns a fresh command whose fields start at their defaults.
std::unique_ptr<Command> MakeVcomCommand() {
    return std::make_unique<VcomCommand>();
}

} // namespace cli
