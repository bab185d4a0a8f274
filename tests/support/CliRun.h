#pragma once
// Runs portelle-cli's entry point in the test's own process with the given arguments (without
// the program name) and keeps what it printed.

#include "cli/Command.h"

#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

struct CliOutcome {
    int status = -1;
    std::string out;
    std::string err;
};

inline CliOutcome RunCliWith(std::vector<std::string> args) {
    args.insert(args.begin(), "portelle-cli");
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::ostringstream out, err;
    CliOutcome outcome;
    outcome.status = cli::RunCli(static_cast<int>(args.size()), argv.data(), out, err);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

} // namespace testsupport
