#pragma once
// The control channel: a UNIX stream socket on which a test sends line commands to the running
// simulator ("silent 10.77.16.5 on") and reads one reply line per command ("ok ..." or
// "error: ..."). Commands go to the modules in turn until one takes it.

#include "SimModule.h"
#include "WakePipe.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace sim {

class ControlServer {
public:
    explicit ControlServer(std::vector<Module*> modules) : modules_(std::move(modules)) {}
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    bool Start(const std::string& path, std::string& error);
    void Stop();

    // One command line -> one reply line (no newline). Public so the dispatch can be used
    // without a socket.
    std::string Execute(const std::string& line);

private:
    void Run();
    void Serve(int connection);

    std::vector<Module*> modules_;
    std::string path_;
    int listener_ = -1;
    StoppableThread worker_;
};

// Client side: sends `command` to the simulator listening on `path`, prints the reply on
// stdout. Exit status 0 for "ok ...", 1 otherwise.
int RunControlClient(const std::string& path, const std::string& command);

std::vector<std::string> SplitWords(const std::string& line);

} // namespace sim
