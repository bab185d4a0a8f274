// portelle-cli snmp get / snmp set: the SNMP texts of devices over the configuration connection.
// set reads the first device's texts, replaces those given and writes all three to every device,
// as the SNMP dialog with "Apply for all selected devices" does.

#include "cli/Command.h"
#include "cli/SettingsRun.h"
#include "config/SnmpExchange.h"
#include "platform/FixedText.h"
#include "resources/StringTable.h"

#include <nlohmann/json.hpp>

namespace cli {
namespace {

// Registers "snmp" with exactly one of get and set. Each subcommand fills its own SettingsFlags,
// and Run picks the handler by which subcommand parsed.
class SnmpCommand final : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* snmp = app.add_subcommand("snmp", "read or write the SNMP texts of devices");
        snmp->require_subcommand(1);
        get_ = snmp->add_subcommand("get", "print a device's SNMP name, location and contact");
        // get takes a single address, and set takes a comma-separated list.
        AddSettingsFlags(get_, getFlags_, false);
        set_ = snmp->add_subcommand("set", "write SNMP texts to devices (the others are kept)");
        AddSettingsFlags(set_, setFlags_, true);
        // Each text stays nullopt unless given, and only the given ones replace what the form
        // holds.
        set_->add_option("--name", name_, "SNMP name (at most 16 characters)");
        set_->add_option("--location", location_, "SNMP location (at most 16 characters)");
        set_->add_option("--contact", contact_, "SNMP contact (at most 16 characters)");
        return snmp;
    }

    int Run(std::ostream& out, std::ostream& err) override {
        // require_subcommand(1) ensures that set parsed whenever get did not.
        return get_->parsed() ? Get(out, err) : Set(out, err);
    }

private:
    int Get(std::ostream& out, std::ostream& err) {
        SettingsRun run(getFlags_, err);
        if (const auto status = run.Prepare()) {
            return *status;
        }
        // Only the focused device is read, which is the first address in --ip order.
        const auto texts = run.device().ReadSnmp(run.Focused());
        if (!texts) {
            err << "portelle-cli: the device did not answer the SNMP read\n";
            return 1;
        }
        const std::string name(platform::FieldText(texts->snmpName));
        const std::string location(platform::FieldText(texts->snmpLocation));
        const std::string contact(platform::FieldText(texts->snmpContact));
        // The output format comes from the device-fleet flags. "json" prints one compact object,
        // and anything else prints three labelled lines.
        if (getFlags_.fleet.format == "json") {
            out << nlohmann::json{{"name", name}, {"location", location}, {"contact", contact}}
                       .dump()
                << '\n';
        } else {
            out << "name: " << name << "\nlocation: " << location << "\ncontact: " << contact
                << '\n';
        }
        return 0;
    }

    int Set(std::ostream& out, std::ostream& err) {
        // The dialog's rule, before anything is sent.
        commands::SnmpFormState typed;
        // Texts that were not given are checked as empty strings. A rejection prints the rule's
        // text and exits 2 before any device is searched or logged in.
        typed.readOk = true;
        typed.name = name_.value_or("");
        typed.location = location_.value_or("");
        typed.contact = contact_.value_or("");
        if (const auto verdict = commands::SnmpOkRule(typed); !verdict.Accepted()) {
            err << "portelle-cli: " << res::Text(verdict.textId) << '\n';
            return 2;
        }
        SettingsRun run(setFlags_, err);
        if (const auto status = run.Prepare()) {
            return *status;
        }
        // The callback overrides only the given texts. The others keep what the form already
        // holds, and applyToAll sends the result to every selected device.
        commands::ScriptedForm<commands::SnmpFormState> form([&](commands::SnmpFormState& state) {
            if (name_) {
                state.name = *name_;
            }
            if (location_) {
                state.location = *location_;
            }
            if (contact_) {
                state.contact = *contact_;
            }
            state.applyToAll = true;
        });
        commands::SettingsReport report;
        const auto result = commands::Snmp(run.fleet(), run.prompt(), form, run.device(), &report);
        if (!result) {
            err << "portelle-cli: " << result.failure().detail << '\n';
            return 1;
        }
        // A device missing from the report makes the run fail. For example, 3 addresses with 2
        // outcomes exits 1 even if both outcomes are ok.
        bool allOk = report.size() == run.addressCount();
        nlohmann::json list = nlohmann::json::array();
        for (const auto& outcome : report) {
            allOk = allOk && outcome.ok;
            const std::string ip = platform::FormatIpv4(outcome.device.ipAddress);
            list.push_back({{"ip", ip}, {"ok", outcome.ok}, {"message", outcome.message}});
            // Table lines are printed as each outcome is visited, while the JSON array is
            // collected and printed once after the loop.
            if (setFlags_.fleet.format != "json") {
                out << ip << '\t' << (outcome.ok ? "set" : "failed") << '\n';
            }
        }
        if (setFlags_.fleet.format == "json") {
            out << list.dump() << '\n';
        }
        // Exit 1 when any outcome failed or some device has none.
        return allOk ? 0 : 1;
    }

    // Both pointers refer to subcommands owned by the CLI::App passed to Add, so they are valid
    // only while that app lives.
    CLI::App* get_ = nullptr;
    CLI::App* set_ = nullptr;
    SettingsFlags getFlags_;
    SettingsFlags setFlags_;
    std::optional<std::string> name_;
    std::optional<std::string> location_;
    std::optional<std::string> contact_;
};

} // namespace

std::unique_ptr<Command> MakeSnmpCommand() {
    return std::make_unique<SnmpCommand>();
}

} // namespace cli
