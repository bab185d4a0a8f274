#pragma once
// A portelle-cli verb. main() builds the verbs listed in Verbs(), adds each to the parser and runs
// the one the user named. Output goes to the given streams so tests can capture it.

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

std::unique_ptr<Command> MakeSearchCommand();
std::unique_ptr<Command> MakeCategoryCommand();
std::unique_ptr<Command> MakePortCommand();
std::unique_ptr<Command> MakeAdmCommand();
std::unique_ptr<Command> MakeReachCommand();
std::unique_ptr<Command> MakeProbeCommand();
std::unique_ptr<Command> MakeLoginCommand();
std::unique_ptr<Command> MakePasswordCommand();
std::unique_ptr<Command> MakeNetworkCommand();
std::unique_ptr<Command> MakeLocateCommand();
std::unique_ptr<Command> MakeRebootCommand();
std::unique_ptr<Command> MakeEraseCommand();
std::unique_ptr<Command> MakeAddCommand();
std::unique_ptr<Command> MakeFirmwareCommand();
std::unique_ptr<Command> MakeParameterCommand();
std::unique_ptr<Command> MakePairUpCommand();
std::unique_ptr<Command> MakeSnmpCommand();
std::unique_ptr<Command> MakeExportCommand();
std::unique_ptr<Command> MakeImportCommand();
std::unique_ptr<Command> MakeDiffCommand();
std::unique_ptr<Command> MakeVcomCommand();

// An option for tests, left out of --help; a value outside lo..hi is refused naming the option
// (the parser names no hidden option by itself).
template <typename T>
CLI::Option* AddHiddenRange(CLI::App& app, const std::string& name, T& value,
                            const std::string& help, T lo, T hi) {
    CLI::Range range(lo, hi);
    CLI::Validator named(
        [name, range](std::string& text) {
            const std::string refused = range(text);
            return refused.empty() ? refused : name + ": " + refused;
        },
        range.get_description());
    return app.add_option(name, value, help)->check(named)->group("");
}

// A parse error as one line: what the parser says, without the empty name it gives a hidden
// option.
std::string UsageErrorText(const CLI::ParseError& error);

// The whole of portelle-cli: parses the arguments, runs the verb named and returns the exit status:
// 0 success, 1 failure, 2 bad input (a usage error is one line naming the option), 128 + a signal
// that stopped a search. An exception a verb lets escape is one line on `err` and status 1.
int RunCli(int argc, char** argv, std::ostream& out, std::ostream& err);

// Every verb of portelle-cli, in the order --help lists them.
std::vector<std::unique_ptr<Command>> Verbs();

} // namespace cli
