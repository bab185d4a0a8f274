/*
 * Implements Redirector over a RedirectorConnection by sending one JSON request line per call and
 * checking the reply. It also finds and opens the redirector, starting its program when the socket
 * does not answer. ConfigurePort turns a RedirectorPort into a sequence of single-field set calls.
 * ReadRedirectorStatus fetches the full port list with link state. Every failure carries the
 * operation name and the COM name, followed by the redirector's own text.
 */
#include "vcom/RedirectorClient.h"

#include "platform/Files.h"
#include "platform/Launch.h"

#include <cstdlib>
#include <functional>
#include <thread>

#ifndef PORTELLE_BIN_DIR
#define PORTELLE_BIN_DIR "/usr/bin"
#endif

namespace vcom {

using nlohmann::json;

namespace {

// Each override is one request {"op":…, "com":…} on the owned connection. A refusal (reply "ok"
// false) arrives as a failure from Call and is rewrapped as "Op(COMn): detail".
class SocketRedirector final : public Redirector {
public:
    explicit SocketRedirector(RedirectorConnection connection)
        : connection_(std::move(connection)) {}

    platform::Result<bool> IsRedirected(const std::string& com) override {
        return Flag("isRedirected", com);
    }
    platform::Result<bool> IsFree(const std::string& com) override { return Flag("isFree", com); }
    platform::Result<void> Add(const std::string& com) override {
        return Plain({{"op", "add"}, {"com", com}});
    }
    platform::Result<void> Remove(const std::string& com) override {
        return Plain({{"op", "remove"}, {"com", com}});
    }
    platform::Result<RedirectorPort> Item(const std::string& com) override {
        // The reply must hold a "port" object that PortFromJson accepts, so a name outside
        // COM1..COM256 or a badly typed field also counts as a failure here.
        auto reply = connection_.Call({{"op", "item"}, {"com", com}});
        if (!reply) {
            return Failed("Item", com, reply.failure());
        }
        const auto port = reply->contains("port") ? PortFromJson((*reply)["port"]) : std::nullopt;
        if (!port) {
            return platform::Fail("Item(" + com + "): the redirector's answer holds no port");
        }
        return *port;
    }
    platform::Result<void> SetRemoteHost(const std::string& com, const std::string& host) override {
        return Set(com, "remoteHost", host);
    }
    platform::Result<void> SetRemotePort(const std::string& com, std::uint16_t port) override {
        return Set(com, "remotePort", port);
    }
    platform::Result<void> SetListenPort(const std::string& com, std::uint16_t port) override {
        return Set(com, "listenPort", port);
    }
    platform::Result<void> SetListen(const std::string& com, bool on) override {
        return Set(com, "listen", on);
    }
    platform::Result<void> SetConnect(const std::string& com, bool on) override {
        return Set(com, "connect", on);
    }
    platform::Result<void> SetRestore(const std::string& com, bool on) override {
        return Set(com, "restore", on);
    }

private:
    // The failure names the operation and the port, then what the redirector said.
    static platform::Failure Failed(const std::string& op, const std::string& com,
                                    const platform::Failure& failure) {
        return platform::Fail(op + "(" + com + "): " + failure.detail);
    }

    // Used by IsRedirected and IsFree: succeeds only when the reply carries a boolean "value"; a
    // missing or non-boolean value is a failure, never false.
    platform::Result<bool> Flag(const char* op, const std::string& com) {
        auto reply = connection_.Call({{"op", op}, {"com", com}});
        if (!reply) {
            return Failed(op, com, reply.failure());
        }
        if (!reply->contains("value") || !(*reply)["value"].is_boolean()) {
            return platform::Fail(std::string(op) + "(" + com + "): no value in the answer");
        }
        return (*reply)["value"].get<bool>();
    }

    // Serves only Add and Remove, so the failure's operation name comes from the request's "op":
    // anything other than "add" is reported as "Remove".
    platform::Result<void> Plain(const json& request) {
        auto reply = connection_.Call(request);
        if (!reply) {
            return Failed(request["op"] == "add" ? "Add" : "Remove",
                          request["com"].get<std::string>(), reply.failure());
        }
        return {};
    }

    // The json parameter takes the string, uint16 or bool of each setter unchanged. Example
    // failure text: "Set remotePort(COM5): remotePort takes a TCP port number (0 to 65535)".
    platform::Result<void> Set(const std::string& com, const char* field, const json& value) {
        auto reply =
            connection_.Call({{"op", "set"}, {"com", com}, {"field", field}, {"value", value}});
        if (!reply) {
            return Failed(std::string("Set ") + field, com, reply.failure());
        }
        return {};
    }

    RedirectorConnection connection_;
};

} // namespace

std::filesystem::path FindRedirectorProgram() {
    // A set but empty variable is ignored and the search falls through to FindCompanion.
    if (const char* named = std::getenv("PORTELLE_REDIRECTOR"); named != nullptr && *named) {
        return named;
    }
    return platform::FindCompanion("portelle-redirector", PORTELLE_BIN_DIR);
}

// One connection attempt comes first; a redirector is launched only when that attempt fails and a
// program path is known.
platform::Result<std::unique_ptr<Redirector>>
OpenRedirectorAt(const RedirectorClientOptions& options) {
    auto connection = RedirectorConnection::Open(options.socketPath);
    if (!connection) {
        if (options.program.empty()) {
            return platform::Fail(connection.failure().detail +
                                  "; no portelle-redirector program to start");
        }
        // Only a launch failure is checked here; whether the started program really serves is
        // learned by polling the socket below.
        auto started = platform::Launch({options.program.native(), "serve", "--detached"});
        if (!started) {
            return platform::Fail(connection.failure().detail +
                                  "; starting it: " + started.failure().detail);
        }
        // Retries every 20 ms until startWait passes (default 3000 ms, so roughly up to 150
        // attempts). Open runs before the time check, so even a zero startWait gets one attempt
        // after the launch.
        const auto until = std::chrono::steady_clock::now() + options.startWait;
        while (!(connection = RedirectorConnection::Open(options.socketPath)) &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!connection) {
            return platform::Fail("started " + options.program.native() +
                                  " but it did not answer: " + connection.failure().detail);
        }
    }
    return std::unique_ptr<Redirector>(new SocketRedirector(std::move(*connection)));
}

platform::Result<std::unique_ptr<Redirector>> OpenRedirector() {
    RedirectorClientOptions options;
    options.program = FindRedirectorProgram();
    return OpenRedirectorAt(options);
}

// Applies the settings in one pass over the already opened redirector. Steps run strictly in order
// and stop at the first failure, leaving earlier settings in place.
platform::Result<void> ConfigurePort(Redirector& r, const RedirectorPort& port) {
    const std::string& com = port.name;
    // Add runs only for a name that is not redirected yet, so an existing port keeps its entry and
    // is just reconfigured.
    auto redirected = r.IsRedirected(com);
    if (!redirected) {
        return redirected.failure();
    }
    if (!*redirected) {
        if (auto added = r.Add(com); !added) {
            return added;
        }
    }
    // The lambdas capture r, com and port by reference, which stays valid because every step runs
    // before this function returns.
    std::vector<std::function<platform::Result<void>()>> steps;
    // connect wins when both flags are set. The other mode is switched off first and the chosen
    // mode is switched on last, after the host, port and restore values it uses.
    if (port.connect) {
        steps = {[&] { return r.SetListen(com, false); },
                 [&] { return r.SetRemoteHost(com, port.remoteHost); },
                 [&] { return r.SetRemotePort(com, port.remotePort); },
                 [&] { return r.SetRestore(com, port.restore); },
                 [&] { return r.SetConnect(com, true); }};
    } else if (port.listen) {
        steps = {[&] { return r.SetConnect(com, false); },
                 [&] { return r.SetListenPort(com, port.listenPort); },
                 [&] { return r.SetRestore(com, port.restore); },
                 [&] { return r.SetListen(com, true); }};
    } else {
        // Neither mode: both are switched off and only restore is carried over.
        steps = {[&] { return r.SetConnect(com, false); }, [&] { return r.SetListen(com, false); },
                 [&] { return r.SetRestore(com, port.restore); }};
    }
    for (const auto& step : steps) {
        if (auto done = step(); !done) {
            return done;
        }
    }
    return {};
}

// One "status" request for every port. A reply without a "ports" array, or any entry
// StatusFromJson rejects, fails the whole call rather than returning a partial list.
platform::Result<std::vector<PortStatus>> ReadRedirectorStatus(RedirectorConnection& connection) {
    auto reply = connection.Call({{"op", "status"}});
    if (!reply) {
        return platform::Fail("status: " + reply.failure().detail);
    }
    std::vector<PortStatus> ports;
    if (!reply->contains("ports") || !(*reply)["ports"].is_array()) {
        return platform::Fail("status: the answer holds no port list");
    }
    for (const json& entry : (*reply)["ports"]) {
        const auto status = StatusFromJson(entry);
        if (!status) {
            return platform::Fail("status: a malformed port entry");
        }
        ports.push_back(*status);
    }
    return ports;
}

} // namespace vcom
