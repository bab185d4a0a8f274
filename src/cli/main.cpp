// portelle-cli: the management utility's core without windows, for scripts.

#include "cli/Command.h"
#include "resources/StringTable.h"

#include <exception>
#include <iostream>

namespace {

int Main(int argc, char** argv) {
    CLI::App app{"portelle-cli: find and manage devices from the command line"};
    // The program's title carries the one version number of the project.
    app.set_version_flag("--version", std::string(res::Text(res::kAppTitle)));
    app.require_subcommand(1);

    std::vector<std::pair<std::unique_ptr<cli::Command>, CLI::App*>> commands;
    for (auto& command : cli::Verbs()) {
        CLI::App* sub = command->Add(app);
        commands.emplace_back(std::move(command), sub);
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& done) { // --help
        return app.exit(done);
    } catch (const CLI::ParseError& error) {
        // Every usage error is one line naming what was wrong, and exit status 2.
        std::cerr << "portelle-cli: " << cli::UsageErrorText(error) << " (see --help)\n";
        return 2;
    }

    for (auto& [command, sub] : commands) {
        if (sub->parsed()) {
            return command->Run(std::cout, std::cerr);
        }
    }
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // Whatever escapes a verb ends the program with one line and status 1, never an abort.
    try {
        return Main(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "portelle-cli: internal error: " << error.what() << '\n';
    } catch (...) {
        std::cerr << "portelle-cli: internal error\n";
    }
    return 1;
}
