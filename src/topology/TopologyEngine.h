#pragma once
// The viewer's model at work: the switch table behind one lock, the switch socket and the receive
// thread that merges every reply into the table. The window and the headless scan both drive it.

#include "topology/RingCheck.h"
#include "topology/SwitchSocket.h"
#include "topology/SwitchTable.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace topology {

struct EngineConfig {
    platform::Ipv4 bindAddress = 0;
    std::uint16_t localPort = kViewerPort;
    platform::Ipv4 requestAddress = kLimitedBroadcast;
    std::uint16_t requestPort = kSwitchPort;
    platform::Ipv4 locateAddress = kLimitedBroadcast;
    std::uint16_t locatePort = kManagementPort;
    int receiveBufferBytes = 65536;
};

class TopologyEngine {
public:
    // Called on the receive thread, with the table unlocked, when a reply could not be taken in
    // full; the receive thread waits until it returns (the message stays up until dismissed).
    using TableFullHandler = std::function<void()>;

    explicit TopologyEngine(EngineConfig config);
    ~TopologyEngine();
    TopologyEngine(const TopologyEngine&) = delete;
    TopologyEngine& operator=(const TopologyEngine&) = delete;

    void SetTableFullHandler(TableFullHandler handler);
    SwitchSocket& Socket() { return socket_; }

    // Opens the socket (failures leave it closed, silently) and starts the receive thread.
    void Start();
    // Closes the socket, which ends the receive thread, and waits for it.
    void Stop();
    bool Stopping() const { return stopping_.load(); }

    bool SendDiscovery(RequestKind kind);
    bool SendLocate(platform::Ipv4 ip, const Mac& mac);
    // Refresh: empty the table, then ask again.
    bool Refresh();
    // Network Scan: start the link counting over, then ask again.
    bool NetworkScan();

    // Finds the ring under the lock; the caller shows result.Message() with the table unlocked
    // and then calls ApplyRing.
    RingCheckResult RingCheck();
    void ApplyRing(const RingCheckResult& result);

    // Merges one received datagram (the receive thread's work; public for tests).
    void HandleDatagram(const std::uint8_t* data, std::size_t length);

    // Runs `f(SwitchTable&)` under the table lock without counting it as a change (drawing,
    // exports).
    template <typename F> decltype(auto) Read(F&& f) {
        std::lock_guard lock(mutex_);
        return f(table_);
    }
    // Runs `f(SwitchTable&)` under the lock and counts a change.
    template <typename F> decltype(auto) Update(F&& f) {
        std::lock_guard lock(mutex_);
        generation_.fetch_add(1);
        return f(table_);
    }
    // Grows with every change of the table; the window redraws when it moves.
    std::uint64_t Generation() const { return generation_.load(); }

private:
    void ReceiveLoop();

    EngineConfig config_;
    SwitchSocket socket_;
    std::mutex mutex_;
    SwitchTable table_;
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<bool> stopping_{false};
    std::mutex handlerMutex_;
    TableFullHandler tableFull_;
    std::thread receiver_;
};

} // namespace topology
