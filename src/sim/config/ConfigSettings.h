#pragma once
// Reads the configuration server's part of the fleet document: each device's "config" object
// (README.md in this folder), with defaults by model and category.

#include "ConfigDevice.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace sim::config {

// False with a message naming the device and key on bad input. Unknown keys in a "config"
// object are an error: a misspelt fault switch would otherwise be ignored silently.
bool LoadDevices(const nlohmann::json& fleet, std::vector<DeviceState>& devices,
                 std::string& error);

} // namespace sim::config
