// The throw-away PostgreSQL server the shared-record tests stand on: it
// answers on its socket, refuses a wrong password, survives a stop and a
// start with its data, and leaves nothing behind, even when its test dies.

#include <gtest/gtest.h>

#include <libpq-fe.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/postgres_cluster.h"

namespace {

using namespace std::chrono_literals;
using testpg::PostgresCluster;

// Why a connection with this URI fails; empty when it succeeds.
std::string ConnectionError(const std::string& uri)
{
    PGconn* pg = PQconnectdb(uri.c_str());
    const std::string error = PQstatus(pg) == CONNECTION_OK ? "" : PQerrorMessage(pg);
    PQfinish(pg);
    return error;
}

// A server that ended may stay a zombie where nothing reaps orphans.
bool ProcessAlive(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string skip;
    std::string state;
    stat >> skip >> skip >> state;
    return stat && state != "Z";
}

pid_t PostmasterPid(const std::string& socketDirectory)
{
    std::ifstream in(socketDirectory + "/data/postmaster.pid");
    pid_t pid = 0;
    in >> pid;
    return pid;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

class PostgresClusterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(cluster.Running()) << cluster.Error(); }
    PostgresCluster& cluster = PostgresCluster::Shared();
};

TEST_F(PostgresClusterTest, EachTestGetsADatabaseOfItsOwnOnlyThroughThePassword)
{
    const std::string first = cluster.CreateDatabase();
    const std::string second = cluster.CreateDatabase();
    ASSERT_FALSE(first.empty()) << cluster.Error();
    ASSERT_FALSE(second.empty()) << cluster.Error();
    EXPECT_NE(first, second);

    EXPECT_EQ(ConnectionError(cluster.Uri(first)), "");
    cluster.Query(first, "CREATE TABLE only_here (n integer)");
    EXPECT_EQ(cluster.Error(), "");
    EXPECT_EQ(cluster.Query(first, "SELECT count(*) FROM pg_tables WHERE tablename = 'only_here'"), "1");
    EXPECT_EQ(cluster.Query(second, "SELECT count(*) FROM pg_tables WHERE tablename = 'only_here'"), "0");

    EXPECT_NE(ConnectionError(cluster.Uri(first, "wrong")).find("password authentication failed"),
              std::string::npos);
    ::unsetenv("PGPASSWORD");
    EXPECT_NE(ConnectionError(cluster.UriWithoutPassword(first)), "");
}

TEST_F(PostgresClusterTest, KeepsItsDataAcrossAStopAndAStart)
{
    const std::string database = cluster.CreateDatabase();
    ASSERT_FALSE(database.empty()) << cluster.Error();
    cluster.Query(database, "CREATE TABLE kept AS SELECT 42 AS n");
    ASSERT_EQ(cluster.Error(), "");

    for (const auto mode : {PostgresCluster::StopMode::Fast, PostgresCluster::StopMode::Immediate}) {
        ASSERT_TRUE(cluster.Stop(mode)) << cluster.Error();
        EXPECT_FALSE(cluster.Running());
        EXPECT_NE(ConnectionError(cluster.Uri(database)), "");
        ASSERT_TRUE(cluster.Start()) << cluster.Error();
        EXPECT_EQ(cluster.Query(database, "SELECT n FROM kept"), "42") << cluster.Error();
    }
}

TEST(PostgresClusterLife, ItsEndStopsTheServerAndRemovesTheDirectory)
{
    std::string directory;
    pid_t server = 0;
    {
        PostgresCluster own;
        ASSERT_TRUE(own.Running()) << own.Error();
        directory = own.SocketDirectory();
        server = PostmasterPid(directory);
        ASSERT_GT(server, 0);
    }
    EXPECT_FALSE(std::filesystem::exists(directory));
    EXPECT_TRUE(WaitUntil([&] { return !ProcessAlive(server); }, 10s));
}

// The test process is killed with its cluster running: the watchdog stops
// the server and removes the directory.
TEST(PostgresClusterLife, AKilledTestLeavesNoServerBehind)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The dying test runs again in a child process, which tells its parent
    // through a file named after the parent.
    const auto toldFile = [](pid_t parent) { return "/tmp/unitsetter-pg-told." + std::to_string(parent); };
    EXPECT_EXIT(
        {
            PostgresCluster doomed;
            std::ofstream(toldFile(::getppid()))
                << doomed.SocketDirectory() << " " << PostmasterPid(doomed.SocketDirectory()) << std::endl;
            ::raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    const std::string told = toldFile(::getpid());
    std::ifstream in(told);
    std::string directory;
    pid_t server = 0;
    in >> directory >> server;
    std::filesystem::remove(told);
    ASSERT_FALSE(directory.empty());
    ASSERT_GT(server, 0);
    EXPECT_TRUE(WaitUntil([&] { return !ProcessAlive(server); }, 15s));
    EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(directory); }, 15s));
}

}  // namespace
