// Several provisioning stations, each a unitsetter-cli process with its own
// simulated bus, sharing one plan and one record in a PostgreSQL database:
// no row goes to two units, a dead station's row comes back, and a database
// that goes away loses no attempt a station said it kept.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "e2e/cli_items_fixture.h"
#include "support/postgres_cluster.h"
#include "support/tcp_proxy.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testpg::PostgresCluster;

std::vector<std::string> SplitLines(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

// SERIAL, TYPE and RESULT of a provision line.
std::string Head(const std::string& line)
{
    const std::vector<std::string> fields = Fields(line);
    std::string head;
    for (std::size_t i = 0; i < std::min<std::size_t>(3, fields.size()); ++i) head += (i ? "\t" : "") + fields[i];
    return head;
}

// One station: a bus of its own with units waiting to be plugged, and
// provision running on it as a process.
struct Station {
    TempDir bus;
    unitsim::Simulator sim{bus.Path()};
    std::unique_ptr<e2e::RunningProgram> program;

    void Start(std::vector<std::string> args)
    {
        args.insert(args.begin(), {UNITSETTER_CLI_PATH, "--bus", bus.Path(), "provision"});
        program = std::make_unique<e2e::RunningProgram>(args);
    }
    std::string Add(const std::string& serial) { return e2e::AddPlausibleUnit(sim, serial, 1, false); }
    std::vector<std::string> Lines() { return SplitLines(program->Out()); }
    // The head of the count'th line, once it is out; empty after a deadline.
    std::string Line(std::size_t count)
    {
        program->WaitFor([&] { return Lines().size() >= count; });
        const std::vector<std::string> lines = Lines();
        return lines.size() >= count ? Head(lines[count - 1]) : std::string();
    }
    bool WaitForWrites(const std::string& unit)
    {
        return program->WaitFor([&] { return e2e::BlockWrites(sim, unit) > 0; });
    }
    // Ctrl-C, and its exit status.
    int Stop()
    {
        program->Signal(SIGINT);
        return program->Wait();
    }
    std::uint8_t UnitId(const std::string& unit) const { return sim.GetBlock(unit)->at(0); }
    std::uint8_t Channel(const std::string& unit) const { return sim.GetBlock(unit)->at(2); }
};

class SharedPlan : public ::testing::Test {
protected:
    explicit SharedPlan(PostgresCluster& server = PostgresCluster::Shared()) : cluster(server) {}

    void SetUp() override
    {
        ASSERT_TRUE(cluster.Running()) << cluster.Error();
        database = cluster.CreateDatabase();
        ASSERT_FALSE(database.empty()) << cluster.Error();
        db = cluster.Uri(database);
    }
    // A test that stopped the shared server leaves it running for the next.
    void TearDown() override
    {
        if (!cluster.Running()) cluster.Start();
        ::unsetenv("PGPASSFILE");
    }

    e2e::ProcessResult Cli(std::vector<std::string> args)
    {
        args.insert(args.begin(), UNITSETTER_CLI_PATH);
        return e2e::RunProgram(args);
    }
    void LoadPlan(const std::string& name, const std::string& csv)
    {
        const e2e::ProcessResult run = Cli({"plan", "load", files.Write(name + ".csv", csv), "--db", db, "--name", name});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    std::string PlanStatus(const std::string& name)
    {
        const e2e::ProcessResult run = Cli({"plan", "status", name, "--db", db});
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    }
    std::vector<std::string> History()
    {
        const e2e::ProcessResult run = Cli({"history", "--db", db});
        EXPECT_EQ(run.status, 0) << run.err;
        return SplitLines(run.out);
    }
    // provision's arguments for plan name with the shared record (or the
    // database at uri).
    std::vector<std::string> Provision(const std::string& name, const std::string& lease, const std::string& uri = "")
    {
        return {site, "--items", "interval", "--db", uri.empty() ? db : uri, "--plan-name", name, "--lease", lease};
    }

    PostgresCluster& cluster;
    std::string database;
    std::string db;  // its URI
    TempDir files;
    const std::string site = files.Write("site.txt", FormatPropertyFile(unitsim::PlausibleBlock(kTemperatureHumidityNode, 1)));
};

// Two stations serving a hub of eight units each at once, every worker of
// each claiming from the one plan: no row goes to two units.
TEST_F(SharedPlan, TwoParallelStationsOfEightUnitsGiveNoRowTwice)
{
    std::string plan = "unit-id\n";
    for (int unitId = 101; unitId <= 116; ++unitId) plan += std::to_string(unitId) + "\n";
    LoadPlan("hub", plan);
    Station stations[2];
    std::vector<std::string> units[2];
    for (int s = 0; s < 2; ++s) {
        for (int i = 0; i < 8; ++i) units[s].push_back(stations[s].Add(std::string(1, "AB"[s]) + std::to_string(10 + i)));
        std::vector<std::string> args = Provision("hub", "5");
        args.push_back("--parallel");
        stations[s].Start(args);
    }
    for (int s = 0; s < 2; ++s) ASSERT_TRUE(stations[s].sim.PlugTogether(units[s]));
    for (int s = 0; s < 2; ++s) {
        ASSERT_TRUE(stations[s].program->WaitFor([&] { return stations[s].Lines().size() >= 8; }))
            << stations[s].program->Out() << stations[s].program->Err();
        for (const std::string& line : stations[s].Lines()) EXPECT_NE(line.find("\t0x01\tok\t"), std::string::npos) << line;
    }
    for (Station& station : stations) EXPECT_EQ(station.Stop(), 0) << station.program->Err();

    std::multiset<int> unitIds;
    for (int s = 0; s < 2; ++s)
        for (const std::string& unit : units[s]) unitIds.insert(stations[s].UnitId(unit));
    std::multiset<int> planIds;
    for (int unitId = 101; unitId <= 116; ++unitId) planIds.insert(unitId);
    EXPECT_EQ(unitIds, planIds);
    EXPECT_EQ(PlanStatus("hub"), "hub\t16 rows\t16 used\t0 claimed\t0 free\n");
}

// Units arrive on both stations at once, so that their claims meet.
TEST_F(SharedPlan, TwoStationsUseEveryRowOfOnePlanOnce)
{
    std::string plan = "unit-id,channel\n";
    const auto channelOf = [](int unitId) { return unitId % 2 ? 40 : 60; };
    for (int unitId = 101; unitId <= 120; ++unitId)
        plan += std::to_string(unitId) + "," + std::to_string(channelOf(unitId)) + "\n";
    LoadPlan("line-7", plan);

    Station stations[2];
    std::vector<std::string> units[2];
    for (int s = 0; s < 2; ++s) {
        for (int i = 0; i < 10; ++i) units[s].push_back(stations[s].Add(std::string(1, "AB"[s]) + std::to_string(10 + i)));
        stations[s].Start(Provision("line-7", "5"));
    }
    for (std::size_t i = 0; i < 10; ++i) {
        for (int s = 0; s < 2; ++s) stations[s].sim.Plug(units[s][i]);
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(stations[s].Line(i + 1), units[s][i] + "\t0x01\tok") << stations[s].program->Err();
            stations[s].sim.Unplug(units[s][i]);
        }
    }
    // The plan is used up for either station.
    const std::string late = stations[0].Add("A99");
    stations[0].sim.Plug(late);
    EXPECT_EQ(stations[0].Line(11), "A99\t-\trefused: no plan row is left for it");
    EXPECT_EQ(e2e::BlockWrites(stations[0].sim, late), 0u);
    // Station 0 refused a unit.
    EXPECT_EQ(stations[0].Stop(), kCliRefused) << stations[0].program->Err();
    EXPECT_EQ(stations[1].Stop(), 0) << stations[1].program->Err();

    std::multiset<int> unitIds;
    std::map<std::string, int> unitIdOf;
    for (int s = 0; s < 2; ++s) {
        for (const std::string& unit : units[s]) {
            const int unitId = stations[s].UnitId(unit);
            unitIds.insert(unitId);
            unitIdOf[unit] = unitId;
            EXPECT_EQ(stations[s].Channel(unit), channelOf(unitId)) << unit;
        }
    }
    std::multiset<int> planIds;
    for (int unitId = 101; unitId <= 120; ++unitId) planIds.insert(unitId);
    EXPECT_EQ(unitIds, planIds);

    EXPECT_EQ(PlanStatus("line-7"), "line-7\t20 rows\t20 used\t0 claimed\t0 free\n");
    const std::vector<std::string> history = History();
    EXPECT_EQ(history.size(), 21u);
    for (const auto& [unit, unitId] : unitIdOf) {
        const auto found = std::find_if(history.begin(), history.end(), [&](const std::string& row) {
            return row.find("\t" + unit + "\t0x01\tok\t") != std::string::npos;
        });
        ASSERT_NE(found, history.end()) << unit;
        EXPECT_NE(found->find("unit-id=" + std::to_string(unitId)), std::string::npos) << *found;
    }
}

// A unit slow to answer takes longer to write than the lease: its station
// renews the claim meanwhile, so that a unit on another station gets the
// other row.
TEST_F(SharedPlan, AClaimIsRenewedWhileItsUnitIsWrittenSlowly)
{
    LoadPlan("p", "unit-id\n91\n92\n");
    Station slow;
    Station quick;
    const std::string a = slow.Add("A1");
    const std::string b = quick.Add("B1");
    // About 9 s to write (24 answers, 8 pauses), against a lease of 5 s.
    ASSERT_TRUE(slow.sim.SetFault(a, unitsim::Fault::Late, unitsim::FaultOn(300)));
    slow.Start(Provision("p", "5"));
    quick.Start(Provision("p", "5"));

    slow.sim.Plug(a);
    const auto plugged = std::chrono::steady_clock::now();
    ASSERT_TRUE(slow.WaitForWrites(a)) << slow.program->Err();
    std::this_thread::sleep_until(plugged + 6s);
    ASSERT_TRUE(slow.Lines().empty()) << "written too soon to outlast its lease";
    quick.sim.Plug(b);
    EXPECT_EQ(quick.Line(1), "B1\t0x01\tok") << quick.program->Err();
    EXPECT_EQ(slow.Line(1), "A1\t0x01\tok") << slow.program->Err();
    for (Station* station : {&slow, &quick}) EXPECT_EQ(station->Stop(), 0) << station->program->Err();

    EXPECT_EQ((std::set<int>{slow.UnitId(a), quick.UnitId(b)}), (std::set<int>{91, 92}));
    EXPECT_EQ(PlanStatus("p"), "p\t2 rows\t2 used\t0 claimed\t0 free\n");
}

// A station killed while it writes holds its row only until the lease ends;
// until then the other station passes over it.
TEST_F(SharedPlan, ADeadStationsRowIsServedAgainAfterItsLease)
{
    LoadPlan("small", "unit-id\n31\n32\n");
    Station doomed;
    Station survivor;
    const std::string a = doomed.Add("A1");
    const std::string b1 = survivor.Add("B1");
    const std::string b2 = survivor.Add("B2");
    constexpr auto lease = 5s;
    doomed.Start(Provision("small", "5"));
    survivor.Start(Provision("small", "5"));

    doomed.sim.Plug(a);
    ASSERT_TRUE(doomed.WaitForWrites(a)) << doomed.program->Err();
    doomed.program->Signal(SIGKILL);
    const auto killed = std::chrono::steady_clock::now();
    EXPECT_EQ(doomed.program->Wait(), -1);

    survivor.sim.Plug(b1);
    EXPECT_EQ(survivor.Line(1), "B1\t0x01\tok") << survivor.program->Err();
    survivor.sim.Unplug(b1);
    ASSERT_LT(std::chrono::steady_clock::now(), killed + lease) << "too slow to see the lease held";
    EXPECT_EQ(PlanStatus("small"), "small\t2 rows\t1 used\t1 claimed\t0 free\n");

    std::this_thread::sleep_until(killed + lease + 500ms);
    survivor.sim.Plug(b2);
    EXPECT_EQ(survivor.Line(2), "B2\t0x01\tok") << survivor.program->Err();
    EXPECT_EQ(survivor.Stop(), 0) << survivor.program->Err();

    EXPECT_EQ((std::set<int>{survivor.UnitId(b1), survivor.UnitId(b2)}), (std::set<int>{31, 32}));
    EXPECT_EQ(PlanStatus("small"), "small\t2 rows\t2 used\t0 claimed\t0 free\n");
}

// A station that served U1 and was writing U2 when the database went away.
class DatabaseLost : public SharedPlan {
protected:
    void ServeU1ThenLoseTheDatabaseDuringU2(PostgresCluster::StopMode mode)
    {
        LoadPlan("p", "unit-id\n41\n42\n43\n");
        station.Start(Provision("p", "30"));
        station.sim.Plug(u1);
        EXPECT_EQ(station.Line(1), "U1\t0x01\tok") << station.program->Err();
        station.sim.Unplug(u1);
        station.sim.Plug(u2);
        ASSERT_TRUE(station.WaitForWrites(u2));
        ASSERT_TRUE(cluster.Stop(mode)) << cluster.Error();
        // The unit in hand is finished all the same.
        EXPECT_EQ(station.Line(2), "U2\t0x01\tok") << station.program->Err();
    }

    Station station;
    const std::string u1 = station.Add("U1");
    const std::string u2 = station.Add("U2");
    const std::string u3 = station.Add("U3");
};

// Its attempt waits in the station, and the next unit is not touched until
// the attempt is stored.
TEST_F(DatabaseLost, AnAttemptMadeMeanwhileIsStoredWhenItReturns)
{
    ASSERT_NO_FATAL_FAILURE(ServeU1ThenLoseTheDatabaseDuringU2(PostgresCluster::StopMode::Fast));
    EXPECT_NE(station.program->Err().find("U2: the record cannot be stored now ("), std::string::npos)
        << station.program->Err();
    station.sim.Unplug(u2);
    station.sim.Plug(u3);
    EXPECT_EQ(station.Line(3).rfind("U3\t-\trefused: the record cannot be stored (", 0), 0u) << station.Lines().back();
    EXPECT_EQ(e2e::BlockWrites(station.sim, u3), 0u);
    station.sim.Unplug(u3);

    ASSERT_TRUE(cluster.Start()) << cluster.Error();
    station.sim.Plug(u3);
    EXPECT_EQ(station.Line(4), "U3\t0x01\tok") << station.program->Err();
    EXPECT_EQ(station.Stop(), kCliRefused) << station.program->Err();  // U3 at first

    // Newest first: what the station printed, the refusal among it.
    const std::vector<std::string> history = History();
    ASSERT_EQ(history.size(), 4u);
    const std::string expected[] = {"\tU3\t0x01\tok\t", "\tU3\t-\trefused\t", "\tU2\t0x01\tok\t",
                                    "\tU1\t0x01\tok\t"};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NE(history[i].find(expected[i]), std::string::npos) << history[i];
    EXPECT_NE(history[0].find("unit-id=43"), std::string::npos) << history[0];
    EXPECT_NE(history[2].find("unit-id=42"), std::string::npos) << history[2];
    EXPECT_EQ(station.UnitId(u2), 42);
    EXPECT_EQ(station.UnitId(u3), 43);
    EXPECT_EQ(PlanStatus("p"), "p\t3 rows\t3 used\t0 claimed\t0 free\n");
}

// A database restarted while the station is idle costs the next unit
// nothing; one that comes back before the lease runs out takes the kept
// attempt at once, though no unit comes.
TEST_F(DatabaseLost, TheStationReconnectsByItselfAndStoresAKeptAttemptAsSoonAsItCan)
{
    LoadPlan("p", "unit-id\n41\n42\n43\n");
    station.Start(Provision("p", "30"));
    station.sim.Plug(u1);
    EXPECT_EQ(station.Line(1), "U1\t0x01\tok") << station.program->Err();
    station.sim.Unplug(u1);
    ASSERT_TRUE(cluster.Stop()) << cluster.Error();
    ASSERT_TRUE(cluster.Start()) << cluster.Error();

    station.sim.Plug(u2);
    EXPECT_EQ(station.Line(2), "U2\t0x01\tok") << station.program->Err();
    station.sim.Unplug(u2);
    station.sim.Plug(u3);
    ASSERT_TRUE(station.WaitForWrites(u3));
    ASSERT_TRUE(cluster.Stop()) << cluster.Error();
    EXPECT_EQ(station.Line(3), "U3\t0x01\tok") << station.program->Err();
    ASSERT_TRUE(cluster.Start()) << cluster.Error();
    EXPECT_TRUE(station.program->WaitFor([&] { return PlanStatus("p") == "p\t3 rows\t3 used\t0 claimed\t0 free\n"; },
                                         10s))
        << station.program->Err();
    EXPECT_EQ(station.Stop(), 0) << station.program->Err();
    for (const auto& [unit, unitId] : {std::pair{u1, 41}, {u2, 42}, {u3, 43}}) EXPECT_EQ(station.UnitId(unit), unitId);
    EXPECT_EQ(History().size(), 3u);
}

// It is still gone when the station is stopped: the station names the
// attempt it could not store and fails; history shows only what was kept.
TEST_F(DatabaseLost, AStationStoppedBeforeItReturnsSaysWhatItCouldNotStore)
{
    ASSERT_NO_FATAL_FAILURE(ServeU1ThenLoseTheDatabaseDuringU2(PostgresCluster::StopMode::Immediate));
    EXPECT_EQ(station.Stop(), 1);
    const std::vector<std::string> said = SplitLines(station.program->Err());
    const auto couldNot = std::find_if(said.begin(), said.end(), [](const std::string& line) {
        return line.rfind("U2: the attempt at ", 0) == 0;
    });
    ASSERT_NE(couldNot, said.end()) << station.program->Err();
    EXPECT_NE(couldNot->find(" (ok) could not be stored in the record: "), std::string::npos) << *couldNot;
    EXPECT_EQ(std::count_if(said.begin(), said.end(), [](const std::string& line) {
                  return line.find("could not be stored") != std::string::npos;
              }),
              1);

    ASSERT_TRUE(cluster.Start()) << cluster.Error();
    const std::vector<std::string> history = History();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_NE(history[0].find("\tU1\t0x01\tok\t"), std::string::npos) << history[0];
}

// A server on TCP of its own, reached through a relay that the test can make
// stop forwarding, as a network that drops every packet.
PostgresCluster& TcpCluster()
{
    static PostgresCluster cluster(PostgresCluster::Durability::Fast, PostgresCluster::Listening::AlsoTcp);
    return cluster;
}

class SilentNetwork : public SharedPlan {
protected:
    SilentNetwork() : SharedPlan(TcpCluster()) {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SharedPlan::SetUp());
        ASSERT_GT(proxy.Port(), 0);
        // As a database's keeper may set it: the station waits for an answer
        // only a little longer than the server may take.
        throughProxy = cluster.TcpUri(database, proxy.Port()) + "?connect_timeout=2&options=-c%20statement_timeout%3D1000";
    }

    testpg::TcpProxy proxy{TcpCluster().TcpPort()};
    std::string throughProxy;
};

// The database stops answering while a unit is written: its attempt is kept,
// the next unit refused untouched, each within seconds; a stop ends the
// station at once, naming what it could not store.
TEST_F(SilentNetwork, AStationWaitsOnASilentDatabaseOnlySoLongAndEndsWhenStopped)
{
    LoadPlan("p", "unit-id\n51\n52\n53\n");
    Station station;
    const std::string u1 = station.Add("U1");
    const std::string u2 = station.Add("U2");
    const std::string u3 = station.Add("U3");
    station.Start(Provision("p", "30", throughProxy));
    station.sim.Plug(u1);
    ASSERT_EQ(station.Line(1), "U1\t0x01\tok") << station.program->Err();
    station.sim.Unplug(u1);

    station.sim.Plug(u2);
    ASSERT_TRUE(station.WaitForWrites(u2));
    proxy.Forward(false);
    ASSERT_EQ(station.Line(2), "U2\t0x01\tok") << station.program->Err();
    EXPECT_NE(station.program->Err().find("U2: the record cannot be stored now ("), std::string::npos)
        << station.program->Err();
    station.sim.Unplug(u2);
    station.sim.Plug(u3);
    ASSERT_EQ(station.Line(3).rfind("U3\t-\trefused: the record cannot be stored (", 0), 0u) << station.program->Err();
    EXPECT_EQ(e2e::BlockWrites(station.sim, u3), 0u);

    station.program->Signal(SIGTERM);
    const auto signalled = std::chrono::steady_clock::now();
    const std::optional<int> status = station.program->WaitForExit(10s);
    ASSERT_TRUE(status) << "still running 10 s after SIGTERM";
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 4s);
    EXPECT_EQ(*status, 1);
    const std::vector<std::string> said = SplitLines(station.program->Err());
    EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](const std::string& line) {
        return line.rfind("U2: the attempt at ", 0) == 0 &&
               line.find(" (ok) could not be stored in the record: ") != std::string::npos;
    })) << station.program->Err();
    // Only what reached the server before it went silent is there.
    const std::vector<std::string> history = History();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_NE(history[0].find("\tU1\t0x01\tok\t"), std::string::npos) << history[0];
}

// Cut off for longer than the lease while its unit was written, a station
// loses the row to another; its kept attempt, stored once the database
// answers again, says so and is recorded as failed.
TEST_F(SilentNetwork, AKeptAttemptWhoseRowWentToAnotherStationIsStoredAsFailed)
{
    LoadPlan("p", "unit-id\n61\n62\n");
    Station cutOff;
    Station other;
    const std::string a = cutOff.Add("A1");
    const std::string b = other.Add("B1");
    cutOff.Start(Provision("p", "5", throughProxy));
    other.Start(Provision("p", "5"));
    cutOff.sim.Plug(a);
    ASSERT_TRUE(cutOff.WaitForWrites(a));
    proxy.Forward(false);
    ASSERT_EQ(cutOff.Line(1), "A1\t0x01\tok") << cutOff.program->Err();
    // Its renewals do not get through: the claim runs out.
    ASSERT_TRUE(other.program->WaitFor([&] { return PlanStatus("p") == "p\t2 rows\t0 used\t0 claimed\t2 free\n"; },
                                       15s));
    other.sim.Plug(b);
    ASSERT_EQ(other.Line(1), "B1\t0x01\tok") << other.program->Err();
    proxy.Forward(true);

    // The whole line, not one caught while it is written.
    const auto said = [&] {
        const std::string err = cutOff.program->Err();
        const std::size_t at = err.find("A1: the attempt at ");
        const std::size_t end = at == std::string::npos ? at : err.find('\n', at);
        return end == std::string::npos ? std::string() : err.substr(at, end - at);
    };
    ASSERT_TRUE(cutOff.program->WaitFor([&] { return !said().empty(); }, 10s)) << cutOff.program->Err();
    const std::string line = said();
    EXPECT_NE(line.find(" (failed), kept until now, is stored in the record: plan row 1 was lost before the attempt "
                        "was stored (another unit used it up)"),
              std::string::npos)
        << line;
    EXPECT_EQ(cutOff.Stop(), 1);
    EXPECT_NE(cutOff.program->Err().find("provisioning ended: 0 ok, 1 failed, 0 refused"), std::string::npos)
        << cutOff.program->Err();
    EXPECT_EQ(other.Stop(), 0) << other.program->Err();
    EXPECT_EQ(PlanStatus("p"), "p\t2 rows\t1 used\t0 claimed\t1 free\n");
    const std::vector<std::string> history = History();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_NE(history[0].find("\tA1\t0x01\tfailed\trow 1\t"), std::string::npos) << history[0];
    EXPECT_NE(history[1].find("\tB1\t0x01\tok\trow 1\t"), std::string::npos) << history[1];
}

// The README's station: a URI without the password, which the password
// file holds.
TEST_F(SharedPlan, AStationFindsThePasswordInThePasswordFile)
{
    const std::string passwords = files.Write("pgpass", "*:*:" + database + ":" + cluster.User() + ":" +
                                                             cluster.Password() + "\n");
    ASSERT_EQ(::chmod(passwords.c_str(), 0600), 0);  // libpq ignores a file others may read
    ::setenv("PGPASSFILE", passwords.c_str(), 1);
    db = cluster.UriWithoutPassword(database);
    LoadPlan("p", "unit-id\n71\n");
    Station station;
    const std::string unit = station.Add("U1");
    station.Start(Provision("p", "120"));
    station.sim.Plug(unit);
    EXPECT_EQ(station.Line(1), "U1\t0x01\tok") << station.program->Err();
    EXPECT_EQ(station.Stop(), 0) << station.program->Err();
    EXPECT_EQ(station.UnitId(unit), 71);
}

// A station that cannot use the database does not start, and never shows
// the URI's password.
TEST_F(SharedPlan, AStationRefusesToStartWithoutItsDatabase)
{
    LoadPlan("p", "unit-id\n61\n");
    const struct {
        std::string uri;
        std::string secret;
    } cases[] = {
        {cluster.Uri(database, "not-the-password"), "not-the-password"},
        // Nothing listens there.
        {"postgresql://postgres:" + cluster.Password() + "@/" + database + "?host=" + files.Path(), cluster.Password()},
    };
    Station station;
    const std::string unit = station.Add("U1");
    station.sim.Plug(unit);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        const e2e::ProcessResult run = Cli({"--bus", station.bus.Path(), "provision", site, "--items", "interval",
                                            "--db", c.uri, "--plan-name", "p"});
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.err.find(database) != std::string::npos || run.err.find(files.Path()) != std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find(c.secret), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find(c.secret), std::string::npos) << run.out;
    }
    EXPECT_EQ(e2e::BlockWrites(station.sim, unit), 0u);
}

}  // namespace
