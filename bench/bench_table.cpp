// The receive side of discovery over a burst of 512 search replies in random order.
//
// BM_IngestBurstToRows is the whole road a received datagram takes on the UI thread: into its
// ring slot with its source address and out again, the ingest (acceptance rules, decode, filter,
// table) and the list rows of the Qt-free list presenter. BM_DecodeBurst is the bare decode of the
// same datagrams. After the run the program prints the cost per reply of both and their ratio.

#include "inventory/DeviceTable.h"
#include "inventory/Ingest.h"
#include "inventory/ListPresenter.h"
#include "inventory/ReceiveRing.h"
#include "protocol/Discovery.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kBurst = 512;

struct Datagram {
    std::vector<std::uint8_t> bytes;
    platform::Ipv4 source = 0;
};

std::vector<Datagram> Burst(unsigned seed) {
    std::mt19937 random(seed);
    std::vector<Datagram> burst;
    const char* models[] = {"NX-5110", "NX-5410", "HX31S-ZETA", "QS-8402", "AW-1000"};
    for (int i = 0; i < kBurst; ++i) {
        auto frame = protocol::ManagementFrame::Command(protocol::Op::SearchReply);
        const auto ip = platform::MakeIpv4(10, 77, static_cast<std::uint8_t>(16 + i / 256),
                                           static_cast<std::uint8_t>(i % 256));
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
        burst.push_back({{frame.bytes().begin(), frame.bytes().end()}, ip});
    }
    std::shuffle(burst.begin(), burst.end(), random);
    return burst;
}

// Datagram -> ring slot -> ingest -> list rows, as the engine and the list do it.
void BM_IngestBurstToRows(benchmark::State& state) {
    const auto burst = Burst(1);
    const inventory::SearchTargets targets;
    inventory::ReceiveRing ring(inventory::RingSlotSize(65536));
    inventory::RingDatagram slot;
    std::size_t rows = 0;
    for (auto _ : state) {
        inventory::DeviceTable table;
        inventory::ListPresenter list(table, true);
        for (const auto& datagram : burst) {
            const auto message = ring.Put(datagram.bytes, datagram.source);
            ring.Take(message, slot);
            const auto result = inventory::Ingest(table, slot.bytes, slot.source, targets, false);
            const auto& outcome = result.outcome;
            if (outcome.change == inventory::TableOutcome::Change::Inserted) {
                list.OnRecordInserted(outcome.slot, outcome.otherIpSlot, outcome.otherMacSlot);
                list.OnCountChanged(table.count());
            } else if (outcome.change == inventory::TableOutcome::Change::Refreshed) {
                list.OnRecordRefreshed(outcome.slot);
            }
        }
        rows = static_cast<std::size_t>(list.rowCount());
        benchmark::DoNotOptimize(list.Row(0).data());
    }
    if (rows != kBurst) {
        state.SkipWithError("the burst did not fill the list");
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}
BENCHMARK(BM_IngestBurstToRows);

// The bare decode of the same datagrams.
void BM_DecodeBurst(benchmark::State& state) {
    const auto burst = Burst(1);
    for (auto _ : state) {
        for (const auto& datagram : burst) {
            auto reply = protocol::DecodeSearchReply(datagram.bytes);
            benchmark::DoNotOptimize(reply);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}
BENCHMARK(BM_DecodeBurst);

// The same burst arriving again: every reply meets its record and changes nothing.
void BM_RefreshBurstOf512(benchmark::State& state) {
    const auto burst = Burst(2);
    const inventory::SearchTargets targets;
    inventory::DeviceTable table;
    for (const auto& datagram : burst) {
        inventory::Ingest(table, datagram.bytes, datagram.source, targets, false);
    }
    for (auto _ : state) {
        for (const auto& datagram : burst) {
            benchmark::DoNotOptimize(
                inventory::Ingest(table, datagram.bytes, datagram.source, targets, false));
        }
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}
BENCHMARK(BM_RefreshBurstOf512);

const inventory::SortKey kKeys[] = {inventory::SortKey::ApInfo, inventory::SortKey::Mac,
                                    inventory::SortKey::HostName, inventory::SortKey::Ipv4};

void BM_Resort512(benchmark::State& state) {
    const auto burst = Burst(3);
    const inventory::SearchTargets targets;
    inventory::DeviceTable table;
    for (const auto& datagram : burst) {
        inventory::Ingest(table, datagram.bytes, datagram.source, targets, false);
    }
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.Resort(kKeys[next++ % 4]));
    }
}
BENCHMARK(BM_Resort512);

// Baseline for the figure above: the library's sort over the same records and keys.
void BM_StdSort512Baseline(benchmark::State& state) {
    const auto burst = Burst(3);
    std::vector<inventory::DeviceRecord> records;
    for (const auto& datagram : burst) {
        const auto reply = protocol::DecodeSearchReply(datagram.bytes);
        records.push_back(*inventory::RecordFromReply(reply, reply.deviceAddress, false));
    }
    std::vector<const inventory::DeviceRecord*> order;
    for (const auto& record : records) {
        order.push_back(&record);
    }
    std::size_t next = 0;
    for (auto _ : state) {
        const auto key = kKeys[next++ % 4];
        std::sort(order.begin(), order.end(), [key](const auto* a, const auto* b) {
            return inventory::CompareBy(key, *a, *b) < 0;
        });
        benchmark::DoNotOptimize(order.data());
    }
}
BENCHMARK(BM_StdSort512Baseline);

// Prints as usual and keeps the time per reply of every run for the closing ratio.
class PerReplyReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
                const double seconds =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
                perReply[run.run_name.function_name] = seconds * 1e9 / kBurst;
            }
        }
    }
    std::map<std::string, double> perReply; // nanoseconds
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    PerReplyReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto ingest = reporter.perReply.find("BM_IngestBurstToRows");
    const auto decode = reporter.perReply.find("BM_DecodeBurst");
    if (ingest != reporter.perReply.end() && decode != reporter.perReply.end()) {
        std::printf("per reply: ingest to list rows %.1f ns, bare decode %.1f ns, ratio %.1f\n",
                    ingest->second, decode->second, ingest->second / decode->second);
    }
    return 0;
}
