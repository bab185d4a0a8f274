#pragma once
// Shared pieces of the serial-port commands of portelle-cli: the JSON form of a port record and
// of a settings file, and the prompt that prints the core's messages. The JSON keys are the
// PortRecord field names (addresses dotted, `modeBlock` as lower-case hex of the bytes in use,
// `aliasName` as text, `snChars`/`nsChars` as two numbers); scripts rely on them.

#include "cli/StreamPrompt.h"
#include "config/PortRecord.h"
#include "resources/UserPrompt.h"
#include "settingsfile/SettingsFile.h"

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

namespace cli {

nlohmann::json PortRecordToJson(const config::PortRecord& record);

// Sets the fields named in `object` (any subset of the keys above). False with a message for an
// unknown key or a value of the wrong kind or range.
bool ApplyPortJson(const nlohmann::json& object, config::PortRecord& record, std::string& error);

nlohmann::json SettingsToJson(const settingsfile::SettingsFileData& data);

} // namespace cli
