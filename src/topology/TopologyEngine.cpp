/*
 * Runs the switch model. The constructor only configures the socket; Start opens it and launches
 * the receive thread, and Stop closes it and joins that thread. The receive thread reads each
 * datagram into a buffer, parses it and merges it into the table through Update, which raises the
 * generation. User actions either change the table under the lock and then send a request, or read
 * it under the lock, as the ring check does.
 */
#include "topology/TopologyEngine.h"

#include <vector>

namespace topology {

TopologyEngine::TopologyEngine(EngineConfig config) : config_(config), socket_(config.localPort) {
    socket_.SetBindAddress(config.bindAddress);
}

TopologyEngine::~TopologyEngine() {
    Stop();
}

void TopologyEngine::SetTableFullHandler(TableFullHandler handler) {
    std::lock_guard lock(handlerMutex_);
    tableFull_ = std::move(handler);
}

void TopologyEngine::Start() {
    // The result is ignored: if the socket stays closed, the thread's first Receive returns -1 and
    // the thread ends at once, and later sends return false.
    socket_.Open(config_.receiveBufferBytes);
    // A running thread is left alone; after Stop has joined it, receiver_ is no longer joinable
    // and Start launches a new thread with stopping_ cleared.
    if (!receiver_.joinable()) {
        stopping_ = false;
        receiver_ = std::thread([this] { ReceiveLoop(); });
    }
}

void TopologyEngine::Stop() {
    // Set before Close, so a loop woken by the close exits instead of reading again.
    stopping_ = true;
    socket_.Close();
    if (receiver_.joinable()) {
        receiver_.join();
    }
}

bool TopologyEngine::SendDiscovery(RequestKind kind) {
    const auto request = EncodeDiscoveryRequest(kind);
    return socket_.Send(request.data(), request.size(), config_.requestAddress,
                        config_.requestPort);
}

bool TopologyEngine::SendLocate(platform::Ipv4 ip, const Mac& mac) {
    const auto frame = EncodeLocateFrame(ip, mac);
    return socket_.Send(frame.data(), frame.size(), config_.locateAddress, config_.locatePort);
}

bool TopologyEngine::Refresh() {
    // The table is emptied before the request leaves, so replies to it are merged into an empty
    // table.
    Update([](SwitchTable& table) { table.Clear(); });
    return SendDiscovery(RequestKind::Rescan);
}

bool TopologyEngine::NetworkScan() {
    Update([](SwitchTable& table) { table.ResetLinkCounters(); });
    return SendDiscovery(RequestKind::Rescan);
}

RingCheckResult TopologyEngine::RingCheck() {
    return Read([](SwitchTable& table) { return CheckRing(table); });
}

void TopologyEngine::ApplyRing(const RingCheckResult& result) {
    // Only a Ring result changes the layout; any other kind leaves the table and the generation
    // untouched.
    if (result.kind == RingCheckResult::Kind::Ring) {
        Update([&result](SwitchTable& table) { ApplyRingLayout(table, result); });
    }
}

void TopologyEngine::HandleDatagram(const std::uint8_t* data, std::size_t length) {
    const std::optional<SwitchReply> reply = ParseReply(data, length);
    if (!reply) {
        return;
    }
    const MergeOutcome outcome =
        Update([&reply](SwitchTable& table) { return table.Merge(*reply); });
    if (outcome.tableFull) {
        // Told with the table unlocked, so the window keeps drawing while the message is up.
        std::lock_guard lock(handlerMutex_);
        if (tableFull_) {
            tableFull_();
        }
    }
}

void TopologyEngine::ReceiveLoop() {
    // Room for the longest reply that carries anything readable; a longer one is cut there and
    // its first 32 entries still come through.
    std::vector<std::uint8_t> buffer(kMaxUsefulReply);
    while (!stopping_) {
        std::fill(buffer.begin(), buffer.end(), 0);
        platform::Datagram info;
        const long got = socket_.Receive(buffer.data(), buffer.size(), info);
        // stopping_ is checked again after the receive, so a datagram that arrives while Stop runs
        // is not merged.
        if (got < 0 || stopping_) {
            break;
        }
        // got is not negative here; a datagram longer than the buffer arrives as kMaxUsefulReply =
        // 42 + 32 × 263 = 8458 bytes.
        HandleDatagram(buffer.data(), static_cast<std::size_t>(got));
    }
}

} // namespace topology
