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
    verbs.push_back(MakeNetworkCommand());
    verbs.push_back(MakeLocateCommand());
    verbs.push_back(MakeRebootCommand());
    verbs.push_back(MakeEraseCommand());
    verbs.push_back(MakeAddCommand());
    return verbs;
}

} // namespace cli
