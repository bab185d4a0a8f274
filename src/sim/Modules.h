#pragma once
// The simulator's protocol modules, listed here (README.md, "Modules").

#include "SimModule.h"

#include <memory>
#include <vector>

namespace sim {

std::unique_ptr<Module> MakeSearchResponder(); // SearchResponder.cpp
std::unique_ptr<Module> MakeConfigServer();    // config/ConfigServer.cpp
std::unique_ptr<Module> MakeSwitchFleet();     // switches/SwitchFleet.cpp
std::unique_ptr<Module> MakeEchoResponder();   // EchoResponder.cpp
std::unique_ptr<Module> MakeFirmwareServer();  // firmware/FirmwareServer.cpp
std::unique_ptr<Module> MakeSerialSide();      // SerialSide.cpp

// Every module, in the order they start.
inline std::vector<std::unique_ptr<Module>> MakeModules() {
    std::vector<std::unique_ptr<Module>> modules;
    modules.push_back(MakeSearchResponder());
    modules.push_back(MakeConfigServer());
    modules.push_back(MakeSwitchFleet());
    modules.push_back(MakeEchoResponder());
    modules.push_back(MakeFirmwareServer());
    modules.push_back(MakeSerialSide());
    return modules;
}

} // namespace sim
