// A shared record on PostgreSQL read and written with no more rights than
// each command needs: reading makes no tables, and a station whose role
// may only read and write rows serves a plan entered before.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <thread>

#include "e2e/cli_items_fixture.h"
#include "support/postgres_cluster.h"

namespace {

using e2e::CliRun;
using namespace std::chrono_literals;
using testpg::PostgresCluster;

// Each test gets a new database on one shared cluster, so what one test stores is out of the
// other's sight. The inherited files, bus and sim serve the station's run.
class SharedRecordRights : public CliItems {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(cluster.Running()) << cluster.Error();
        database = cluster.CreateDatabase();
        ASSERT_FALSE(database.empty()) << cluster.Error();
        owner = cluster.Uri(database);
    }

    std::string Tables() { return cluster.Query(database, "SELECT COUNT(*) FROM pg_tables WHERE schemaname = 'public'"); }

    PostgresCluster& cluster = PostgresCluster::Shared();
    std::string database;
    std::string owner;  // the superuser's URI
};

TEST_F(SharedRecordRights, ReadingAnEmptyDatabaseMakesNoTables)
{
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"history", "--db", owner}, {"history", "A1", "--db", owner}, {"plan", "status", "--db", owner}}) {
        SCOPED_TRACE(command[0]);
        const CliRun run = e2e::RunCliArgs(command);
        EXPECT_EQ(run.status, kCliFailed) << run.err;
        EXPECT_NE(run.err.find("the record holds no tables yet"), std::string::npos) << run.err;
    }
    EXPECT_EQ(Tables(), "0");
}

TEST_F(SharedRecordRights, AStationWithRowRightsOnlyServesAPlanEnteredBefore)
{
    const std::string plan = files.Write("plan.csv", "unit-id\n51\n52\n");
    // The owner's load must come before the GRANT below: ON ALL TABLES covers only tables that
    // exist at that moment, and a new database has none.
    const CliRun load = e2e::RunCliArgs({"plan", "load", plan, "--name", "lot", "--db", owner});
    ASSERT_EQ(load.status, kCliOk) << load.err;
    // Roles belong to the whole cluster, not to one database, so the database's name is built in
    // to avoid a clash.
    const std::string role = "station_" + database;
    cluster.Query(database, "CREATE ROLE " + role + " LOGIN PASSWORD 'row-rights'");
    ASSERT_EQ(cluster.Error(), "");
    cluster.Query(database, "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO " + role);
    ASSERT_EQ(cluster.Error(), "");
    // The host part is left empty and the host parameter names a directory, which makes libpq
    // connect through the Unix socket there.
    const std::string station =
        "postgresql://" + role + ":row-rights@/" + database + "?host=" + cluster.SocketDirectory();

    const std::string a = AddUnit("A1", 1, false);
    std::optional<e2e::UntilInterrupted> running;
    const std::vector<std::string> args = {"--bus",   bus.Path(), "provision",  BlockFile("site.txt", unitsim::PlausibleBlock(kTemperatureHumidityNode, 1)),
                                           "--items", "channel",  "--plan-name", "lot", "--db", station};
    running.emplace([&](std::ostream& out, std::ostream& err, CliStop* stop) { return RunCli(args, out, err, stop); });
    sim.Plug(a);
    // Three things end the wait: a finished output line, a run that ended by itself, or 20 seconds
    // gone. A run that fails early thus reaches the checks below without using up the time.
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (running->Out().find('\n') == std::string::npos && !running->Ended() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(2ms);
    EXPECT_EQ(running->Out().rfind("A1\t0x01\tok", 0), 0u) << running->Out();
    EXPECT_EQ(running->Finish(), kCliOk) << running->Err();
    // The first plan row, unit-id 51, has gone into byte 0 of the unit's block.
    EXPECT_EQ(sim.GetBlock(a)->at(0), 51);

    const CliRun history = e2e::RunCliArgs({"history", "--db", station});
    EXPECT_EQ(history.status, kCliOk) << history.err;
    EXPECT_NE(history.out.find("\tA1\t0x01\tok\trow 1\t"), std::string::npos) << history.out;
    const CliRun status = e2e::RunCliArgs({"plan", "status", "--db", station});
    // Of the rows 51 and 52 one is used and none is still claimed, which leaves 2 - 1 - 0 = 1
    // free.
    EXPECT_EQ(status.out, "lot\t2 rows\t1 used\t0 claimed\t1 free\n") << status.err;
}

}  // namespace
