#pragma once
// A portelle-cli subcommand. Each lives in its own file and registers itself with a static
// `cli::Registration`; main() adds every registered command to the parser and runs the one the
// user named. Output goes to the given streams so tests can capture it.

#include <CLI/CLI.hpp>

#include <memory>
#include <ostream>
#include <vector>

namespace cli {

class Command {
public:
    virtual ~Command() = default;
    // Adds the subcommand and its options to the parser; returns the subcommand.
    virtual CLI::App* Add(CLI::App& app) = 0;
    // Runs after a successful parse when this subcommand was named. The exit code: 0 success,
    // 1 the operation failed, 2 bad input.
    virtual int Run(std::ostream& out, std::ostream& err) = 0;
};

using CommandFactory = std::unique_ptr<Command> (*)();

std::vector<CommandFactory>& RegisteredCommands();

struct Registration {
    explicit Registration(CommandFactory factory) { RegisteredCommands().push_back(factory); }
};

} // namespace cli
