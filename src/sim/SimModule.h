#pragma once
// A protocol module of the simulator. Each module (search responder, configuration server,
// switch fleet, ...) lives in its own files; Modules.h lists them.

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class EventLog;

// What every module gets when the simulator starts.
struct Context {
    EventLog& log;                     // every datagram/connection the fleet receives goes here
    const std::atomic<bool>& stopping; // set when the simulator is asked to stop
    // Runs a control command as the control channel does (one module changing what another
    // serves: a device that took new firmware reports its new version in the search reply).
    std::function<std::string(const std::string&)> control = {};
};

class Module {
public:
    virtual ~Module() = default;
    virtual std::string_view Name() const = 0;
    // Adds this module's command-line options to the shared parser.
    virtual void AddOptions(CLI::App& app) { (void)app; }
    // Reads the module's part of the fleet document (the whole document is passed; a module
    // ignores keys it does not own) and anything its options generate. False with a message on
    // bad input.
    virtual bool Load(const nlohmann::json& fleet, std::string& error) = 0;
    // Whether the module has anything to serve after Load.
    virtual bool Active() const = 0;
    // Opens its sockets and starts its threads. False with a message on failure.
    virtual bool Start(Context& context, std::string& error) = 0;
    // Ends its threads and closes its sockets.
    virtual void Stop() = 0;
    // A line command from the control channel, split into words (see README.md). Returns false
    // when the command is not this module's; otherwise true, with `reply` set to "ok ..." or
    // "error: ...". Called from the control thread while the module runs.
    virtual bool Command(const std::vector<std::string>& words, std::string& reply) {
        (void)words;
        (void)reply;
        return false;
    }
};

} // namespace sim
