#pragma once
// A scripted device on loopback: accepts one connection on an ephemeral port and runs a list of
// steps (send bytes, wait for request bytes, pause, close, reset), recording everything it
// received. Lets the exchange tests see the exact request bytes and feed replies in any split.

#include "platform/TcpSocket.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

inline platform::Ipv4 Loopback() {
    return platform::MakeIpv4(127, 0, 0, 1);
}

class FakePeer {
public:
    struct Step {
        enum Kind { Send, Expect, Pause, Close, Reset } kind;
        Bytes bytes;           // Send
        std::size_t count = 0; // Expect: wait until this many bytes arrived in all
        unsigned ms = 0;       // Pause
    };

    static Step SendBytes(Bytes b) { return {Step::Send, std::move(b), 0, 0}; }
    static Step ExpectTotal(std::size_t n) { return {Step::Expect, {}, n, 0}; }
    static Step PauseMs(unsigned ms) { return {Step::Pause, {}, 0, ms}; }
    static Step CloseNow() { return {Step::Close, {}, 0, 0}; }
    static Step ResetNow() { return {Step::Reset, {}, 0, 0}; }

    explicit FakePeer(std::vector<Step> steps) : steps_(std::move(steps)) {
        listener_.Create();
        listener_.Listen(Loopback(), 0, 4);
        port_ = listener_.LocalPort();
        thread_ = std::thread([this] { Run(); });
    }
    ~FakePeer() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    std::uint16_t port() const { return port_; }
    Bytes Received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    // Waits for the script to end (the connection is closed by then or still open).
    void Join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    void ReadAvailable(platform::TcpSocket& s, unsigned waitMs) {
        if (s.WaitReadable(waitMs) != platform::WaitResult::Ready) {
            return;
        }
        std::uint8_t buffer[4096];
        const long n = s.ReceiveNow(buffer, sizeof buffer);
        if (n > 0) {
            std::lock_guard lock(mutex_);
            received_.insert(received_.end(), buffer, buffer + n);
        } else if (n == 0) {
            closedByPeer_ = true;
        }
    }

    void Run() {
        platform::TcpSocket s = listener_.Accept(5000);
        if (!s.IsOpen()) {
            return;
        }
        for (const Step& step : steps_) {
            switch (step.kind) {
            case Step::Send:
                s.Send(step.bytes.data(), step.bytes.size());
                break;
            case Step::Expect: {
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (!stop_ && !closedByPeer_ && std::chrono::steady_clock::now() < until) {
                    {
                        std::lock_guard lock(mutex_);
                        if (received_.size() >= step.count) {
                            break;
                        }
                    }
                    ReadAvailable(s, 20);
                }
                break;
            }
            case Step::Pause:
                std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
                break;
            case Step::Close:
                s.Close();
                return;
            case Step::Reset:
                s.Abort();
                return;
            }
        }
        // Keep reading until the client closes, so its sends never fail on us.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!stop_ && !closedByPeer_ && std::chrono::steady_clock::now() < until) {
            ReadAvailable(s, 20);
        }
    }

    std::vector<Step> steps_;
    platform::TcpSocket listener_;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    Bytes received_;
    bool closedByPeer_ = false;
    std::atomic<bool> stop_{false};
};

// IAC SB 44 sub data IAC SE.
inline Bytes Sub(std::uint8_t subcommand, Bytes data = {}) {
    Bytes out;
    out.reserve(data.size() + 6);
    out.push_back(0xFF);
    out.push_back(0xFA);
    out.push_back(0x2C);
    out.push_back(subcommand);
    for (std::uint8_t b : data) {
        out.push_back(b);
    }
    out.push_back(0xFF);
    out.push_back(0xF0);
    return out;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) {
        for (std::uint8_t b : p) {
            out.push_back(b);
        }
    }
    return out;
}

} // namespace testsupport
