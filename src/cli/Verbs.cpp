#include "cli/Command.h"

#include "cli/ManPage.h"

#include "resources/StringTable.h"

#include <exception>
#include <string_view>

namespace cli {

std::vector<std::unique_ptr<Command>> Verbs() {
    std::vector<std::unique_ptr<Command>> verbs;
    verbs.push_back(MakeSearchCommand());
    verbs.push_back(MakeCategoryCommand());
    verbs.push_back(MakePortCommand());
    verbs.push_back(MakeAdmCommand());
    verbs.push_back(MakeReachCommand());
    verbs.push_back(MakeProbeCommand());
    verbs.push_back(MakeLoginCommand());
    verbs.push_back(MakePasswordCommand());
    verbs.push_back(MakeNetworkCommand());
    verbs.push_back(MakeLocateCommand());
    verbs.push_back(MakeRebootCommand());
    verbs.push_back(MakeEraseCommand());
    verbs.push_back(MakeAddCommand());
    verbs.push_back(MakeFirmwareCommand());
    verbs.push_back(MakeParameterCommand());
    verbs.push_back(MakePairUpCommand());
    verbs.push_back(MakeSnmpCommand());
    verbs.push_back(MakeExportCommand());
    verbs.push_back(MakeImportCommand());
    verbs.push_back(MakeDiffCommand());
    verbs.push_back(MakeVcomCommand());
    return verbs;
}

std::string UsageErrorText(const CLI::ParseError& error) {
    std::string text = error.what();
    if (text.rfind(": ", 0) == 0) {
        text.erase(0, 2);
    }
    // One line, whatever the parser put in.
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

int RunCli(int argc, char** argv, std::ostream& out, std::ostream& err) {
    CLI::App app{"portelle-cli: find and manage devices from the command line"};
    // The program's title carries the one version number of the project.
    app.set_version_flag("--version", std::string(res::Text(res::kAppTitle)));
    app.require_subcommand(1);

    std::vector<std::pair<std::unique_ptr<Command>, CLI::App*>> commands;
    for (auto& command : Verbs()) {
        CLI::App* sub = command->Add(app);
        commands.emplace_back(std::move(command), sub);
    }

    // The manual page and the shell completion are printed from the parser itself (the build
    // installs them); neither is an option the user needs, so --help leaves them out.
    if (argc == 2 && (std::string_view(argv[1]) == "--man" ||
                      std::string_view(argv[1]) == "--bash-completion")) {
        const platform::ManPage page = DescribeCli(app);
        if (std::string_view(argv[1]) == "--man") {
            platform::WriteManPage(page, out);
        } else {
            platform::WriteBashCompletion(page, out);
        }
        return 0;
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& done) { // --help, --version
        return app.exit(done, out, err);
    } catch (const CLI::ParseError& error) {
        // Every usage error is one line naming what was wrong, and exit status 2.
        err << "portelle-cli: ";
        if (argc > 1 && argv[1][0] != '-' && app.get_subcommands().empty()) {
            err << "unknown verb " << argv[1];
        } else {
            err << UsageErrorText(error);
        }
        err << " (see --help)\n";
        return 2;
    }

    try {
        for (auto& [command, sub] : commands) {
            if (sub->parsed()) {
                return command->Run(out, err);
            }
        }
    } catch (const std::exception& error) {
        err << "portelle-cli: internal error: " << error.what() << '\n';
        return 1;
    }
    return 2;
}

} // namespace cli
