// The range walk's pacing on a real clock: a walk of loopback addresses at each rate, sent by the
// discovery engine to a port nothing listens on, timed from the first request to the last. The
// counters report the rate achieved and its error against the rate asked for (the goal: within
// 2 % at every rate from 10 to 1000).
//
// Also the load time of stored target lists (linear in their entries).

#include "inventory/DiscoveryEngine.h"
#include "inventory/TargetStore.h"
#include "platform/SettingsStore.h"
#include "platform/TickClock.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

struct NullQueue final : inventory::EngineQueue {
    void Post(const inventory::EngineMessage&) override {}
};

struct SilentPrompt final : res::UserPrompt {
    res::Answer Message(std::string_view, res::Icon, res::Buttons) override {
        return res::Answer::Ok;
    }
};

void BM_RangeWalkRate(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    // About two seconds of walk at every rate (at least 40 requests).
    const std::uint32_t addresses = static_cast<std::uint32_t>(std::max(40, rate * 2));
    inventory::DeviceTable table;
    inventory::SearchTargets targets;
    NullQueue queue;
    platform::SystemTickClock clock;
    inventory::EngineSettings settings;
    settings.bindAddress = platform::MakeIpv4(127, 0, 0, 1);
    settings.endpoint.localPort = 0;
    settings.endpoint.remotePort = 9; // discard: nothing answers
    inventory::DiscoveryEngine engine(table, targets, queue, clock, settings);
    engine.Start(false, false);
    targets.rangeRate = rate;
    const platform::Ipv4 first = platform::MakeIpv4(127, 1, 0, 1);
    targets.ipRanges = {
        {first, platform::FromHostOrder(platform::HostOrder(first) + addresses - 1)}};
    inventory::WalkClock::time_point firstSent, lastSent;
    engine.SetWalkObserver([&](const inventory::WalkProgress& p) {
        if (p.sent == 1) {
            firstSent = inventory::WalkClock::now();
        }
        lastSent = inventory::WalkClock::now();
    });
    double achieved = 0;
    for (auto _ : state) {
        inventory::CommandBracket bracket(engine);
        engine.StartSearch(inventory::SearchMode::ByIp);
        const double seconds = std::chrono::duration<double>(lastSent - firstSent).count();
        achieved = (addresses - 1) / seconds;
    }
    engine.Stop();
    state.counters["asked"] = rate;
    state.counters["achieved"] = achieved;
    state.counters["error_pct"] = (achieved - rate) * 100.0 / rate;
}
BENCHMARK(BM_RangeWalkRate)
    ->Arg(10)
    ->Arg(30)
    ->Arg(100)
    ->Arg(300)
    ->Arg(600)
    ->Arg(700)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_LoadStoredTargets(benchmark::State& state) {
    const auto entries = static_cast<int>(state.range(0));
    const auto file = std::filesystem::temp_directory_path() /
                      ("bench-targets-" + std::to_string(::getpid()) + ".ini");
    {
        std::ofstream out(file);
        out << "[SEARCHBYIPDLG]\nIPCOUNTS=" << entries << '\n';
        for (int k = 1; k <= entries; ++k) {
            out << "IPADDRESS_" << k << "=10." << (k >> 16 & 255) << '.' << (k >> 8 & 255) << '.'
                << (k & 255) << "\nIPADDRESSSTATE_" << k << "=1\n";
        }
    }
    SilentPrompt prompt;
    for (auto _ : state) {
        platform::SettingsStore store(file);
        benchmark::DoNotOptimize(inventory::LoadSearchTargets(store, prompt));
    }
    std::filesystem::remove(file);
}
BENCHMARK(BM_LoadStoredTargets)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
