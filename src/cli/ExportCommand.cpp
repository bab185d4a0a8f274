// portelle-cli export: a device's settings to a settings file, or several devices' settings to
// automatically named files in a folder (MODEL.adm, MODEL_1.adm, ...), as Export with "Save all
// the selected devices" and "Automatically generate the next file name" does.

#include "cli/Command.h"
#include "cli/SettingsRun.h"

#include <nlohmann/json.hpp>

namespace cli {
namespace {

class ExportCommand final : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* verb = app.add_subcommand("export", "write devices' settings to .adm files");
        AddSettingsFlags(verb, flags_, true);
        verb->add_option("--out", out_,
                         "the file (one device) or the folder (several devices, or an existing "
                         "folder)")
            ->required();
        return verb;
    }

    int Run(std::ostream& out, std::ostream& err) override {
        SettingsRun run(flags_, err);
        if (const auto status = run.Prepare()) {
            return *status;
        }
        std::error_code error;
        const std::filesystem::path target(out_);
        // Folder mode is chosen when several addresses are given or --out already names a
        // directory; for example, one address with out.adm writes that file, while two addresses
        // need an existing folder.
        const bool folder = run.addressCount() > 1 || std::filesystem::is_directory(target, error);
        // is_directory reports false also when it fails, through the error code, so with several
        // addresses any path that cannot be confirmed as a folder ends the run with status 2.
        if (folder && !std::filesystem::is_directory(target, error)) {
            err << "portelle-cli: --out: no such folder: " << out_ << '\n';
            return 2;
        }
        commands::ScriptedForm<commands::ExportFormState> form(
            [&](commands::ExportFormState& state) {
                // In folder mode each device's file name comes from its model through
                // AutomaticFileName inside target; otherwise every device gets the same path.
                state.path = folder ? settingsfile::AutomaticFileName(target, state.model).string()
                                    : target.string();
                state.saveAll = true;
                state.autoNames = true;
                state.popup = false;
            });
        commands::SettingsReport report;
        const auto result =
            commands::Export(run.fleet(), run.prompt(), form, run.device(), {}, &report);
        if (!result) {
            err << "portelle-cli: " << result.failure().detail << '\n';
            return 1;
        }
        // Starts false when the report has fewer entries than addresses, so a device that got no
        // outcome makes the exit status 1 even if every listed outcome is ok.
        bool allOk = report.size() == run.addressCount();
        nlohmann::json list = nlohmann::json::array();
        for (const auto& outcome : report) {
            allOk = allOk && outcome.ok;
            const std::string ip = platform::FormatIpv4(outcome.device.ipAddress);
            list.push_back({{"ip", ip}, {"ok", outcome.ok}, {"file", outcome.file.string()}});
            // Table lines are printed as the loop goes, while the JSON rows are collected and
            // written as one array after it.
            if (flags_.fleet.format != "json") {
                out << ip << '\t' << (outcome.ok ? outcome.file.string() : "failed") << '\n';
            }
        }
        if (flags_.fleet.format == "json") {
            out << list.dump() << '\n';
        }
        return allOk ? 0 : 1;
    }

private:
    SettingsFlags flags_;
    std::string out_;
};

} // namespace

std::unique_ptr<Command> MakeExportCommand() {
    return std::make_unique<ExportCommand>();
}

} // namespace cli
