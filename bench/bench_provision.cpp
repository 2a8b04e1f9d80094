// Provisioning throughput: ten simulated units served one after another,
// each plugged in as the previous one is reported done, with the real clock
// (the write's eight 200 ms pauses are taken). Measured beside the floors of
// the same run: the block transfers on a bare link, opened once, with the
// same pauses, and ten units provisioned with one order and no record.
// Provisioning from a plan with every attempt recorded is to stay within
// 1.02 times the latter with the SQLite file, 1.03 times with a PostgreSQL
// server (a throw-away one of the benchmark's own). And a hub: 8 and 32
// units plugged in at once and served by the parallel station, against one
// unit's time in the same run, with the record in either database, shared
// on one connection or with a connection per worker. Reported, never
// asserted.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "link/device_watcher.h"
#include "link/unit_link.h"
#include "link/virtual_bus_backend.h"
#include "files/property_file_writer.h"
#include "operations/provision_values.h"
#include "operations/provisioning.h"
#include "operations/parallel_provisioning.h"
#include "record/concurrent_store.h"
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
    double write = 0;      // the read the order is laid over, and the write
    double transfers = 0;  // with the read back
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
        floors.transfers = MeasureBareSeconds(link, 2);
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
    std::unique_ptr<RecordStore> opened = OpenRecordStore(db, error);
    if (!opened) return {0, kUnits};
    // The claims' renewal shares it.
    const std::unique_ptr<RecordStore> store = ShareOneConnection(std::move(opened));
    if (!store->EnterPlan(ToStoredPlan(plan), PlanEntry::Reuse, error)) return {0, kUnits};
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
        // the unit back afterwards.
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

// A hub: one unit served alone, then `units` plugged in at once, by the
// parallel station with every attempt recorded; wall times from the plug to
// the last unit told done.
struct HubTimes {
    double one = 0;
    double batch = 0;
    int failed = 0;
};

HubTimes ProvisionHub(int units, const std::string& db, bool connectionPerWorker)
{
    Bus bus;
    const std::string site = bus.dir + "/site.txt";
    const PropertyBlock siteBlock = unitsim::PlausibleBlock(kUnitType, 1);
    std::ofstream(site, std::ios::binary) << FormatPropertyFile(siteBlock);
    std::string planText = "serial,unit-id\n";
    for (int i = 0; i <= units; ++i) planText += "," + std::to_string(1 + i % 250) + "\n";
    ProvisionPlan plan;
    std::string error;
    ParsePlan("hub", planText, plan, error);
    std::unique_ptr<RecordStore> opened = OpenRecordStore(db, error);
    if (!opened) return {0, 0, units + 1};
    const std::unique_ptr<RecordStore> store =
        connectionPerWorker ? ConnectionPerWorker(std::move(opened)) : ShareOneConnection(std::move(opened));
    if (!store->EnterPlan(ToStoredPlan(plan), PlanEntry::Reuse, error)) return {0, 0, units + 1};
    ProvisionStation station(SiteOrder(site), siteBlock, plan.name, {}, *store);

    std::mutex mutex;
    std::condition_variable told;
    int done = 0;
    HubTimes times;
    StationHandlers handlers;
    handlers.orderFor = [&](const StationUnit& unit, WriteOrder& order, std::optional<int>& row, std::string& refusal) {
        return station.OrderFor(unit.serial, unit.port, order, row, refusal);
    };
    handlers.finished = [&](const StationUnit&, const ProvisionRecord& record) {
        ProvisionAttempt attempt;
        std::string why;
        station.Record(record, attempt, why);
        return AttemptStored{};
    };
    handlers.told = [&](const StationEvent& event) {
        if (!event.Final()) return;
        std::lock_guard lock(mutex);
        times.failed += event.kind != StationEventKind::Verified;
        ++done;
        told.notify_all();
    };
    std::vector<std::string> hub;
    for (int i = 0; i < units; ++i) hub.push_back(bus.AddUnit("H" + std::to_string(i), false));
    const std::string alone = bus.AddUnit("ONE", false);
    const std::unique_ptr<DeviceWatcher> watcher = MakeVirtualBusWatcher(bus.dir);
    std::atomic<int> stop{0};
    std::thread runner([&] { ServeUnitsInParallel(*watcher, handlers, ProvisionStop{stop, -1}, 0); });
    const auto waitFor = [&](int count) {
        std::unique_lock lock(mutex);
        told.wait(lock, [&] { return done >= count; });
    };
    auto start = Clock::now();
    bus.sim->Plug(alone);
    waitFor(1);
    times.one = Seconds(Clock::now() - start);
    start = Clock::now();
    bus.sim->PlugTogether(hub);
    waitFor(1 + units);
    times.batch = Seconds(Clock::now() - start);
    stop = 1;
    runner.join();
    return times;
}

// range(0): units on the hub; range(1): 0 the SQLite file, 1 PostgreSQL;
// range(2): 0 one connection shared in turn, 1 a connection per worker.
// Goal: 8 units within 1.10 times one unit's time, 32 within 1.25.
void BM_ProvisionHub(benchmark::State& state)
{
    const int units = static_cast<int>(state.range(0));
    const bool postgres = state.range(1) == 1;
    std::optional<testpg::PostgresCluster> cluster;
    if (postgres) {
        cluster.emplace(testpg::PostgresCluster::Durability::Durable);
        if (!cluster->Running()) {
            state.SkipWithError(cluster->Error().c_str());
            return;
        }
    }
    for (auto _ : state) {
        char pattern[] = "/tmp/unitsetter-hub.XXXXXX";
        const std::string dir = ::mkdtemp(pattern);
        const std::string db = postgres ? cluster->Uri(cluster->CreateDatabase()) : dir + "/record.db";
        const HubTimes times = ProvisionHub(units, db, state.range(2) == 1);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
        state.SetIterationTime(times.batch);
        state.counters["one_unit_s"] = times.one;
        state.counters["batch_s"] = times.batch;
        state.counters["x_one_unit"] = times.one > 0 ? times.batch / times.one : 0;
        state.counters["failed_units"] = times.failed;
    }
}
BENCHMARK(BM_ProvisionHub)
    ->ArgNames({"units", "postgres", "per_worker"})
    ->ArgsProduct({{8, 32}, {0, 1}, {0, 1}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
