// portelle-cli import: a settings file written into devices of its model, as Import with "Apply
// for all selected devices with the same model" does: every port, then the SNMP texts and IP
// settings, then (QS7116) the restart.

#include "cli/Command.h"
#include "cli/SettingsRun.h"

#include <nlohmann/json.hpp>

namespace cli {
namespace {

class ImportCommand final : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* verb = app.add_subcommand("import", "write a .adm file into devices");
        verb->add_option("file", file_, "the settings file")->required();
        AddSettingsFlags(verb, flags_, true);
        return verb;
    }

    int Run(std::ostream& out, std::ostream& err) override {
        SettingsRun run(flags_, err);
        if (const auto status = run.Prepare()) {
            return *status;
        }
        // Set inside the form callback, because a file that does not load is bad input rather than
        // a device failure.
        bool unreadable = false;
        commands::ScriptedForm<commands::ImportFormState> form(
            [&](commands::ImportFormState& state) {
                state.path = file_;
                // load fills state.data on success and state.loadError otherwise; the callback
                // reports the error but still finishes filling the form.
                state.load(state);
                if (!state.data) {
                    err << "portelle-cli: " << state.loadError << '\n';
                    unreadable = true;
                }
                state.applyToAll = true;
                state.popup = false;
            });
        commands::SettingsReport report;
        const auto result =
            commands::Import(run.fleet(), run.prompt(), form, run.device(), &report);
        // Checked before result, so an unreadable file exits 2 whatever Import returned.
        if (unreadable) {
            return 2;
        }
        if (!result) {
            err << "portelle-cli: " << result.failure().detail << '\n';
            return 1;
        }
        // Fewer report entries than addresses means at least one device is counted as failed.
        bool allOk = report.size() == run.addressCount();
        nlohmann::json list = nlohmann::json::array();
        for (const auto& outcome : report) {
            allOk = allOk && outcome.ok;
            const std::string ip = platform::FormatIpv4(outcome.device.ipAddress);
            list.push_back({{"ip", ip},
                            {"ok", outcome.ok},
                            {"written", outcome.written},
                            {"message", outcome.message}});
            if (flags_.fleet.format != "json") {
                // The table shows only imported or failed; written and message appear only in the
                // JSON form.
                out << ip << '\t' << (outcome.ok ? "imported" : "failed") << '\n';
            }
        }
        if (flags_.fleet.format == "json") {
            out << list.dump() << '\n';
        }
        return allOk ? 0 : 1;
    }

private:
    SettingsFlags flags_;
    std::string file_;
};

} // namespace

std::unique_ptr<Command> MakeImportCommand() {
    return std::make_unique<ImportCommand>();
}

} // namespace cli
