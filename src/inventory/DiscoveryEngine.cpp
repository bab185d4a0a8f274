/*
 * Runs discovery across three threads. A tick thread and a receiver thread post messages to
 * EngineQueue, and the UI thread handles them in Handle. The receiver stores each datagram in
 * ReceiveRing and posts only a handle to it. A gate made of mutex_, wake_ and gateOpen_ holds the
 * receiver back while commands run, and Handle keeps datagram messages that arrive during a
 * command in heldBack_ until EndCommand replays them. OnTick drives the periodic search with
 * expiry, the delayed merge after a rescan or range walk, and the repeated locate frames.
 */
#include "inventory/DiscoveryEngine.h"

#include "inventory/Ingest.h"
#include "protocol/DeviceCommands.h"
#include "protocol/Discovery.h"

#include <algorithm>
#include <chrono>

namespace inventory {

namespace {

constexpr std::size_t kReceiveBuffer = 1024;
constexpr platform::Tick kMergeDelay = 1000;
constexpr platform::Tick kLocateRepeat = 3000;

} // namespace

WalkClock::duration WalkOffset(std::uint64_t k, int rate) {
    const auto perSecond = static_cast<std::uint64_t>(std::max(rate, 1));
    const std::uint64_t nanoseconds =
        k / perSecond * 1'000'000'000u + k % perSecond * 1'000'000'000u / perSecond;
    return std::chrono::duration_cast<WalkClock::duration>(
        std::chrono::nanoseconds(static_cast<std::int64_t>(nanoseconds)));
}

DiscoveryEngine::DiscoveryEngine(DeviceTable& table, SearchTargets& targets, EngineQueue& queue,
                                 const platform::TickClock& clock, EngineSettings settings)
    : table_(table), targets_(targets), queue_(queue), clock_(clock),
      settings_(std::move(settings)) {
    pacer_ = [](WalkClock::time_point deadline) { std::this_thread::sleep_until(deadline); };
}

DiscoveryEngine::~DiscoveryEngine() {
    Stop();
}

bool DiscoveryEngine::Start(bool withThreads, bool firstSearch) {
    // A second Start does nothing and still reports success.
    if (started_) {
        return true;
    }
    endpoint_ = std::make_unique<protocol::UdpEndpoint>(settings_.bindAddress, settings_.endpoint);
    endpoint_->Open(true); // a failure is retried by the next sender or the receiver
    ring_ = std::make_unique<ReceiveRing>(RingSlotSize(settings_.allocationGranularity));
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
        // The gate stays closed when a command began before Start, so the receiver waits until
        // EndCommand.
        gateOpen_ = commandDepth_ == 0;
    }
    started_ = true;
    if (withThreads) {
        tickThread_ = std::thread(&DiscoveryEngine::TickThread, this);
        receiverThread_ = std::thread(&DiscoveryEngine::ReceiverThread, this);
    }
    lastPeriodicSearch_ = clock_.Now();
    if (firstSearch) {
        // The first search: the stored mode with the stored targets into an empty table.
        table_.Clear(targets_.mode);
        RunPeriodicSearch();
    }
    return true;
}

void DiscoveryEngine::Stop() {
    if (!started_) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    endpoint_->Close(); // ends a pending receive
    if (tickThread_.joinable()) {
        tickThread_.join();
    }
    if (receiverThread_.joinable()) {
        receiverThread_.join();
    }
    // Threads are joined before Shutdown, so no worker is using the endpoint when it is torn down.
    endpoint_->Shutdown();
    started_ = false;
}

// ---- worker threads -----------------------------------------------------------------------

bool DiscoveryEngine::SleepUnlessStopping(std::uint32_t milliseconds) {
    // Returns true when the whole time passed, and false as soon as stopping_ is set.
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                           [this] { return stopping_; });
}

void DiscoveryEngine::TickThread() {
    while (SleepUnlessStopping(settings_.tickMilliseconds)) {
        EngineMessage message;
        message.kind = EngineMessage::Kind::Tick;
        queue_.Post(message);
    }
}

void DiscoveryEngine::WaitAtGate() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return gateOpen_ || stopping_; });
}

void DiscoveryEngine::OpenGate() {
    {
        std::lock_guard lock(mutex_);
        gateOpen_ = true;
    }
    wake_.notify_all();
}

void DiscoveryEngine::CloseGate() {
    std::lock_guard lock(mutex_);
    gateOpen_ = false;
}

bool DiscoveryEngine::ReceiverHolding() const {
    std::lock_guard lock(mutex_);
    return holding_;
}

bool DiscoveryEngine::ReceiveOnce() {
    // The first wait keeps the receiver from blocking in ReceiveFrom while a command runs.
    WaitAtGate();
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return false;
        }
    }
    std::uint8_t buffer[kReceiveBuffer];
    const protocol::Received got = endpoint_->ReceiveFrom(buffer);
    if (got.status == protocol::Received::Status::Datagram && got.datagram.length >= 2) {
        if (got.datagram.length > ring_->slotSize()) {
            return true; // longer than a slot: dropped
        }
        // A datagram that arrived while a command runs waits here until the command ends.
        {
            // A command can begin while ReceiveFrom is blocked, so the gate is checked again after
            // a datagram arrives; holding_ lets ReceiverHolding show that a datagram is waiting.
            std::unique_lock lock(mutex_);
            holding_ = true;
            wake_.wait(lock, [this] { return gateOpen_ || stopping_; });
            holding_ = false;
            if (stopping_) {
                return false;
            }
        }
        EngineMessage message;
        message.kind = EngineMessage::Kind::Datagram;
        message.datagram =
            ring_->Put(platform::ByteSpan(buffer, got.datagram.length), got.datagram.sourceAddress);
        queue_.Post(message);
        return true;
    }
    // Nothing (an error, a datagram too short to be anything, or the socket is gone): pause, and
    // reopen a closed socket.
    if (!SleepUnlessStopping(settings_.tickMilliseconds)) {
        return false;
    }
    if (got.status == protocol::Received::Status::Closed) {
        endpoint_->Open(true);
    }
    return true;
}

void DiscoveryEngine::ReceiverThread() {
    while (ReceiveOnce()) {
    }
}

// ---- UI thread ----------------------------------------------------------------------------

void DiscoveryEngine::Handle(const EngineMessage& message) {
    if (message.kind == EngineMessage::Kind::Tick) {
        OnTick();
        return;
    }
    // Ticks are handled even during a command; only datagrams are deferred.
    if (commandDepth_ > 0) {
        heldBack_.push_back(message.datagram);
        return;
    }
    HandleDatagram(message.datagram);
}

void DiscoveryEngine::HandleDatagram(const RingMessage& message) {
    // Take fails when the ring slot has been reused since the message was posted.
    if (!ring_ || !ring_->Take(message, scratch_)) {
        return; // overwritten meanwhile by a newer datagram, which has a message of its own
    }
    const IngestResult result =
        Ingest(table_, scratch_.bytes, scratch_.source, targets_, terminalServerOnly_);
    switch (result.kind) {
    case protocol::FrameKind::SearchReply: {
        const TableOutcome& outcome = result.outcome;
        if (outcome.change == TableOutcome::Change::Inserted) {
            listener().OnRecordInserted(outcome.slot, outcome.otherIpSlot, outcome.otherMacSlot);
            listener().OnCountChanged(table_.count());
        } else if (outcome.change == TableOutcome::Change::Refreshed) {
            listener().OnRecordRefreshed(outcome.slot);
        }
        return;
    }
    case protocol::FrameKind::ResetAck:
        listener().OnResetAck(result.resetAckDevice);
        return;
    case protocol::FrameKind::Ignored:
        return;
    }
}

void DiscoveryEngine::OnTick() {
    // While tickPauses_ is above zero every tick is skipped, including locate repeats.
    if (!endpoint_ || tickPauses_ > 0) {
        return;
    }
    const platform::Tick now = clock_.Now();
    if (mergeDueSince_) {
        // While a merge is pending no periodic search starts. After the merge, the interval is
        // counted again from that moment.
        if (platform::Elapsed(*mergeDueSince_, now) >= kMergeDelay) {
            lastPeriodicSearch_ = now;
            mergeDueSince_.reset();
            table_.MergeSetAside();
            listener().OnMerged();
        }
    } else if (intervalSeconds_ >= 5 &&
               static_cast<std::uint64_t>(platform::Elapsed(lastPeriodicSearch_, now)) >=
                   static_cast<std::uint64_t>(intervalSeconds_) * 1000u) {
        RunPeriodicSearch();
        lastPeriodicSearch_ = now;
    }
    for (int slot = 0; slot < table_.count(); ++slot) {
        DeviceRecord& record = table_.at(slot);
        // A locating device gets a new locate frame every 3000 ticks, timed from when the previous
        // one was sent.
        if (record.Locating() && platform::Elapsed(record.locateSince, now) >= kLocateRepeat) {
            SendLocate(record);
            record.locateSince = clock_.Now();
        }
    }
}

void DiscoveryEngine::RunPeriodicSearch() {
    if (!idle() || !endpoint_) {
        return;
    }
    table_.CollectExpired();
    bool removed = false;
    // Each removal is reported with slots that are valid after the removals before it, highest
    // slot first; the count is reported once at the end.
    while (const auto removal = table_.RemoveNextExpired()) {
        removed = true;
        listener().OnRecordRemoved(removal->slot, removal->otherIpSlot, removal->otherMacSlot);
    }
    if (removed) {
        listener().OnCountChanged(table_.count());
    }
    SendSearchRequests();
}

void DiscoveryEngine::SendSearchRequests() {
    if (!endpoint_ || !endpoint_->Open(true)) {
        return;
    }
    // One request frame is built and sent to every destination.
    const protocol::ManagementFrame request = protocol::BuildSearchRequest(settings_.pcAddress);
    auto send = [&](platform::Ipv4 destination) {
        if (!endpoint_->IsOpen()) {
            endpoint_->Open(true);
        }
        endpoint_->SendTo(request.data(), request.size(), destination);
    };
    switch (targets_.mode) {
    case SearchMode::Broadcast:
        send(targets_.broadcastAddress);
        break;
    case SearchMode::ByIp: {
        for (const platform::Ipv4 address : targets_.ipList) {
            send(address);
        }
        // List addresses are sent first, then the ranges are walked.
        if (targets_.ipRanges.empty()) {
            break;
        }
        // Replies pile up in the ring while the walk runs, even inside a command.
        bool reclose = false;
        {
            std::lock_guard lock(mutex_);
            reclose = !gateOpen_;
        }
        // The walk blocks the UI thread, so the gate is opened to let the receiver keep filling
        // the ring; it is closed again only if it was closed before.
        OpenGate();
        WalkRanges(send);
        if (reclose) {
            CloseGate();
        }
        break;
    }
    case SearchMode::ByMac:
        // A MAC search goes to the limited broadcast address, and the acceptance filter then picks
        // out replies by MAC.
        send(protocol::kLimitedBroadcast);
        break;
    }
}

template <typename Send> void DiscoveryEngine::WalkRanges(const Send& send) {
    WalkProgress progress;
    progress.rate = std::max(targets_.rangeRate, 1);
    for (const IpRange& range : targets_.ipRanges) {
        // Ends are inclusive: a range from x.1 to x.10 adds 10.
        progress.total += platform::HostOrder(range.to) - platform::HostOrder(range.from) + 1;
    }
    if (walkObserver_) {
        walkObserver_(progress);
    }
    const WalkClock::time_point start = WalkClock::now();
    for (const IpRange& range : targets_.ipRanges) {
        const std::uint64_t first = platform::HostOrder(range.from);
        const std::uint64_t last = platform::HostOrder(range.to);
        for (std::uint64_t value = first; value <= last; ++value) {
            if (progress.sent > 0) {
                // Every send after the first waits until its deadline counted from start, so the
                // rate holds over the whole walk even when a send runs late.
                pacer_(start + WalkOffset(progress.sent, progress.rate));
            }
            if (StopRequested()) {
                return;
            }
            send(platform::FromHostOrder(static_cast<std::uint32_t>(value)));
            ++progress.sent;
            if (walkObserver_) {
                walkObserver_(progress);
            }
        }
    }
}

void DiscoveryEngine::StartSearch(SearchMode mode) {
    targets_.mode = mode;
    table_.Clear(mode);
    listener().OnTableCleared();
    listener().OnCountChanged(0);
    SendSearchRequests();
    if (mode == SearchMode::ByIp && !targets_.ipRanges.empty()) {
        // Nothing is set aside; the merge only redraws the status column.
        mergeDueSince_ = clock_.Now();
    }
}

void DiscoveryEngine::Rescan() {
    CommandBracket bracket(*this);
    // Records must be set aside before ClearRecords, which would otherwise destroy the logged-in
    // and locating ones.
    table_.SetAsideForRescan();
    table_.ClearRecords();
    listener().OnTableCleared();
    listener().OnCountChanged(0);
    SendSearchRequests();
    mergeDueSince_ = clock_.Now();
}

bool DiscoveryEngine::SendLocate(const DeviceRecord& record) {
    return SendCommandFrame(protocol::BuildLocateFrame(record.ipAddress, record.macAddress));
}

bool DiscoveryEngine::SendCommandFrame(const protocol::ManagementFrame& frame) {
    if (!endpoint_) {
        return false;
    }
    if (!endpoint_->IsOpen() && !endpoint_->Open(true)) {
        return false;
    }
    // Command frames go to the configured command destination and not to the record's own address.
    return endpoint_->SendTo(frame.data(), frame.size(), settings_.commandDestination);
}

void DiscoveryEngine::Rebind(platform::Ipv4 bindAddress) {
    // The address is stored even before Start, so the next endpoint binds to it.
    settings_.bindAddress = bindAddress;
    if (!endpoint_) {
        return;
    }
    endpoint_->Shutdown();
    endpoint_->SetLocalAddress(bindAddress);
    endpoint_->Open(true);
}

void DiscoveryEngine::ResetPeriodicClock() {
    lastPeriodicSearch_ = clock_.Now();
}

void DiscoveryEngine::BeginCommand() {
    // Commands can nest; only the outermost one closes the gate and notifies the listener.
    if (commandDepth_++ == 0) {
        CloseGate();
        listener().OnCommandBegin();
    }
}

void DiscoveryEngine::EndCommand() {
    // An EndCommand with no open command is ignored.
    if (commandDepth_ == 0 || --commandDepth_ > 0) {
        return;
    }
    // What arrived before the command, in arrival order, then the receiver goes on.
    std::vector<RingMessage> held;
    // Held datagrams are handled before the gate opens, so they come before anything the receiver
    // posts afterwards.
    held.swap(heldBack_);
    for (const RingMessage& message : held) {
        HandleDatagram(message);
    }
    OpenGate();
    listener().OnCommandEnd();
}

} // namespace inventory
