// portelle-cli port get / port set: read or write one serial port of a device over the
// configuration connection. `port set` with several addresses or with --all-ports runs the COM
// Port command as the window's sheet does: the devices are found by a search and logged in, the
// port's settings go to every logged-in device of the first device's model (--all-ports: to every
// port, the local port moved by the port distance), and exactly the written devices restart.

#include "cli/Command.h"
#include "cli/DeviceFleet.h"
#include "cli/DeviceJson.h"
#include "cli/Password.h"
#include "cli/PortSupport.h"
#include "commands/Auth.h"
#include "commands/ComPortCommand.h"
#include "commands/PortCommands.h"
#include "config/ModelTable.h"
#include "platform/Files.h"
#include "resources/StringTable.h"

#include <iostream>

namespace cli {
namespace {

// A JSON object of port settings is a few hundred bytes.
constexpr std::uintmax_t kMaxSettingsJson = 1u << 20;

// Implements the `port` command group: Add registers `get` and `set` with their options, all bound
// to this object's fields, and Run, called after parsing, picks one of two paths. A single-address
// get or set builds a DeviceRecord from --ip, --model and the password, then either reads the port
// or has Set write the fields named in the --from JSON. A set with --all-ports or comma-separated
// addresses goes to SetOnFleet, which finds and logs in the devices through DeviceFleet and drives
// a scripted COM Port sheet. Input errors mostly return 2, failed or incomplete exchanges 1.
class PortCommand final : public Command {
public:
    // Builds `port` with exactly one of `get` or `set`; the loop gives both the same device
    // options, and the fleet-only options are added to `set` afterwards. The returned pointers
    // stay owned by the CLI::App.
    CLI::App* Add(CLI::App& app) override {
        CLI::App* port = app.add_subcommand("port", "read or write one serial port of a device");
        port->require_subcommand(1);
        get_ = port->add_subcommand("get", "read a port and print every field");
        set_ = port->add_subcommand("set", "write a port from a JSON object, print it read back");
        for (CLI::App* sub : {get_, set_}) {
            // For `set` the same option takes a comma-separated list, and Run treats a comma in it
            // as the switch to the fleet path.
            sub->add_option("--ip", ip_,
                            sub == set_ ? "the devices' IPv4 addresses, comma-separated"
                                        : "the device's IPv4 address")
                ->required();
            sub->add_option("--port", port_, "serial port number")
                ->required()
                ->check(CLI::Range(1, config::kMaxPorts));
            AddPasswordFlags(*sub, password_);
            // Not marked required because the fleet path finds models by its search; Run demands
            // it only on the single-device path.
            sub->add_option("--model", model_,
                            "the device's model name (one device; several are searched for)");
            sub->add_option("--category", category_,
                            "model category (default: from the model table)");
            sub->add_option("--format", format_, "json or table")
                ->capture_default_str()
                ->check(CLI::IsMember({"json", "table"}));
            // An empty group name hides the option from help while it still parses.
            sub->add_option("--models", modelsPath_, "model table (default: Portelle.ini)")
                ->group("");
            // The hidden options exist for tests and override the exchange defaults held in
            // tcpPort_, timeBaseMs_ and waitMs_.
            AddHiddenRange(*sub, "--tcp-port", tcpPort_, "configuration TCP port (tests)", 1,
                           65535);
            AddHiddenRange(*sub, "--time-base-ms", timeBaseMs_, "connect time base (tests)", 1,
                           1000);
            AddHiddenRange(*sub, "--wait-ms", waitMs_, "one reply wait (tests)", 1, 2000);
        }
        set_->add_option("--from", fromPath_, "JSON object with the fields to set")->required();
        set_->add_flag("--all-ports", allPorts_,
                       "write the settings to every port (local ports moved by the port distance)");
        // These land in fleetFlags_, which only DeviceFleet reads, so they have no effect on a
        // single-device set.
        set_->add_option("--bind", fleetFlags_.bind, "local address of the management port");
        set_->add_option("--pc-address", fleetFlags_.pcAddress,
                         "address the search names as the PC's (default: this host's own)");
        set_->add_option("--wait", fleetFlags_.waitSeconds, "seconds the search collects replies")
            ->capture_default_str()
            ->check(CLI::Range(0.1, 60.0));
        AddHiddenRange(*set_, "--mgmt-port", fleetFlags_.localPort, "local management port (tests)",
                       1, 65535);
        AddHiddenRange(*set_, "--remote-port", fleetFlags_.remotePort,
                       "destination management port (tests)", 1, 65535);
        return port;
    }

    // Runs after parsing; set_->parsed() tells `set` from `get` because exactly one subcommand is
    // required.
    int Run(std::ostream& out, std::ostream& err) override {
        if (set_->parsed() && (allPorts_ || ip_.find(',') != std::string::npos)) {
            return SetOnFleet(out, err);
        }
        // Without a search the model name is the only source for the device's model and, by
        // default, its category.
        if (model_.empty()) {
            err << "portelle-cli: --model is required for one device\n";
            return 2;
        }
        const auto address = platform::ParseIpv4(ip_);
        if (!address) {
            err << "portelle-cli: --ip is not a dotted IPv4 address: " << ip_ << '\n';
            return 2;
        }
        const platform::Result<std::string> password = ReadPassword(password_, std::cin, err);
        if (!password) {
            err << "portelle-cli: " << password.failure().detail << '\n';
            return 2;
        }
        // Passwords over 20 bytes are refused here, before any connection is opened.
        if (password->size() > 20) {
            err << "portelle-cli: password: " << res::Text(res::kPasswordTooLong) << '\n';
            return 2;
        }
        config::ModelTable table;
        // An empty --models means the table is found by LocateModelTable.
        table.Load(modelsPath_.empty() ? config::LocateModelTable()
                                       : std::filesystem::path(modelsPath_));
        inventory::DeviceRecord device{};
        device.ipAddress = *address;
        inventory::SetFieldText(device.modelName, model_);
        inventory::SetFieldText(device.password, *password);
        // A given --category overrides the category the model table would give for this model
        // name.
        const config::Category category = category_.empty() ? config::CategoryOf(device, table)
                                                            : config::ParseCategory(category_);

        config::ExchangeOptions options;
        // tcpPort_ stays 0 unless --tcp-port is given; the two timing values carry their member
        // defaults of 1000 and 2000 ms.
        options.port = static_cast<std::uint16_t>(tcpPort_);
        options.timing.timeBaseMs = static_cast<unsigned>(timeBaseMs_);
        options.timing.pollWaitMs = static_cast<unsigned>(waitMs_);
        // Messages of the core go to the error stream, so standard output holds only the printed
        // record.
        StreamPrompt prompt(err);

        if (set_->parsed()) {
            return Set(device, category, options, prompt, out, err);
        }
        const auto record = commands::ReadPort(device, port_, category, prompt, options);
        if (!record) {
            err << "portelle-cli: " << record.failure().detail << '\n';
            return 1;
        }
        Print(out, *record);
        return 0;
    }

private:
    // Reads and checks the --from file, then asks WritePort to apply the same JSON to the record
    // it reads from the device, so unnamed fields keep the device's values. Success needs
    // confirmation, no kept values and Complete().
    int Set(const inventory::DeviceRecord& device, config::Category category,
            const config::ExchangeOptions& options, res::UserPrompt& prompt, std::ostream& out,
            std::ostream& err) {
        const platform::Result<std::string> text =
            platform::ReadSmallFile(fromPath_, kMaxSettingsJson);
        if (!text) {
            err << "portelle-cli: --from " << fromPath_ << ": " << text.failure().detail << '\n';
            return 2;
        }
        // Parsing with exceptions off yields a discarded value instead of throwing, which the
        // check below turns into "not valid JSON".
        const nlohmann::json wanted = nlohmann::json::parse(*text, nullptr, false);
        // The settings are checked against a throwaway record so that a bad key or value stops the
        // command before anything is sent.
        config::PortRecord probe;
        std::string error;
        if (wanted.is_discarded() || !ApplyPortJson(wanted, probe, error)) {
            err << "portelle-cli: --from " << fromPath_ << ": "
                << (wanted.is_discarded() ? "not valid JSON" : error) << '\n';
            return 2;
        }
        // The fields not given keep the device's values.
        const auto written = commands::WritePort(
            device, port_, category,
            [&](config::PortRecord& record) { ApplyPortJson(wanted, record, error); }, prompt,
            options);
        if (!written) {
            err << "portelle-cli: " << written.failure().detail << '\n';
            return 1;
        }
        // The read-back record is printed even when the checks below then fail, so the user sees
        // what the device now holds.
        if (written->readBack) {
            Print(out, *written->readBack);
        }
        if (!written->confirmed) {
            err << "portelle-cli: the device did not confirm every setting of port " << port_
                << '\n';
            return 1;
        }
        // kept lists field names whose written values the device did not keep, printed
        // space-separated on one line.
        if (!written->kept.empty()) {
            err << "portelle-cli: the device kept other values for:";
            for (const auto& name : written->kept) {
                err << ' ' << name;
            }
            err << '\n';
            return 1;
        }
        return written->Complete() ? 0 : 1;
    }

    // The settings of --from, checked before anything is sent.
    std::optional<nlohmann::json> ReadSettings(std::ostream& err) const {
        const platform::Result<std::string> text =
            platform::ReadSmallFile(fromPath_, kMaxSettingsJson);
        if (!text) {
            err << "portelle-cli: --from " << fromPath_ << ": " << text.failure().detail << '\n';
            return std::nullopt;
        }
        nlohmann::json wanted = nlohmann::json::parse(*text, nullptr, false);
        config::PortRecord probe;
        std::string error;
        if (wanted.is_discarded() || !ApplyPortJson(wanted, probe, error)) {
            err << "portelle-cli: --from " << fromPath_ << ": "
                << (wanted.is_discarded() ? "not valid JSON" : error) << '\n';
            return std::nullopt;
        }
        return wanted;
    }

    // Fleet form of `set`: addresses and settings are checked first, then DeviceFleet searches and
    // logs in, and ComPort writes through a scripted sheet. Succeeds only when something was
    // written, nothing failed and every given address was found.
    int SetOnFleet(std::ostream& out, std::ostream& err) {
        const auto addresses = ReadAddressFlag(ip_, err);
        if (!addresses) {
            return 2;
        }
        const auto wanted = ReadSettings(err);
        if (!wanted) {
            return 2;
        }
        // The fleet shares the subcommand's --format, so its own output matches the report printed
        // below.
        fleetFlags_.format = format_;
        DeviceFleet devices(fleetFlags_, err);
        // A status from Begin means the search or password step ended the command, and that status
        // is the exit code.
        if (const auto status = devices.Begin(ip_, *addresses, password_)) {
            return *status;
        }
        // The password Begin obtained is reused for the scripted login, so it is asked for only
        // once.
        const std::string& password = devices.password();
        commands::Fleet& fleet = devices.fleet();
        config::ModelTable table;
        table.Load(modelsPath_.empty() ? config::LocateModelTable()
                                       : std::filesystem::path(modelsPath_));

        // Log in to every device; the ones that refuse stay logged out and are left alone.
        commands::AuthOptions auth;
        auth.port = static_cast<std::uint16_t>(tcpPort_);
        auth.timing.timeBaseMs = static_cast<unsigned>(timeBaseMs_);
        auth.timing.pollWaitMs = static_cast<unsigned>(waitMs_);
        auth.models = &table;
        // The scripted login form answers with the one password and applyToAll, so every device is
        // tried with it without further prompts.
        commands::ScriptedForm<commands::LoginFormState> login(
            [&](commands::LoginFormState& state) {
                state.password = password;
                state.applyToAll = true;
            });
        commands::Login(fleet, devices.prompt(), login, auth);

        commands::ComPortOptions options;
        options.models = &table;
        options.exchange.port = static_cast<std::uint16_t>(tcpPort_);
        options.exchange.timing.timeBaseMs = static_cast<unsigned>(timeBaseMs_);
        options.exchange.timing.pollWaitMs = static_cast<unsigned>(waitMs_);
        options.onlyPort = allPorts_ ? 0 : port_;
        bool edited = false;
        // Runs when ComPort shows the sheet: it edits the first device's page for --port, and with
        // --all-ports copies that page's properties and link mode to every page. edited records
        // that the edit really happened.
        commands::ScriptedForm<commands::ComSheetState> sheet([&](commands::ComSheetState& state) {
            // port_ is 1-based and the sheet may have fewer pages than kMaxPorts; for --port 3 the
            // page index is 2.
            if (port_ > state.sheet.size()) {
                return;
            }
            const int index = port_ - 1;
            state.sheet.Show(index);
            auto& page = state.sheet.page(index);
            if (!page.record) {
                return;
            }
            config::PortRecord record = *page.record;
            std::string error;
            // The JSON was already checked by ReadSettings, so the error text is not reported
            // here.
            ApplyPortJson(*wanted, record, error);
            state.sheet.SetRecord(index, record);
            if (allPorts_) {
                state.sheet.ApplyPropertiesToAll(index);
                state.sheet.ApplyLinkModeToAll(index);
            }
            // applyToAll carries the edited sheet to every logged-in device ComPort selects, not
            // only the first.
            state.applyToAll = true;
            edited = true;
        });
        commands::ComPortReport report;
        const commands::CommandResult result =
            commands::ComPort(fleet, devices.prompt(), sheet, options, &report);
        if (!result) {
            err << "portelle-cli: " << result.failure().detail << '\n';
            return 1;
        }
        if (*result == commands::Completion::NotAvailable) {
            err << "portelle-cli: the first device is not logged in\n";
            return 1;
        }
        // The sheet was shown, yet the callback returned before editing, because the port was
        // beyond the sheet or its page had no record.
        if (!sheet.shown.empty() && !edited) {
            err << "portelle-cli: port " << port_ << " of the first device could not be read\n";
            return 1;
        }
        PrintReport(out, report);
        // Exit 0 needs a finished command, no failed write, at least one write and no address
        // missing from the search.
        return *result == commands::Completion::Done && !report.failed && !report.writes.empty() &&
                       devices.missing() == 0
                   ? 0
                   : 1;
    }

    // JSON form is {"writes":[{ip, port, ok}], "restarted":[ip,…]}; the table form prints one
    // tab-separated line per write, such as "<ip>\tCOM2\twritten", then one "<ip>\trestarted" line
    // per restarted device.
    void PrintReport(std::ostream& out, const commands::ComPortReport& report) const {
        if (format_ == "json") {
            nlohmann::json writes = nlohmann::json::array();
            for (const auto& w : report.writes) {
                writes.push_back(
                    {{"ip", platform::FormatIpv4(w.device)}, {"port", w.port}, {"ok", w.ok}});
            }
            nlohmann::json restarted = nlohmann::json::array();
            for (const auto a : report.restarted) {
                restarted.push_back(platform::FormatIpv4(a));
            }
            out << DumpJson({{"writes", writes}, {"restarted", restarted}}) << '\n';
            return;
        }
        for (const auto& w : report.writes) {
            out << platform::FormatIpv4(w.device) << "\tCOM" << w.port << '\t'
                << (w.ok ? "written" : "failed") << '\n';
        }
        for (const auto a : report.restarted) {
            out << platform::FormatIpv4(a) << "\trestarted\n";
        }
    }

    // The table form prints "key: value" per field in the JSON object's key order; strings appear
    // without quotes, numbers and nested objects such as linkMode as compact JSON.
    void Print(std::ostream& out, const config::PortRecord& record) const {
        const nlohmann::json object = PortRecordToJson(record);
        if (format_ == "json") {
            out << DumpJson(object) << '\n';
            return;
        }
        for (const auto& [key, value] : object.items()) {
            out << key << ": " << (value.is_string() ? value.get<std::string>() : value.dump())
                << '\n';
        }
    }

    // Set in Add and owned by the CLI::App; Run reads set_ to tell the subcommands apart.
    CLI::App* get_ = nullptr;
    CLI::App* set_ = nullptr;
    std::string ip_;
    // 1-based port number; CLI::Range keeps it from 1 to kMaxPorts.
    int port_ = 1;
    PasswordFlags password_;
    std::string model_;
    std::string category_;
    std::string format_ = "table";
    std::string modelsPath_;
    std::string fromPath_;
    // 0 unless --tcp-port is given.
    int tcpPort_ = 0;
    int timeBaseMs_ = 1000;
    int waitMs_ = 2000;
    bool allPorts_ = false;
    // Search and management-port settings for DeviceFleet, filled by the set-only options and by
    // format_ in SetOnFleet.
    DeviceFleetFlags fleetFlags_;
};

} // namespace

// Returns a fresh command whose options are bound only once its Add is called.
std::unique_ptr<Command> MakePortCommand() {
    return std::make_unique<PortCommand>();
}
} // namespace cli
