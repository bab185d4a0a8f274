#include "inventory/DiscoveryEngine.h"
#include "platform/UdpSocket.h"
#include "protocol/Discovery.h"
#include "support/Replies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

using inventory::DiscoveryEngine;
using inventory::EngineMessage;
using inventory::SearchMode;
using platform::MakeIpv4;
using testsupport::MakeReply;
using testsupport::ReplyFields;

const platform::Ipv4 kLoopback = MakeIpv4(127, 0, 0, 1);

class TestQueue final : public inventory::EngineQueue {
public:
    void Post(const EngineMessage& message) override {
        std::lock_guard lock(mutex_);
        messages_.push_back(message);
    }
    int Pending() {
        std::lock_guard lock(mutex_);
        return static_cast<int>(
            std::count_if(messages_.begin(), messages_.end(),
                          [](const auto& m) { return m.kind == EngineMessage::Kind::Datagram; }));
    }
    int Drain(DiscoveryEngine& engine, bool ticksToo = false) {
        std::vector<EngineMessage> taken;
        {
            std::lock_guard lock(mutex_);
            taken.swap(messages_);
        }
        int handled = 0;
        for (const auto& message : taken) {
            if (message.kind == EngineMessage::Kind::Tick && !ticksToo) {
                continue;
            }
            engine.Handle(message);
            ++handled;
        }
        return handled;
    }

private:
    std::mutex mutex_;
    std::vector<EngineMessage> messages_;
};

struct Events final : inventory::DiscoveryListener {
    void OnTableCleared() override { ++cleared; }
    void OnRecordInserted(int slot, int, int) override { inserted.push_back(slot); }
    void OnRecordRefreshed(int slot) override { refreshed.push_back(slot); }
    void OnRecordRemoved(int slot, int, int) override { removed.push_back(slot); }
    void OnMerged() override { ++merged; }
    void OnResetAck(platform::Ipv4 device) override { resetAcks.push_back(device); }
    void OnCommandBegin() override { ++commandsBegun; }
    int cleared = 0;
    std::vector<int> inserted, refreshed, removed;
    int merged = 0;
    std::vector<platform::Ipv4> resetAcks;
    int commandsBegun = 0;
};

// Simulated devices behind one loopback socket: they read the engine's requests and answer
// with replies made byte by byte.
class LoopbackFleet {
public:
    LoopbackFleet() {
        EXPECT_TRUE(socket_.Create());
        EXPECT_TRUE(socket_.Bind(0, 0)); // any 127.x.y.z reaches it
        EXPECT_TRUE(socket_.SetReceiveTimeout(100));
    }
    std::uint16_t port() const { return socket_.LocalPort(); }

    // Datagrams the engine sent since the last call (waits up to 100 ms for the first).
    std::vector<std::vector<std::uint8_t>> Requests() {
        std::vector<std::vector<std::uint8_t>> got;
        std::uint8_t buffer[1024];
        platform::Datagram info;
        long n;
        while ((n = socket_.ReceiveFrom(buffer, sizeof buffer, info)) > 0) {
            got.emplace_back(buffer, buffer + n);
            enginePort_ = info.sourcePort;
        }
        return got;
    }
    // Replies from the given devices to the engine's port.
    void Answer(const std::vector<ReplyFields>& devices) {
        for (const auto& fields : devices) {
            const auto reply = MakeReply(fields);
            socket_.SendTo(reply.data(), reply.size(), kLoopback, enginePort_);
        }
    }
    void SendRaw(const protocol::ManagementFrame& frame) {
        socket_.SendTo(frame.data(), frame.size(), kLoopback, enginePort_);
    }
    void SetEnginePort(std::uint16_t port) { enginePort_ = port; }

private:
    platform::UdpSocket socket_;
    std::uint16_t enginePort_ = 0;
};

ReplyFields Device(int n) {
    ReplyFields fields;
    fields.device = MakeIpv4(10, 0, 0, static_cast<std::uint8_t>(n));
    fields.source = kLoopback;
    fields.mac[5] = static_cast<std::uint8_t>(n);
    return fields;
}

class EngineTest : public ::testing::Test {
protected:
    EngineTest() {
        targets.broadcastAddress = kLoopback;
        inventory::EngineSettings settings;
        settings.pcAddress = MakeIpv4(10, 77, 0, 250);
        settings.bindAddress = kLoopback;
        settings.endpoint.localPort = 0;
        settings.endpoint.remotePort = fleet.port();
        settings.tickMilliseconds = 20;
        engine = std::make_unique<DiscoveryEngine>(table, targets, queue, clock, settings);
        engine->SetListener(&events);
        engine->SetPacer([this](inventory::WalkClock::time_point deadline) {
            paced.push_back(deadline);
            if (paced.size() == stopAfter) {
                stop = true;
            }
        });
        engine->SetStopFlag(&stop);
    }

    // Starts without worker threads and takes the first request.
    void StartQuiet() {
        ASSERT_TRUE(engine->Start(false));
        fleet.SetEnginePort(engine->endpoint().LocalPort());
        ASSERT_EQ(fleet.Requests().size(), 1u);
    }

    // Lets `count` datagrams through the receive path and the UI thread.
    void Deliver(int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(engine->ReceiveOnce());
        }
        queue.Drain(*engine);
    }

    // One periodic search: time runs on by `ms`, the tick fires, the devices answer.
    std::size_t PeriodicRound(platform::Tick ms, const std::vector<ReplyFields>& answering) {
        clock.Advance(ms);
        engine->OnTick();
        const auto requests = fleet.Requests();
        if (!requests.empty()) {
            fleet.Answer(answering);
            Deliver(static_cast<int>(answering.size()));
        }
        return requests.size();
    }

    platform::ManualTickClock clock{1000};
    inventory::DeviceTable table;
    inventory::SearchTargets targets;
    TestQueue queue;
    LoopbackFleet fleet;
    Events events;
    std::vector<inventory::WalkClock::time_point> paced;
    std::size_t stopAfter = 0; // the pacer sets the stop flag at its call of this number
    std::atomic<bool> stop{false};
    std::unique_ptr<DiscoveryEngine> engine;
};

TEST_F(EngineTest, FirstSearchGoesOutAtStartWithTheRequestBytes) {
    ASSERT_TRUE(engine->Start(false));
    const auto requests = fleet.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto expected = protocol::BuildSearchRequest(MakeIpv4(10, 77, 0, 250));
    EXPECT_TRUE(std::equal(requests[0].begin(), requests[0].end(), expected.bytes().begin()));
    EXPECT_EQ(requests[0].size(), 300u);
}

TEST_F(EngineTest, IntervalBelowFiveSecondsMeansNoPeriodicSearch) {
    StartQuiet();
    engine->SetSearchInterval(4);
    EXPECT_EQ(PeriodicRound(60000, {}), 0u);
    engine->SetSearchInterval(5);
    // The last search was long ago: the first tick after the switch searches at once.
    EXPECT_EQ(PeriodicRound(1, {}), 1u);
    EXPECT_EQ(PeriodicRound(4999, {}), 0u);
    engine->ResetPeriodicClock(); // as when the options are confirmed
    EXPECT_EQ(PeriodicRound(4999, {}), 0u);
    EXPECT_EQ(PeriodicRound(1, {}), 1u);
    EXPECT_EQ(PeriodicRound(4000, {}), 0u);
    EXPECT_EQ(PeriodicRound(1000, {}), 1u);
}

TEST_F(EngineTest, SilentDeviceGoesAtTheThirdPeriodicSearch) {
    StartQuiet();
    engine->SetSearchInterval(10);
    fleet.Answer({Device(1), Device(2)});
    Deliver(2);
    ASSERT_EQ(table.count(), 2);
    EXPECT_EQ(events.inserted.size(), 2u);

    // Device 2 stops answering.
    EXPECT_EQ(PeriodicRound(10000, {Device(1)}), 1u);
    EXPECT_EQ(PeriodicRound(10000, {Device(1)}), 1u);
    EXPECT_EQ(table.count(), 2);
    EXPECT_EQ(PeriodicRound(10000, {Device(1)}), 1u);
    ASSERT_EQ(table.count(), 1);
    EXPECT_EQ(table.at(0).ipAddress, MakeIpv4(10, 0, 0, 1));
    EXPECT_EQ(events.removed, std::vector<int>{1});
    // Identical replies change nothing on the list.
    EXPECT_TRUE(events.refreshed.empty());
}

TEST_F(EngineTest, DeviceMarkedAfterACommandGoesAtTheNextSearch) {
    StartQuiet();
    engine->SetSearchInterval(5);
    fleet.Answer({Device(1), Device(2)});
    Deliver(2);
    table.at(1).missedSearches = 3; // as set right before a reboot frame
    EXPECT_EQ(PeriodicRound(5000, {Device(1)}), 1u);
    EXPECT_EQ(table.count(), 1);
}

TEST_F(EngineTest, LocateFrameRepeatsEveryThreeSeconds) {
    StartQuiet();
    fleet.Answer({Device(7)});
    Deliver(1);
    inventory::DeviceRecord& record = table.at(0);
    ASSERT_TRUE(engine->SendLocate(record)); // the Locate command's first frame
    record.locateSince = clock.Now();
    auto frames = fleet.Requests();
    ASSERT_EQ(frames.size(), 1u);

    clock.Advance(2999);
    engine->OnTick();
    EXPECT_TRUE(fleet.Requests().empty());
    clock.Advance(1);
    engine->OnTick();
    frames = fleet.Requests();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0][0], 0x07);
    EXPECT_EQ(frames[0][1], 1);
    EXPECT_EQ(frames[0][2], 6);
    EXPECT_EQ(frames[0][4], 0x92);
    EXPECT_EQ((std::vector<int>{frames[0][20], frames[0][21], frames[0][22], frames[0][23]}),
              (std::vector<int>{10, 0, 0, 7}));
    EXPECT_EQ(frames[0][33], 7);
    EXPECT_EQ(frames[0][70], 0);
    EXPECT_EQ(record.locateSince, clock.Now());

    record.locateSince = inventory::kNotLocating; // locate switched off: no more frames
    clock.Advance(10000);
    engine->OnTick();
    EXPECT_TRUE(fleet.Requests().empty());
}

TEST_F(EngineTest, RescanMergeOneSecondLaterRestoresLoginAndLocate) {
    StartQuiet();
    fleet.Answer({Device(1), Device(2), Device(3)});
    Deliver(3);
    table.at(0).loggedIn = 1;
    table.at(1).loggedIn = 1;
    table.at(2).locateSince = clock.Now();
    EXPECT_TRUE(engine->CanRescan());

    engine->Rescan();
    EXPECT_FALSE(engine->CanRescan()) << "a rescan waits for its merge";
    EXPECT_EQ(table.count(), 0);
    ASSERT_EQ(fleet.Requests().size(), 1u);
    fleet.Answer({Device(1), Device(2), Device(3)});
    Deliver(3);
    EXPECT_EQ(table.at(0).loggedIn, 0);

    clock.Advance(999);
    engine->OnTick();
    EXPECT_EQ(events.merged, 0);
    clock.Advance(1);
    engine->OnTick();
    EXPECT_EQ(events.merged, 1);
    EXPECT_EQ(table.at(0).loggedIn, 1);
    EXPECT_EQ(table.at(1).loggedIn, 1);
    EXPECT_TRUE(table.at(2).Locating());
    EXPECT_TRUE(engine->CanRescan());
}

// Request k of a walk is due at k / rate seconds, exactly: the interval is not rounded to whole
// milliseconds (which made 600 per second send 830).
TEST(WalkOffset, ExactAtEveryRate) {
    struct Case {
        std::uint64_t k;
        int rate;
        std::int64_t nanoseconds;
    };
    const Case cases[] = {
        {0, 600, 0},
        {1, 600, 1'666'666},
        {600, 600, 1'000'000'000},
        {601, 600, 1'001'666'666},
        {3, 300, 10'000'000},
        {1, 1000, 1'000'000},
        {1, 10, 100'000'000},
        {7, 7, 1'000'000'000},
        {4'294'967'295, 1000, 4'294'967'295'000'000},
        {1, 0, 1'000'000'000}, // a rate below 1 walks at 1 per second
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            std::chrono::duration_cast<std::chrono::nanoseconds>(inventory::WalkOffset(c.k, c.rate))
                .count(),
            c.nanoseconds)
            << c.k << " at " << c.rate;
    }
}

// The stop flag ends a walk before its next request; the observer hears the size first and
// every request after.
TEST_F(EngineTest, RangeWalkStopsAtTheFlagAndReportsProgress) {
    StartQuiet();
    targets.ipList.clear();
    targets.ipRanges = {{MakeIpv4(127, 0, 3, 1), MakeIpv4(127, 0, 3, 100)},
                        {MakeIpv4(127, 0, 4, 1), MakeIpv4(127, 0, 4, 50)}};
    targets.rangeRate = 1000;
    std::vector<inventory::WalkProgress> seen;
    engine->SetWalkObserver([&seen](const inventory::WalkProgress& p) { seen.push_back(p); });
    stopAfter = 3;
    {
        inventory::CommandBracket bracket(*engine);
        engine->StartSearch(SearchMode::ByIp);
    }
    EXPECT_EQ(fleet.Requests().size(), 3u) << "the stop came before the fourth request";
    ASSERT_EQ(seen.size(), 4u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].sent, i);
        EXPECT_EQ(seen[i].total, 150u);
        EXPECT_EQ(seen[i].rate, 1000);
    }
}

TEST_F(EngineTest, RangeWalkCrossesOctetsAtTheConfiguredRate) {
    StartQuiet();
    targets.ipList = {MakeIpv4(127, 0, 0, 1)};
    targets.ipRanges = {{MakeIpv4(127, 0, 1, 250), MakeIpv4(127, 0, 2, 3)}};
    targets.rangeRate = 40;
    {
        inventory::CommandBracket bracket(*engine);
        engine->StartSearch(SearchMode::ByIp);
    }
    const auto requests = fleet.Requests();
    EXPECT_EQ(requests.size(), 11u) << "one listed address and ten in the range";
    // Deadlines for the second to the tenth request of the range, 25 ms apart from one start.
    ASSERT_EQ(paced.size(), 9u);
    for (std::size_t i = 0; i < paced.size(); ++i) {
        EXPECT_EQ(paced[i] - paced[0], std::chrono::milliseconds(25) * i) << i;
    }
    ASSERT_TRUE(engine->mergeDueSince().has_value());
    EXPECT_EQ(events.cleared, 1);

    // The periodic search goes on in the same mode at its interval.
    engine->SetSearchInterval(5);
    clock.Advance(1000);
    engine->OnTick(); // the merge
    EXPECT_EQ(events.merged, 1);
    EXPECT_EQ(PeriodicRound(5000, {}), 11u);
}

TEST_F(EngineTest, ResetAcknowledgementIsReported) {
    StartQuiet();
    auto ack = protocol::ManagementFrame::Command(protocol::Op::ResetAck);
    ack.PutIpv4(protocol::offset::kDeviceAddress, MakeIpv4(10, 0, 0, 42));
    fleet.SendRaw(ack);
    Deliver(1);
    EXPECT_EQ(events.resetAcks, std::vector<platform::Ipv4>{MakeIpv4(10, 0, 0, 42)});
    EXPECT_EQ(table.count(), 0);
}

TEST_F(EngineTest, SearchByMacFiltersTheRepliesOfABroadcast) {
    StartQuiet();
    targets.macList = {Device(2).mac};
    engine->StartSearch(SearchMode::ByMac);
    EXPECT_EQ(fleet.Requests().size(), 1u);
    fleet.Answer({Device(1), Device(2), Device(3)});
    Deliver(3);
    ASSERT_EQ(table.count(), 1);
    EXPECT_EQ(table.at(0).ipAddress, MakeIpv4(10, 0, 0, 2));
}

// Waits up to two seconds for `condition`, draining the queue meanwhile when asked.
template <class Condition> bool WaitFor(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// With the worker threads running: nothing reaches the table while a command runs, and what
// arrived meanwhile is taken in when it ends, in arrival order.
TEST_F(EngineTest, CommandBracketKeepsRepliesOutUntilItEnds) {
    ASSERT_TRUE(engine->Start(true));
    fleet.SetEnginePort(engine->endpoint().LocalPort());
    fleet.Requests();

    // Two replies posted before the command opens, not yet handled by the UI thread.
    fleet.Answer({Device(1), Device(2)});
    ASSERT_TRUE(WaitFor([&] { return queue.Pending() == 2; }));
    {
        inventory::CommandBracket bracket(*engine);
        EXPECT_FALSE(engine->idle());
        EXPECT_EQ(events.commandsBegun, 1);
        // The UI thread handles both messages now: they are kept back, not taken in.
        EXPECT_EQ(queue.Drain(*engine), 2);
        EXPECT_EQ(table.count(), 0);

        // A reply that arrives during the command: the receiver takes it off the socket and
        // holds it at the gate instead of posting it.
        fleet.Answer({Device(3)});
        ASSERT_TRUE(WaitFor([&] { return engine->ReceiverHolding(); }));
        EXPECT_EQ(queue.Pending(), 0);
        EXPECT_EQ(table.count(), 0);
    }
    // The kept-back replies are taken in as the command ends; the held one follows.
    EXPECT_EQ(table.count(), 2);
    ASSERT_TRUE(WaitFor([&] {
        queue.Drain(*engine);
        return table.count() == 3;
    }));
    EXPECT_EQ(events.inserted, (std::vector<int>{0, 1, 2}));
    const auto begin = std::chrono::steady_clock::now();
    engine->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
    EXPECT_FALSE(engine->endpoint().IsOpen());
}

// The source address travels beside the datagram: a search by IP matches a listed address
// against the address the datagram came from, whatever the device wrote into bytes 8..11.
TEST_F(EngineTest, SourceAddressComesFromTheReceiveNotTheFrame) {
    StartQuiet();
    ReplyFields elsewhere = Device(5);
    elsewhere.device = MakeIpv4(192, 168, 1, 5);
    elsewhere.senderBytes = MakeIpv4(10, 9, 9, 9);

    // The filter of a search by IP, without sending requests to the listed addresses.
    table.Clear(SearchMode::ByIp);

    // Listed: only what the device wrote into the frame. The reply is handled and dropped.
    targets.ipList = {elsewhere.senderBytes};
    fleet.Answer({elsewhere});
    Deliver(1);
    EXPECT_EQ(table.count(), 0);

    // Listed: the address it came from.
    targets.ipList = {kLoopback};
    fleet.Answer({elsewhere});
    Deliver(1);
    ASSERT_EQ(table.count(), 1);
    EXPECT_EQ(table.at(0).ipAddress, kLoopback) << "the listed source address";
    EXPECT_EQ(table.at(0).macAddress, elsewhere.mac);
}

TEST_F(EngineTest, ReceiverReopensAClosedSocket) {
    ASSERT_TRUE(engine->Start(true));
    engine->endpoint().Close();
    for (int i = 0; i < 100 && !engine->endpoint().IsOpen(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(engine->endpoint().IsOpen());
    engine->Stop();
}

TEST(ReceiveRing, SlotSizeFromAllocationGranularity) {
    const std::vector<std::pair<std::size_t, std::size_t>> cases = {
        {65536, 512}, {4096, 512}, {301, 301}, {600, 300},
        {300, 300},   {256, 512},  {100, 300}, {7, 301}};
    for (const auto& [granularity, size] : cases) {
        EXPECT_EQ(inventory::RingSlotSize(granularity), size) << granularity;
    }
}

TEST(ReceiveRing, OverwrittenSlotIsNotReadAsAnotherDatagram) {
    inventory::ReceiveRing ring(512);
    std::vector<inventory::RingMessage> messages;
    for (int i = 0; i < inventory::kRingSlots + 1; ++i) {
        const std::uint8_t byte = static_cast<std::uint8_t>(i);
        const std::vector<std::uint8_t> datagram(300, byte);
        messages.push_back(ring.Put(datagram, MakeIpv4(10, 0, 1, byte)));
    }
    inventory::RingDatagram out;
    EXPECT_FALSE(ring.Take(messages[0], out)) << "slot 0 now holds datagram 512";
    ASSERT_TRUE(ring.Take(messages[1], out));
    EXPECT_EQ(out.bytes, std::vector<std::uint8_t>(300, 1));
    EXPECT_EQ(out.source, MakeIpv4(10, 0, 1, 1));
    ASSERT_TRUE(ring.Take(messages.back(), out));
    EXPECT_EQ(messages.back().slot, 0);
    EXPECT_EQ(out.bytes[0], static_cast<std::uint8_t>(512));
    EXPECT_EQ(out.source, MakeIpv4(10, 0, 1, 0));
}

} // namespace
