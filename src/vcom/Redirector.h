#pragma once
// The port redirector as the virtual COM features see it: a collection of named ports ("COM5"),
// each presented to local programs as a serial port and bridged to TCP, either by connecting to a
// device (server mode: `connect`, `remoteHost`, `remotePort`) or by accepting a device's
// connection (client mode: `listen`, `listenPort`); `restore` keeps the local port open through an
// outage and reconnects.
//
// Every call may fail (the redirector is not running, refuses a name, the link to it broke); the
// failure ends the caller's operation, which reports it with ReportRedirectorFailure and leaves
// what was done before it in place.

#include "platform/Result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vcom {

// Highest COM number the virtual COM features use.
inline constexpr int kMaxComNumber = 256;

// "COM%d".
std::string ComName(int number);

struct RedirectorPort {
    std::string name; // "COM5"
    std::string remoteHost;
    std::uint16_t remotePort = 0;
    std::uint16_t listenPort = 0;
    bool listen = false;
    bool connect = false;
    bool restore = false;
};

// The redirector's three tools.
enum class RedirectorTool { ControlPanel, PortMonitor, TraceWindow };

class Redirector {
public:
    virtual ~Redirector() = default;

    // The collection.
    virtual platform::Result<bool> IsRedirected(const std::string& com) = 0; // a redirector port
    virtual platform::Result<bool> IsFree(const std::string& com) = 0;       // may become a new one
    virtual platform::Result<void> Add(const std::string& com) = 0;
    virtual platform::Result<void> Remove(const std::string& com) = 0;
    // One port's settings; a failure for a name that is no redirector port.
    virtual platform::Result<RedirectorPort> Item(const std::string& com) = 0;

    // One port's settings, one at a time as the callers set them.
    virtual platform::Result<void> SetRemoteHost(const std::string& com,
                                                 const std::string& host) = 0;
    virtual platform::Result<void> SetRemotePort(const std::string& com, std::uint16_t port) = 0;
    virtual platform::Result<void> SetListenPort(const std::string& com, std::uint16_t port) = 0;
    virtual platform::Result<void> SetListen(const std::string& com, bool on) = 0;
    virtual platform::Result<void> SetConnect(const std::string& com, bool on) = 0;
    virtual platform::Result<void> SetRestore(const std::string& com, bool on) = 0;
};

// Opens the redirector for one operation; released when the operation ends.
using RedirectorOpener = std::function<platform::Result<std::unique_ptr<Redirector>>()>;

// The redirector of this system (portelle-redirector), reached over its local socket and started
// on demand.
platform::Result<std::unique_ptr<Redirector>> OpenRedirector();

// Writes "Error accessing COM API: %s\n" with the failure's text to the diagnostic output.
void ReportRedirectorFailure(const platform::Failure& failure);

} // namespace vcom
