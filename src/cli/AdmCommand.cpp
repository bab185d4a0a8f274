// portelle-cli adm show: read a settings file as the import would and print it.

#include "cli/Command.h"
#include "cli/DeviceJson.h"
#include "cli/PortSupport.h"
#include "config/ModelTable.h"
#include "settingsfile/SettingsFile.h"

namespace cli {
namespace {

// Registers `adm show`. Run reads the .adm file with a category that is either given or derived
// from the file's model, then prints it as JSON with that category added.
class AdmCommand final : public Command {
public:
    CLI::App* Add(CLI::App& app) override {
        CLI::App* adm = app.add_subcommand("adm", ".adm settings files");
        adm->require_subcommand(1);
        CLI::App* show = adm->add_subcommand("show", "read a settings file and print it as JSON");
        show->add_option("file", file_, "the .adm file")->required();
        show->add_option("--category", category_,
                         "category of the device the file is for (default: from the model "
                         "table, by the file's model)");
        show->add_option("--models", modelsPath_, "model table (default: Portelle.ini)")->group("");
        return adm;
    }

    int Run(std::ostream& out, std::ostream& err) override {
        config::ModelTable table;
        // Without --models, the table is found by LocateModelTable.
        table.Load(modelsPath_.empty() ? config::LocateModelTable()
                                       : std::filesystem::path(modelsPath_));
        std::string categoryText = category_;
        // Without --category, the file is read twice: first as Normal, only to get its model name,
        // which the model table maps to a category text. The second read then uses that category.
        if (categoryText.empty()) {
            // The category of the file's own model: read the model name first.
            const auto probe =
                settingsfile::ReadSettingsFile(file_, config::Category::Normal, table);
            if (!probe) {
                return Refuse(err, probe.failure());
            }
            categoryText = table.CategoryText(platform::FieldText(probe->summary.modelName));
        }
        // The category text is also what lands in the output's "category" field, whether it was
        // typed or derived.
        const config::Category category = config::ParseCategory(categoryText);
        const auto data = settingsfile::ReadSettingsFile(file_, category, table);
        if (!data) {
            return Refuse(err, data.failure());
        }
        nlohmann::json doc = SettingsToJson(*data);
        doc["category"] = categoryText;
        out << DumpJson(doc) << '\n';
        return 0;
    }

private:
    // A file that cannot be read as a settings file: the file and why, exit status 1.
    int Refuse(std::ostream& err, const platform::Failure& failure) const {
        // Every read failure ends with status 1, naming the file and the reason.
        err << "portelle-cli: adm show " << file_ << ": " << failure.detail << '\n';
        return 1;
    }

    std::string file_;
    std::string category_;
    std::string modelsPath_;
};

} // namespace

std::unique_ptr<Command> MakeAdmCommand() {
    return std::make_unique<AdmCommand>();
}
} // namespace cli
