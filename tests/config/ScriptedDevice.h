#pragma once
// A device behind a configuration connection, on a clock of the test's own: the connect attempts
// give scripted results, bytes arrive at given times, and every wait moves the clock forward
// instead of sleeping. Time-outs are then asserted as clock readings, exactly.

#include "config/ConfigConnection.h"
#include "platform/TickClock.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace testsupport {

class ScriptedDevice {
public:
    using Bytes = std::vector<std::uint8_t>;

    // Results of the connect attempts in order; attempts beyond the list connect.
    std::vector<platform::ConnectResult> connects;
    // What the device sends, at clock readings (in order); `close` ends the stream there.
    struct Arrival {
        platform::Tick at = 0;
        Bytes bytes;
        bool close = false;
    };
    std::deque<Arrival> arrivals;

    platform::ManualTickClock clock;
    Bytes sent;                            // everything the connection sent
    std::vector<unsigned> receiveTimeouts; // SetReceiveTimeout calls, in order
    std::vector<unsigned> waits;           // WaitReadable time-outs, in order
    int attempts = 0;

    void SendAt(platform::Tick at, Bytes bytes) { arrivals.push_back({at, std::move(bytes)}); }
    void CloseAt(platform::Tick at) { arrivals.push_back({at, {}, true}); }

    // A stream for one connection over this device.
    std::unique_ptr<config::ConfigStream> Stream();
    config::StreamFactory Factory() {
        return [this] { return Stream(); };
    }

private:
    friend class ScriptedStream;
    Bytes pending_;
    bool closed_ = false;
    unsigned sendTimeout_ = 0;
};

class ScriptedStream final : public config::ConfigStream {
public:
    explicit ScriptedStream(ScriptedDevice& d) : d_(d) {}

    bool Create() override { return true; }
    bool SetReceiveTimeout(unsigned ms) override {
        d_.receiveTimeouts.push_back(ms);
        return true;
    }
    bool SetSendTimeout(unsigned ms) override {
        d_.sendTimeout_ = ms;
        return true;
    }
    platform::ConnectResult Connect(platform::Ipv4, std::uint16_t) override {
        const auto i = static_cast<std::size_t>(d_.attempts++);
        const auto result =
            i < d_.connects.size() ? d_.connects[i] : platform::ConnectResult::Connected;
        if (result == platform::ConnectResult::TimedOut) {
            d_.clock.Advance(d_.sendTimeout_);
        }
        return result;
    }
    platform::WaitResult WaitReadable(unsigned ms) override {
        d_.waits.push_back(ms);
        if (!d_.pending_.empty() || d_.closed_) {
            return platform::WaitResult::Ready;
        }
        const platform::Tick now = d_.clock.Now();
        if (!d_.arrivals.empty() && d_.arrivals.front().at <= now + ms) {
            d_.clock.Set(std::max(now, d_.arrivals.front().at));
            Deliver();
            return platform::WaitResult::Ready;
        }
        d_.clock.Advance(ms);
        return platform::WaitResult::TimedOut;
    }
    long Send(const std::uint8_t* data, std::size_t length) override {
        d_.sent.insert(d_.sent.end(), data, data + length);
        return static_cast<long>(length);
    }
    long ReceiveNow(std::uint8_t* buffer, std::size_t capacity) override {
        if (d_.pending_.empty() && !d_.closed_ && !d_.arrivals.empty() &&
            d_.arrivals.front().at <= d_.clock.Now()) {
            Deliver();
        }
        if (d_.pending_.empty()) {
            wouldBlock_ = !d_.closed_;
            return d_.closed_ ? 0 : -1;
        }
        const std::size_t n = std::min(capacity, d_.pending_.size());
        std::copy_n(d_.pending_.begin(), n, buffer);
        d_.pending_.erase(d_.pending_.begin(), d_.pending_.begin() + static_cast<long>(n));
        return static_cast<long>(n);
    }
    bool WouldBlock() const override { return wouldBlock_; }
    int LastError() const override { return 0; }
    void Close() override {}

private:
    // One arrival becomes readable (each is one chunk when read).
    void Deliver() {
        ScriptedDevice::Arrival a = std::move(d_.arrivals.front());
        d_.arrivals.pop_front();
        d_.pending_.insert(d_.pending_.end(), a.bytes.begin(), a.bytes.end());
        d_.closed_ = d_.closed_ || a.close;
    }

    ScriptedDevice& d_;
    bool wouldBlock_ = false;
};

inline std::unique_ptr<config::ConfigStream> ScriptedDevice::Stream() {
    return std::make_unique<ScriptedStream>(*this);
}

} // namespace testsupport
