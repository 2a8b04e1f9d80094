// Serving every unit on a hub at once: which interfaces make one unit, and
// the station's events for units served side by side on simulated units.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "link/device_watcher.h"
#include "link/virtual_bus_backend.h"
#include "operations/parallel_provisioning.h"
#include "support/recording_clock.h"
#include "support/temp_dir.h"
#include "unitsim/simulator.h"

namespace {

using namespace std::chrono_literals;

UnitInterface Interface(std::string path, std::string port, std::optional<std::u16string> serial, int number,
                        InterfaceAccess access = InterfaceAccess::Opened)
{
    UnitInterface probe;
    probe.info.path = std::move(path);
    probe.info.port = std::move(port);
    probe.info.serial = std::move(serial);
    probe.info.interfaceNumber = number;
    probe.access = access;
    return probe;
}

// A unit as "PORT SERIAL PATH xN", or "refused" after it.
std::vector<std::string> Described(const std::vector<FoundUnit>& found)
{
    std::vector<std::string> units;
    for (const FoundUnit& f : found) {
        std::string serial(f.unit.serial.begin(), f.unit.serial.end());
        units.push_back(f.unit.port + " " + (serial.empty() ? "-" : serial) + " " + f.unit.path + " x" +
                        std::to_string(f.unit.interfaces) + (f.refusal.empty() ? "" : " refused"));
    }
    return units;
}

TEST(GroupUnits, OneUnitPerPortAndSerialWithItsFurtherInterfaces)
{
    const UnitInterface known = Interface("1209_0001_A1-0.hid", "1209_0001_A1-0.hid", u"A1", 0);
    const struct {
        const char* name;
        std::vector<UnitInterface> interfaces;
        std::vector<std::string> units;
    } cases[] = {
        {"hidraw: like serials on two ports are two units",
         {Interface("/dev/hidraw0", "1-2.1", u"S", 0), Interface("/dev/hidraw1", "1-2.2", u"S", 0)},
         {"1-2.1 S /dev/hidraw0 x1", "1-2.2 S /dev/hidraw1 x1"}},
        {"hidraw: two interfaces of one unit, the second enumerated first",
         {Interface("/dev/hidraw3", "1-3", u"", 1), Interface("/dev/hidraw4", "1-3", u"", 0),
          Interface("/dev/hidraw5", "1-4", u"", 1)},
         {"1-3 - /dev/hidraw4 x2", "1-4 - /dev/hidraw5 x1"}},
        {"bus: a unit's further interface follows it; serial-less units stay apart",
         {Interface("1209_0001_A1-0.hid", "1209_0001_A1-0.hid", u"A1", 0),
          Interface("1209_0001_A1-1.hid", "1209_0001_A1-1.hid", u"A1", 1),
          Interface("1209_0001_u1-0.hid", "1209_0001_u1-0.hid", u"", -1),
          Interface("1209_0001_u2-0.hid", "1209_0001_u2-0.hid", u"", -1)},
         {"1209_0001_A1-0.hid A1 1209_0001_A1-0.hid x2", "1209_0001_u1-0.hid - 1209_0001_u1-0.hid x1",
          "1209_0001_u2-0.hid - 1209_0001_u2-0.hid x1"}},
        {"held by its own job: as it was when it could be opened",
         {Interface("1209_0001_A1-0.hid", "1209_0001_A1-0.hid", std::nullopt, -1, InterfaceAccess::Held)},
         {"1209_0001_A1-0.hid A1 1209_0001_A1-0.hid x1 refused"}},
        {"denied, held by another, not a unit's, or telling no serial number",
         {Interface("/dev/hidraw0", "1-5", u"D", 0, InterfaceAccess::Denied),
          Interface("/dev/hidraw1", "1-6", u"H", 0, InterfaceAccess::Held),
          Interface("/dev/hidraw2", "1-7", std::nullopt, -1, InterfaceAccess::Unopened),
          Interface("/dev/hidraw3", "1-8", std::nullopt, 0)},
         {"1-5 D /dev/hidraw0 x1 refused", "1-6 H /dev/hidraw1 x1 refused"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Described(GroupUnits(c.interfaces, {known})), c.units);
    }
}

// Units on a simulated hub served by the station, every event kept.
class ParallelStation : public ::testing::Test {
protected:
    ParallelStation() { InstallHidBackend(MakeVirtualBusBackend(bus.Path())); }
    ~ParallelStation() override
    {
        Stop();
        InstallHidBackend(nullptr);
    }

    std::string Add(const std::string& serial, const std::string& label = "")
    {
        unitsim::UnitConfig config;
        config.label = label;
        config.serial = serial;
        config.plugged = false;
        config.block = unitsim::PlausibleBlock(0x01, 1);
        return sim.AddUnit(config);
    }

    // Each unit gets the unit ID of its place among those asked for.
    void Start(int maxAtOnce = 0)
    {
        handlers.orderFor = [this](const StationUnit&, WriteOrder& order, std::optional<int>& row, std::string&) {
            std::lock_guard lock(mutex);
            row = ++given;
            order.values = {{"unit-id", std::to_string(10 + given)}};
            return true;
        };
        handlers.finished = [this](const StationUnit& unit, const ProvisionRecord&) {
            AttemptStored stored;
            stored.conflict = rowLostFor.count(unit.serial) > 0;
            if (stored.conflict) stored.problem = "its plan row went to another unit";
            return stored;
        };
        handlers.told = [this](const StationEvent& event) {
            std::lock_guard lock(mutex);
            events.push_back(event);
        };
        watcher = MakeVirtualBusWatcher(bus.Path());
        runner = std::thread([this, maxAtOnce] {
            ServeUnitsInParallel(*watcher, handlers, ProvisionStop{stopFlag, -1}, maxAtOnce);
        });
    }
    void Stop()
    {
        stopFlag = 1;
        if (runner.joinable()) runner.join();
    }

    // The events of kind, in order, as "port" (entry label) each.
    std::vector<std::string> Ports(StationEventKind kind)
    {
        std::lock_guard lock(mutex);
        std::vector<std::string> ports;
        for (const StationEvent& event : events)
            if (event.kind == kind) ports.push_back(event.unit.port);
        return ports;
    }
    bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = 20s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
        return done();
    }
    static std::string Entry(unitsim::Simulator& sim, const std::string& label)
    {
        return std::filesystem::path(sim.EntryPaths(label).at(0)).filename();
    }

    TempDir bus;
    unitsim::Simulator sim{bus.Path()};
    StationHandlers handlers;
    std::unique_ptr<DeviceWatcher> watcher;
    std::atomic<int> stopFlag{0};
    std::thread runner;
    std::mutex mutex;
    std::vector<StationEvent> events;
    int given = 0;
    std::set<std::u16string> rowLostFor;  // units whose attempt the record stores as failed
};

// Eight units plugged in together: all served at once, each with its own
// values; one pulled during its write fails alone, and one slow to answer
// holds up none of the others.
TEST_F(ParallelStation, UnitsOnAHubAreServedSideBySideAndFailAlone)
{
    RecordingClock clock;
    std::vector<std::string> units;
    for (int i = 0; i < 8; ++i) units.push_back(Add("S" + std::to_string(i)));
    // Each answer a little late, as over USB; one unit much later.
    for (const std::string& unit : units) sim.SetFault(unit, unitsim::Fault::Late, unitsim::FaultOn(5));
    ASSERT_TRUE(sim.SetFault(units[3], unitsim::Fault::UnplugAfter, unitsim::FaultOn(8 + 2)));
    ASSERT_TRUE(sim.SetFault(units[5], unitsim::Fault::Late, unitsim::FaultOn(40)));
    Start();
    ASSERT_TRUE(sim.PlugTogether(units));
    ASSERT_TRUE(WaitFor([&] { return Ports(StationEventKind::Verified).size() + Ports(StationEventKind::Failed).size() == 8; }));

    EXPECT_EQ(Ports(StationEventKind::Failed), std::vector<std::string>{Entry(sim, units[3])});
    EXPECT_EQ(Ports(StationEventKind::Left), std::vector<std::string>{Entry(sim, units[3])});
    const std::vector<std::string> verified = Ports(StationEventKind::Verified);
    ASSERT_EQ(verified.size(), 7u);
    // The slow unit's dozens of late answers outlast the others' jobs.
    EXPECT_EQ(verified.back(), Entry(sim, units[5]));
    std::set<std::uint8_t> ids;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (i == 3) continue;
        ids.insert(sim.GetBlock(units[i])->at(0));
    }
    EXPECT_EQ(ids.size(), 7u) << "each unit its own unit ID";
    // Every unit was seen, claimed and read before any finished: side by side.
    std::lock_guard lock(mutex);
    const auto firstDone = std::find_if(events.begin(), events.end(), [](const StationEvent& e) { return e.Final(); });
    EXPECT_EQ(std::count_if(events.begin(), firstDone,
                            [](const StationEvent& e) { return e.kind == StationEventKind::Reading; }),
              8);
}

// A unit written and verified whose row went to another unit before its
// attempt was stored is recorded as failed: every consumer is told so.
TEST_F(ParallelStation, AUnitWhoseRowWentToAnotherUnitMeanwhileIsToldAsFailed)
{
    RecordingClock clock;
    const std::vector<std::string> units = {Add("A1"), Add("B2")};
    rowLostFor = {u"B2"};
    Start();
    ASSERT_TRUE(sim.PlugTogether(units));
    ASSERT_TRUE(WaitFor([&] { return Ports(StationEventKind::Verified).size() + Ports(StationEventKind::Failed).size() == 2; }));
    EXPECT_EQ(Ports(StationEventKind::Verified), std::vector<std::string>{Entry(sim, units[0])});
    EXPECT_EQ(Ports(StationEventKind::Failed), std::vector<std::string>{Entry(sim, units[1])});
}

// At most N at once: the others wait for a free worker.
TEST_F(ParallelStation, NoMoreThanNAtOnce)
{
    RecordingClock clock;
    std::vector<std::string> units;
    for (int i = 0; i < 4; ++i) units.push_back(Add("S" + std::to_string(i)));
    for (const std::string& unit : units) sim.SetFault(unit, unitsim::Fault::Late, unitsim::FaultOn(5));
    Start(2);
    ASSERT_TRUE(sim.PlugTogether(units));
    ASSERT_TRUE(WaitFor([&] { return Ports(StationEventKind::Verified).size() == 4; }));
    std::lock_guard lock(mutex);
    int running = 0;
    int most = 0;
    for (const StationEvent& event : events) {
        if (event.kind == StationEventKind::Claimed) most = std::max(most, ++running);
        if (event.Final()) --running;
    }
    EXPECT_EQ(most, 2);
}

}  // namespace
