/*
 * Tests create one FakeRedirectorState, pass Opener(state) to code that expects a
 * vcom::RedirectorOpener, and afterwards read ports, taken and log to see the result. Each
 * override first runs Call, which counts calls in the shared state, so failAfter counts across
 * every opened instance rather than per instance. The six setters go through Set and fail for any
 * name that Add has not created, so a test must add or seed a port before setting its fields.
 */
#pragma once
// A port redirector in memory: the names it holds as redirector ports, the names taken by other
// serial ports, and a call that fails on request. Every opening hands out a view of the same
// state, so a test sees what each command left behind.

#include "vcom/Redirector.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

struct FakeRedirectorState {
    std::map<std::string, vcom::RedirectorPort> ports; // the redirector ports
    std::set<std::string> taken;                       // names in use by other serial ports
    bool unavailable = false;                          // opening fails
    int failAfter = -1; // the call with this number (from 0) and every later one fail
    // The number the next call receives; Call raises it even when that call fails, so failing
    // calls are counted too.
    int calls = 0;
    std::vector<std::string> log; // "Add COM5", "Remove COM5"
};

class FakeRedirector final : public vcom::Redirector {
public:
    explicit FakeRedirector(std::shared_ptr<FakeRedirectorState> state) : s_(std::move(state)) {}

    // The lambda holds the shared_ptr by value, so the state lives as long as any opener or
    // instance does. unavailable is read at each open, so a test can flip it between commands, and
    // a refused open does not raise calls.
    static vcom::RedirectorOpener Opener(std::shared_ptr<FakeRedirectorState> state) {
        return [state]() -> platform::Result<std::unique_ptr<vcom::Redirector>> {
            if (state->unavailable) {
                return platform::Fail("the redirector is not running");
            }
            return std::unique_ptr<vcom::Redirector>(std::make_unique<FakeRedirector>(state));
        };
    }

    platform::Result<bool> IsRedirected(const std::string& com) override {
        if (auto f = Call()) {
            return *f;
        }
        return s_->ports.count(com) != 0;
    }
    platform::Result<bool> IsFree(const std::string& com) override {
        if (auto f = Call()) {
            return *f;
        }
        // A name is free only if it is well formed and held neither by the redirector nor by
        // another port, so IsFree("COM") is false.
        return Valid(com) && s_->ports.count(com) == 0 && s_->taken.count(com) == 0;
    }
    platform::Result<void> Add(const std::string& com) override {
        if (auto f = Call()) {
            return *f;
        }
        // Refuses the same three cases IsFree rejects, so Add succeeds exactly when IsFree would
        // have returned true.
        if (!Valid(com) || s_->ports.count(com) || s_->taken.count(com)) {
            return platform::Fail("cannot add " + com);
        }
        // operator[] creates the port with its default fields and only the name is set here; the
        // setters fill in the rest.
        s_->ports[com].name = com;
        s_->log.push_back("Add " + com);
        return {};
    }
    platform::Result<void> Remove(const std::string& com) override {
        if (auto f = Call()) {
            return *f;
        }
        // erase returns how many entries it removed, 0 when the name was absent.
        if (!s_->ports.erase(com)) {
            return platform::Fail(com + " is no redirector port");
        }
        s_->log.push_back("Remove " + com);
        return {};
    }
    platform::Result<vcom::RedirectorPort> Item(const std::string& com) override {
        if (auto f = Call()) {
            return *f;
        }
        auto it = s_->ports.find(com);
        if (it == s_->ports.end()) {
            return platform::Fail(com + " is no redirector port");
        }
        return it->second;
    }
    platform::Result<void> SetRemoteHost(const std::string& com, const std::string& host) override {
        return Set(com, [&](vcom::RedirectorPort& p) { p.remoteHost = host; });
    }
    platform::Result<void> SetRemotePort(const std::string& com, std::uint16_t port) override {
        return Set(com, [&](vcom::RedirectorPort& p) { p.remotePort = port; });
    }
    platform::Result<void> SetListenPort(const std::string& com, std::uint16_t port) override {
        return Set(com, [&](vcom::RedirectorPort& p) { p.listenPort = port; });
    }
    platform::Result<void> SetListen(const std::string& com, bool on) override {
        return Set(com, [&](vcom::RedirectorPort& p) { p.listen = on; });
    }
    platform::Result<void> SetConnect(const std::string& com, bool on) override {
        return Set(com, [&](vcom::RedirectorPort& p) { p.connect = on; });
    }
    platform::Result<void> SetRestore(const std::string& com, bool on) override {
        return Set(com, [&](vcom::RedirectorPort& p) { p.restore = on; });
    }

private:
    // Only the "COM" prefix and a non-empty rest are checked: "COM5" and "COMX" pass, while "COM"
    // and "com5" do not.
    static bool Valid(const std::string& com) { return com.rfind("COM", 0) == 0 && com.size() > 3; }
    std::optional<platform::Failure> Call() {
        // Post-increment numbers calls from 0, so with failAfter 2 the calls numbered 0 and 1 run,
        // and call 2 and every later call fail.
        const int n = s_->calls++;
        if (s_->failAfter >= 0 && n >= s_->failAfter) {
            return platform::Fail("call " + std::to_string(n) + " failed");
        }
        return std::nullopt;
    }
    template <class F> platform::Result<void> Set(const std::string& com, F change) {
        if (auto f = Call()) {
            return *f;
        }
        auto it = s_->ports.find(com);
        if (it == s_->ports.end()) {
            return platform::Fail(com + " is no redirector port");
        }
        change(it->second);
        return {};
    }

    std::shared_ptr<FakeRedirectorState> s_;
};

} // namespace testsupport
