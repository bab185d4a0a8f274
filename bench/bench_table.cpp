// Decode + add for a burst of 512 replies in random order, and re-sorting 512 records.

#include "inventory/DeviceTable.h"
#include "protocol/Discovery.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<protocol::ManagementFrame> Burst(unsigned seed) {
    std::mt19937 random(seed);
    std::vector<protocol::ManagementFrame> frames;
    const char* models[] = {"NX-5110", "NX-5410", "HX31S-ZETA", "QS-8402", "AW-1000"};
    for (int i = 0; i < 512; ++i) {
        auto frame = protocol::ManagementFrame::Command(protocol::Op::SearchReply);
        const auto ip = platform::MakeIpv4(10, 77, static_cast<std::uint8_t>(16 + i / 256),
                                           static_cast<std::uint8_t>(i % 256));
        frame.PutIpv4(8, ip);
        frame.PutIpv4(12, ip);
        frame.PutMac(28, {0x00, 0x90, 0xE8, 0x01, static_cast<std::uint8_t>(i >> 8),
                          static_cast<std::uint8_t>(i)});
        frame.PutText(44, 16, models[random() % 5]);
        const std::string host = "dev-" + std::to_string(random() % 1000);
        frame.PutText(90, 16, host);
        frame.Put8(108, static_cast<std::uint8_t>(random() % 10));
        frame.Put8(109, static_cast<std::uint8_t>(random() % 4));
        const std::string ap =
            (random() % 2 ? "TerminalSrv V" : "AP V") + std::to_string(random() % 20);
        frame.PutText(110, 126, ap);
        frames.push_back(frame);
    }
    std::shuffle(frames.begin(), frames.end(), random);
    return frames;
}

void BM_AcceptBurstOf512(benchmark::State& state) {
    const auto frames = Burst(1);
    const inventory::SearchTargets targets;
    for (auto _ : state) {
        inventory::DeviceTable table;
        for (const auto& frame : frames) {
            benchmark::DoNotOptimize(table.AcceptReply(frame, targets, false));
        }
        benchmark::DoNotOptimize(table.count());
    }
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_AcceptBurstOf512);

// The same burst arriving again: every reply meets its record and changes nothing.
void BM_RefreshBurstOf512(benchmark::State& state) {
    const auto frames = Burst(2);
    const inventory::SearchTargets targets;
    inventory::DeviceTable table;
    for (const auto& frame : frames) {
        table.AcceptReply(frame, targets, false);
    }
    for (auto _ : state) {
        for (const auto& frame : frames) {
            benchmark::DoNotOptimize(table.AcceptReply(frame, targets, false));
        }
    }
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_RefreshBurstOf512);

void BM_Resort512(benchmark::State& state) {
    const auto frames = Burst(3);
    const inventory::SearchTargets targets;
    inventory::DeviceTable table;
    for (const auto& frame : frames) {
        table.AcceptReply(frame, targets, false);
    }
    const inventory::SortKey keys[] = {inventory::SortKey::ApInfo, inventory::SortKey::Mac,
                                       inventory::SortKey::HostName, inventory::SortKey::Ipv4};
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.Resort(keys[next++ % 4]));
    }
}
BENCHMARK(BM_Resort512);

// Baseline for the figure above: the library's sort over the same records and keys.
void BM_StdSort512Baseline(benchmark::State& state) {
    const auto frames = Burst(3);
    std::vector<inventory::DeviceRecord> records;
    for (const auto& frame : frames) {
        records.push_back(*protocol::DecodeSearchReply(frame, {}));
    }
    std::vector<const inventory::DeviceRecord*> order;
    for (const auto& record : records) {
        order.push_back(&record);
    }
    const inventory::SortKey keys[] = {inventory::SortKey::ApInfo, inventory::SortKey::Mac,
                                       inventory::SortKey::HostName, inventory::SortKey::Ipv4};
    std::size_t next = 0;
    for (auto _ : state) {
        const auto key = keys[next++ % 4];
        std::sort(order.begin(), order.end(), [key](const auto* a, const auto* b) {
            return inventory::CompareBy(key, *a, *b) < 0;
        });
        benchmark::DoNotOptimize(order.data());
    }
}
BENCHMARK(BM_StdSort512Baseline);

} // namespace

BENCHMARK_MAIN();
