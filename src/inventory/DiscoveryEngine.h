#pragma once
// The discovery engine: keeps the device table filled. It sends search requests in the three
// modes, runs a 500 ms tick thread and a datagram receiver thread, hands datagrams to the UI
// thread through the receive ring, repeats the search periodically, expires silent devices,
// re-sends locate frames and stops in a fixed order.
//
// Every decision and every table change happens on the UI thread: the worker threads only wait,
// receive, copy and post messages through the EngineQueue, which the front end drains on its UI
// thread by calling Handle().
//
// POSIX has no thread suspension: "suspending" the receiver closes a gate. The receiver holds a
// datagram it has just received until the gate opens, and messages posted before the gate closed
// are kept back by the UI side until the command ends, so nothing reaches the table while a
// command (a dialog, a TCP exchange) runs.

#include "inventory/DeviceTable.h"
#include "inventory/ReceiveRing.h"
#include "inventory/SearchTargets.h"
#include "platform/TickClock.h"
#include "protocol/UdpEndpoint.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace inventory {

// A message from a worker thread to the UI thread.
struct EngineMessage {
    enum class Kind { Datagram, Tick };
    Kind kind = Kind::Tick;
    RingMessage datagram;
};

// The UI thread's message queue. Post may be called from any thread; the front end calls
// DiscoveryEngine::Handle for each message on its UI thread, in order.
class EngineQueue {
public:
    virtual ~EngineQueue() = default;
    virtual void Post(const EngineMessage& message) = 0;
};

// What the engine tells the list, on the UI thread. Slots are table slots: the list maps them to
// positions through the table's direction.
class DiscoveryListener {
public:
    virtual ~DiscoveryListener() = default;
    virtual void OnTableCleared() {}
    // A new record at `slot`; otherIpSlot/otherMacSlot name records whose duplicate mark it set
    // (-1 for none).
    virtual void OnRecordInserted(int slot, int otherIpSlot, int otherMacSlot) {
        (void)slot, (void)otherIpSlot, (void)otherMacSlot;
    }
    virtual void OnRecordRefreshed(int slot) { (void)slot; }
    // A record expired; otherIpSlot/otherMacSlot (after the removal) lost their mark.
    virtual void OnRecordRemoved(int slot, int otherIpSlot, int otherMacSlot) {
        (void)slot, (void)otherIpSlot, (void)otherMacSlot;
    }
    // The number of rows changed.
    virtual void OnCountChanged(int count) { (void)count; }
    // The rescan merge ran: log-in and locate marks may have come back.
    virtual void OnMerged() {}
    // A device acknowledged a reset (op 0x03); the address from its reply.
    virtual void OnResetAck(platform::Ipv4 device) { (void)device; }
    // A command bracket opened or closed (the tip window hides while one is open).
    virtual void OnCommandBegin() {}
    virtual void OnCommandEnd() {}
};

// A range walk is paced by absolute deadlines: request k (from 0) of a walk goes out at
// start + k * (1 s / rate), so a late wake-up never accumulates and the rate on the wire is the
// rate asked for, whatever the rate divides into.
using WalkClock = std::chrono::steady_clock;
// The offset of request k from the start of a walk at `rate` requests per second (exact in
// nanoseconds: no rounding of the interval to whole milliseconds).
WalkClock::duration WalkOffset(std::uint64_t k, int rate);

// Waits until the deadline of the next request of a range walk; tests replace it.
using Pacer = std::function<void(WalkClock::time_point deadline)>;

// Where a range walk stands: told before its first request (sent 0) and after each request.
struct WalkProgress {
    std::uint64_t sent = 0;
    std::uint64_t total = 0; // addresses of every range of the walk
    int rate = 0;            // requests per second
};
using WalkObserver = std::function<void(const WalkProgress&)>;

struct EngineSettings {
    platform::Ipv4 pcAddress = 0;   // told to the devices in every request
    platform::Ipv4 bindAddress = 0; // adapter address to bind to; 0 = any
    protocol::EndpointConfig endpoint;
    std::size_t allocationGranularity = 65536;
    // Milliseconds between two ticks; also the receiver's pause after an error.
    std::uint32_t tickMilliseconds = 500;
    // Where one-shot command frames go: the limited broadcast address (tests: loopback).
    platform::Ipv4 commandDestination = protocol::kLimitedBroadcast;
};

class DiscoveryEngine {
public:
    DiscoveryEngine(DeviceTable& table, SearchTargets& targets, EngineQueue& queue,
                    const platform::TickClock& clock, EngineSettings settings);
    ~DiscoveryEngine();
    DiscoveryEngine(const DiscoveryEngine&) = delete;
    DiscoveryEngine& operator=(const DiscoveryEngine&) = delete;

    void SetListener(DiscoveryListener* listener) { listener_ = listener; }
    void SetPacer(Pacer pacer) { pacer_ = std::move(pacer); }
    void SetWalkObserver(WalkObserver observer) { walkObserver_ = std::move(observer); }
    // A range walk ends before its next request once `flag` is set (a signal handler may set
    // it); what was sent stays sent. Nothing: walks run to their end.
    void SetStopFlag(const std::atomic<bool>* flag) { stopFlag_ = flag; }

    // Values of the options that steer the engine.
    void SetSearchInterval(int seconds) { intervalSeconds_ = seconds; }
    int searchInterval() const { return intervalSeconds_; }
    void SetTerminalServerOnly(bool on) { terminalServerOnly_ = on; }
    bool terminalServerOnly() const { return terminalServerOnly_; }

    // Start: endpoint, ring, both threads, then the first search with the stored mode and
    // targets. Tests may run without threads (`withThreads` false) and feed Handle() and
    // ReceiveOnce() themselves. Without `firstSearch` nothing is sent until a search command.
    bool Start(bool withThreads = true, bool firstSearch = true);
    // Stop: signal both threads, close the socket (ends a pending receive), join.
    void Stop();
    bool Running() const { return started_; }

    // UI thread: one message from the queue.
    void Handle(const EngineMessage& message);
    // The tick's work, as on every 500 ms message.
    void OnTick();

    // Search commands (call inside a CommandBracket). The stored targets are used: update them
    // first. Broadcast to targets.broadcastAddress, by IP (list, then paced ranges), by MAC.
    void StartSearch(SearchMode mode);
    // Set logged-in and locating records aside, clear, repeat the stored search; the merge falls
    // due a second after the last request.
    void Rescan();
    bool CanRescan() const { return !table_.HasSetAside(); }

    // Locate: toggled by the front end through the record's locateSince; this sends one frame.
    bool SendLocate(const DeviceRecord& record);
    // A one-shot command frame to the command destination, the limited broadcast address (the
    // device is named inside).
    // False when there is no endpoint or the send failed.
    bool SendCommandFrame(const protocol::ManagementFrame& frame);
    // Whether the endpoint exists (the engine was started); commands send nothing without it.
    bool HasEndpoint() const { return endpoint_ != nullptr; }
    // The engine's clock (locate times are taken from it).
    const platform::TickClock& clock() const { return clock_; }
    // The PC's own address, as the requests name it.
    platform::Ipv4 pcAddress() const { return settings_.pcAddress; }

    // While paused, ticks do nothing at all (no periodic search, no merge, no locate repeat).
    // Nested pauses count (use TickPause).
    void PauseTicks() { ++tickPauses_; }
    void ResumeTicks() {
        if (tickPauses_ > 0) {
            --tickPauses_;
        }
    }

    // The adapter changed: drop the socket and bind the new address (0 = any).
    void Rebind(platform::Ipv4 bindAddress);
    // The next periodic search comes one full interval from now.
    void ResetPeriodicClock();

    // Command bracket bookkeeping (use CommandBracket).
    void BeginCommand();
    void EndCommand();
    bool idle() const { return commandDepth_ == 0; }

    protocol::UdpEndpoint& endpoint() { return *endpoint_; }
    const ReceiveRing& ring() const { return *ring_; }
    std::optional<platform::Tick> mergeDueSince() const { return mergeDueSince_; }

    // Receiver thread body, one round: gate, receive, copy, post. Public for tests that run
    // without threads. Returns false when the engine is stopping.
    bool ReceiveOnce();
    // The receiver holds a datagram at the closed gate, to post when the command ends.
    bool ReceiverHolding() const;

private:
    void HandleDatagram(const RingMessage& message);
    void SendSearchRequests();
    void RunPeriodicSearch();
    void TickThread();
    void ReceiverThread();
    void WaitAtGate();
    void OpenGate();
    void CloseGate();
    bool SleepUnlessStopping(std::uint32_t milliseconds);
    template <typename Send> void WalkRanges(const Send& send);
    bool StopRequested() const { return stopFlag_ != nullptr && stopFlag_->load(); }

    DeviceTable& table_;
    SearchTargets& targets_;
    EngineQueue& queue_;
    const platform::TickClock& clock_;
    EngineSettings settings_;
    DiscoveryListener* listener_ = nullptr;
    DiscoveryListener nullListener_;
    Pacer pacer_;
    WalkObserver walkObserver_;
    const std::atomic<bool>* stopFlag_ = nullptr;

    std::unique_ptr<protocol::UdpEndpoint> endpoint_;
    std::unique_ptr<ReceiveRing> ring_;
    std::thread tickThread_;
    std::thread receiverThread_;
    bool started_ = false;

    // Shared with the workers.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool gateOpen_ = true;
    bool holding_ = false;

    // UI thread only.
    int commandDepth_ = 0;
    int tickPauses_ = 0;
    std::vector<RingMessage> heldBack_;
    int intervalSeconds_ = 0;
    bool terminalServerOnly_ = false;
    platform::Tick lastPeriodicSearch_ = 0;
    std::optional<platform::Tick> mergeDueSince_;
    RingDatagram scratch_;

    DiscoveryListener& listener() { return listener_ ? *listener_ : nullListener_; }
};

// Pauses periodic processing and the receiver for the length of a command; undone on every exit
// path.
class CommandBracket {
public:
    explicit CommandBracket(DiscoveryEngine& engine) : engine_(engine) { engine_.BeginCommand(); }
    ~CommandBracket() { engine_.EndCommand(); }
    CommandBracket(const CommandBracket&) = delete;
    CommandBracket& operator=(const CommandBracket&) = delete;

private:
    DiscoveryEngine& engine_;
};

// Stops the tick's work for the length of a command, on top of a CommandBracket.
class TickPause {
public:
    explicit TickPause(DiscoveryEngine& engine) : engine_(engine) { engine_.PauseTicks(); }
    ~TickPause() { engine_.ResumeTicks(); }
    TickPause(const TickPause&) = delete;
    TickPause& operator=(const TickPause&) = delete;

private:
    DiscoveryEngine& engine_;
};

} // namespace inventory
