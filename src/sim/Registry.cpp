#include "SimModule.h"

namespace sim {

std::vector<ModuleFactory>& RegisteredModules() {
    // A function-local list, so modules may register from static initialisers in any file.
    static std::vector<ModuleFactory> modules;
    return modules;
}

} // namespace sim
