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
    // provision's arguments for plan name with the shared record.
    std::vector<std::string> Provision(const std::string& name, const std::string& lease)
    {
        return {site, "--items", "interval", "--db", db, "--plan-name", name, "--lease", lease};
    }

    PostgresCluster& cluster = PostgresCluster::Shared();
    std::string database;
    std::string db;  // its URI
    TempDir files;
    const std::string site = files.Write("site.txt", FormatPropertyFile(unitsim::PlausibleBlock(kTemperatureHumidityNode, 1)));
};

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
        stations[s].Start(Provision("line-7", "3"));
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
    constexpr auto lease = 4s;
    doomed.Start(Provision("small", "4"));
    survivor.Start(Provision("small", "4"));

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
