#pragma once
// Shared pieces of the serial-port commands of portelle-cli: the JSON form of a port record and
// of a settings file, and the prompt that prints the core's messages. The JSON keys are the
// PortRecord field names (`aliasName` as text, `snChars`/`nsChars` as two numbers); scripts rely
// on them. `linkMode` is an object: "mode" (tcp-server, tcp-client, udp, udp-two-lans, other)
// and that mode's fields, addresses dotted:
//   tcp-server    localPort, filterFlag, filterAddress, maxConnections
//   tcp-client    destination, destinationPort, secondEnabled, secondAddress, secondPort
//   udp           localPort, groups: [{enabled, port, from, to}, ...] (the plain form's one
//                 destination is the first group's from and port)
//   udp-two-lans  lans: two {from, to, destinationPort, localPort}
//   other         code (a mode code without settings: 0 when none is chosen)

#include "cli/StreamPrompt.h"
#include "config/PortRecord.h"
#include "resources/UserPrompt.h"
#include "settingsfile/SettingsFile.h"

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

namespace cli {

nlohmann::json PortRecordToJson(const config::PortRecord& record);

// Sets the fields named in `object` (any subset of the keys above; inside `linkMode` too, where a
// "mode" other than the port's starts from a zero-filled value of that mode). False with a
// message for an unknown key or a value of the wrong kind or range.
bool ApplyPortJson(const nlohmann::json& object, config::PortRecord& record, std::string& error);

nlohmann::json SettingsToJson(const settingsfile::SettingsFileData& data);

} // namespace cli
