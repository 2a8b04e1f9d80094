// Provisioning throughput: ten simulated units served one after another,
// each plugged in as the previous one is reported done, with the real clock
// (the write's eight 200 ms pauses are taken). Measured beside the floors of
// the same run: the block transfers on a bare link, opened once, with the
// same pauses, and ten units provisioned with one order and no record.
// Provisioning from a plan with every attempt recorded is to stay within
// 1.02 times the latter with the SQLite file, 1.03 times with a PostgreSQL
// server (a throw-away one of the benchmark's own). Reported, never asserted.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "link/device_watcher.h"
#include "link/unit_link.h"
#include "link/virtual_bus_backend.h"
#include "files/property_file_writer.h"
#include "operations/provision_values.h"
#include "operations/provisioning.h"
#include "record/provision_station.h"
#include "protocol/commands.h"
#include "support/postgres_cluster.h"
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

// Provisions kUnits fresh units, each plugged in as the previous one is
// reported done; seconds per unit and the units that did not end ok.
std::pair<double, int> ProvisionTenUnits(Bus& bus, const std::string& prefix, ProvisionHandlers handlers)
{
    std::vector<std::string> units;
    for (int i = 0; i < kUnits; ++i) units.push_back(bus.AddUnit(prefix + std::to_string(i), false));
    const std::unique_ptr<DeviceWatcher> watcher = MakeVirtualBusWatcher(bus.dir);
    std::atomic<int> stop{0};
    int served = 0;
    int failed = 0;
    const auto report = handlers.served;
    handlers.served = [&](const ProvisionRecord& record) {
        if (report) report(record);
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
    ProvisionUnits(*watcher, handlers, ProvisionStop{stop, -1});
    return {Seconds(Clock::now() - start) / kUnits, failed};
}

// Provisions kUnits units from a plan of a row each in the record db (a
// file or a PostgreSQL URI), every attempt recorded.
std::pair<double, int> ProvisionTenFromPlan(Bus& bus, const std::string& prefix, const WriteOrder& order,
                                            const PropertyBlock& siteBlock, const std::string& db)
{
    std::string planText = "serial,unit-id\n";
    for (int i = 0; i < kUnits; ++i) planText += ",1" + std::to_string(i) + "\n";
    ProvisionPlan plan;
    std::string error;
    ParsePlan("bench", planText, plan, error);
    const std::unique_ptr<RecordStore> store = OpenRecordStore(db, error);
    if (!store || !store->EnterPlan(ToStoredPlan(plan), PlanEntry::Reuse, error)) return {0, kUnits};
    ProvisionStation station(order, siteBlock, plan.name, {}, *store);
    ProvisionHandlers recorded;
    recorded.orderFor = [&](const std::u16string& serial, WriteOrder& unitOrder, std::string& refusal) {
        return station.OrderFor(serial, unitOrder, refusal);
    };
    recorded.served = [&](const ProvisionRecord& record) {
        ProvisionAttempt attempt;
        station.Record(record, attempt, error);
    };
    return ProvisionTenUnits(bus, prefix, recorded);
}

WriteOrder SiteOrder(const std::string& file)
{
    WriteOrder order;
    order.file = file;
    order.items = {"channel"};
    order.values = {{"channel", "40"}};
    return order;
}

void BM_ProvisionTenUnits(benchmark::State& state)
{
    // Durable: the shared record pays for its commits reaching the disk.
    testpg::PostgresCluster cluster(testpg::PostgresCluster::Durability::Durable);
    if (!cluster.Running()) {
        state.SkipWithError(cluster.Error().c_str());
        return;
    }
    for (auto _ : state) {
        Bus bus;
        // The write alone needs one read and the write; provisioning reads
        // the unit first (its screen) and reads it back afterwards.
        const Floors floors = MeasureFloors(bus);
        const std::string site = bus.dir + "/site.txt";
        const PropertyBlock siteBlock = unitsim::PlausibleBlock(kUnitType, 1);
        std::ofstream(site, std::ios::binary) << FormatPropertyFile(siteBlock);

        // Bare: every unit the same order, no record.
        const WriteOrder order = SiteOrder(site);
        ProvisionHandlers bare;
        bare.orderFor = [&](const std::u16string&, WriteOrder& unitOrder, std::string&) {
            unitOrder = order;
            return true;
        };
        const auto [barePerUnit, bareFailed] = ProvisionTenUnits(bus, "B", bare);

        // A plan row per unit and every attempt in the record: the SQLite
        // file, then a PostgreSQL server on this machine.
        const auto [perUnit, failed] = ProvisionTenFromPlan(bus, "P", order, siteBlock, bus.dir + "/record.db");
        const std::string database = cluster.CreateDatabase();
        const auto [sharedPerUnit, sharedFailed] =
            ProvisionTenFromPlan(bus, "S", order, siteBlock, cluster.Uri(database));

        state.SetIterationTime(perUnit);
        state.counters["per_unit_s"] = perUnit;
        state.counters["bare_per_unit_s"] = barePerUnit;
        state.counters["x_bare"] = barePerUnit > 0 ? perUnit / barePerUnit : 0;  // target: within 1.02
        state.counters["write_floor_s"] = floors.write;
        state.counters["x_write_floor"] = floors.write > 0 ? perUnit / floors.write : 0;
        state.counters["transfers_floor_s"] = floors.transfers;
        state.counters["x_transfers_floor"] = floors.transfers > 0 ? perUnit / floors.transfers : 0;
        state.counters["shared_per_unit_s"] = sharedPerUnit;
        state.counters["x_bare_shared"] = barePerUnit > 0 ? sharedPerUnit / barePerUnit : 0;  // target: within 1.03
        state.counters["failed_units"] = failed + bareFailed + sharedFailed;
    }
}
BENCHMARK(BM_ProvisionTenUnits)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
