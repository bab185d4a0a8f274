#include "cli/Command.h"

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
    return verbs;
}

} // namespace cli
