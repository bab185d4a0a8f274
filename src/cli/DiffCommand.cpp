// portelle-cli diff: what importing a settings file would change on a device, without writing
// anything. The device is read as an export would read it; each key of the file whose value the
// device does not hold is printed, in the file's order. Exit 0 when nothing differs, 1 when
// something does (or the device could not be read, told on stderr), 2 for a file that cannot be
// used.

#include "cli/Command.h"
#include "cli/SettingsRun.h"

#include <nlohmann/json.hpp>

namespace cli {
namespace {

nlohmann::json Value(const std::optional<std::string>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

class DiffCommand final : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* verb =
            app.add_subcommand("diff", "show what importing a .adm file would change on a device");
        verb->add_option("file", file_, "the settings file")->required();
        AddSettingsFlags(verb, flags_, false);
        return verb;
    }

    int Run(std::ostream& out, std::ostream& err) override {
        SettingsRun run(flags_, err);
        if (const auto status = run.Prepare()) {
            return *status;
        }
        const inventory::DeviceRecord& record = run.Focused();
        commands::ImportFormState state;
        state.category = run.device().CategoryOf(record);
        state.path = file_;
        commands::LoadImportFile(state, run.models());
        if (!state.data) {
            err << "portelle-cli: " << state.loadError << '\n';
            return 2;
        }
        const commands::ImportPreview diff =
            commands::PreviewImport(record, run.device(), *state.data);
        if (!diff) {
            err << "portelle-cli: the device's settings could not be read\n";
            return 1;
        }
        if (flags_.fleet.format == "json") {
            nlohmann::json list = nlohmann::json::array();
            for (const auto& d : *diff) {
                list.push_back({{"section", d.section},
                                {"key", d.key},
                                {"file", Value(d.file)},
                                {"device", Value(d.device)}});
            }
            out << list.dump() << '\n';
        } else {
            for (const auto& d : *diff) {
                out << '[' << d.section << "] " << d.key << ": " << d.file.value_or("(none)")
                    << " -> " << d.device.value_or("(none)") << '\n';
            }
        }
        return diff->empty() ? 0 : 1;
    }

private:
    SettingsFlags flags_;
    std::string file_;
};

} // namespace

std::unique_ptr<Command> MakeDiffCommand() {
    return std::make_unique<DiffCommand>();
}

} // namespace cli
