// Provisioning throughput: ten simulated units served one after another,
// each plugged in as the previous one is reported done, with the real clock
// (the write's eight 200 ms pauses are taken). Measured beside the floor of
// the same run: the block transfers on a bare link, opened once, with the
// same pauses. Reported, never asserted; the target is within 1.1 times the
// write's floor.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "bench_support.h"
#include "link/device_watcher.h"
#include "link/unit_link.h"
#include "link/virtual_bus_backend.h"
#include "operations/provisioning.h"
#include "protocol/commands.h"
#include "unitsim/simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kUnits = 10;
constexpr std::uint8_t kUnitType = 0x01;

// Units of one type on a simulated bus.
struct Bus : SimulatedBus {
    std::string AddUnit(const std::string& serial, bool plugged)
    {
        unitsim::UnitConfig config;
        config.serial = serial;
        config.unitType = kUnitType;
        config.plugged = plugged;
        return sim->AddUnit(config);
    }
};

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// What the transfers cost without any of the program around them: reads
// and one write of the block on a link opened once, with the write's
// time-outs; the best of three.
double MeasureBareSeconds(UnitLink& link, int reads)
{
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        PropertyBlock block{};
        std::string error;
        const auto start = Clock::now();
        bool done = true;
        for (int i = 0; i < reads; ++i) done = done && ReadPropertyBlock(link, block, nullptr, error);
        done = done && WritePropertyBlock(link, block, nullptr, error);
        const double seconds = Seconds(Clock::now() - start);
        if (!done) return 0;
        best = run == 0 ? seconds : std::min(best, seconds);
    }
    return best;
}

struct Floors {
    double write = 0;      // the write's own read, and the write
    double transfers = 0;  // with the read before and the read back
};

Floors MeasureFloors(Bus& bus)
{
    const std::string label = bus.AddUnit("FLOOR", true);
    UnitLink link;
    link.readTimeoutMs = 200;
    link.writeTimeoutMs = 300;
    Floors floors;
    if (OpenUnit(1, u"FLOOR", link, 1) == OPEN_OK) {
        floors.write = MeasureBareSeconds(link, 1);
        floors.transfers = MeasureBareSeconds(link, 3);
        CloseUnit(link);
    }
    bus.sim->Unplug(label);
    return floors;
}

void BM_ProvisionTenUnits(benchmark::State& state)
{
    for (auto _ : state) {
        Bus bus;
        // The write alone needs one read and the write; provisioning reads
        // the unit first (its screen) and reads it back afterwards.
        const Floors floors = MeasureFloors(bus);
        const double writeFloor = floors.write;
        const double provisionFloor = floors.transfers;

        std::vector<std::string> units;
        for (int i = 0; i < kUnits; ++i) units.push_back(bus.AddUnit("U" + std::to_string(i), false));
        const std::unique_ptr<DeviceWatcher> watcher = MakeVirtualBusWatcher(bus.dir);
        WriteOrder order;
        order.values = {{"unit-id", "42"}, {"channel", "40"}};

        std::atomic<int> stop{0};
        int served = 0;
        int failed = 0;
        const auto served_unit = [&](const ProvisionRecord& record) {
            failed += record.refused || record.report.result != WriteResult::Written;
            bus.sim->Unplug(units[static_cast<std::size_t>(served)]);
            if (++served == kUnits) {
                stop = 1;
                return;
            }
            bus.sim->Plug(units[static_cast<std::size_t>(served)]);
        };
        const auto start = Clock::now();
        bus.sim->Plug(units.front());
        ProvisionUnits(*watcher, order, ProvisionStop{stop, -1}, served_unit);
        const double perUnit = Seconds(Clock::now() - start) / kUnits;

        state.SetIterationTime(perUnit);
        state.counters["per_unit_s"] = perUnit;
        state.counters["write_floor_s"] = writeFloor;
        state.counters["x_write_floor"] = writeFloor > 0 ? perUnit / writeFloor : 0;  // target: within 1.1
        state.counters["transfers_floor_s"] = provisionFloor;
        state.counters["x_transfers_floor"] = provisionFloor > 0 ? perUnit / provisionFloor : 0;
        state.counters["failed_units"] = failed;
    }
}
BENCHMARK(BM_ProvisionTenUnits)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
