// A station whose shared record goes away during a run: the unit in hand
// ends, its attempt waits in memory, no unit is touched meanwhile, and the
// attempt is stored once the server is back, before the next unit.

#include <gtest/gtest.h>

#include "record/concurrent_store.h"
#include "record/provision_station.h"
#include "support/postgres_cluster.h"

namespace {

using namespace std::chrono_literals;
using testpg::PostgresCluster;

ProvisionRecord Served(const std::u16string& serial, bool refused)
{
    ProvisionRecord record;
    record.serial = serial;
    record.refused = refused;
    record.refusal = refused ? "2 units connected" : "";
    record.report.result = WriteResult::Written;
    record.report.unitRead = !refused;
    record.report.unitType = 1;
    record.report.verified = true;
    record.report.written = {{"unit-id", "11"}};
    record.finished = std::chrono::system_clock::now();
    return record;
}

TEST(ProvisionStation, AnAttemptTheLostDatabaseCannotTakeWaitsAndIsStoredWhenItReturns)
{
    // A server of its own: this test stops it.
    PostgresCluster cluster;
    ASSERT_TRUE(cluster.Running()) << cluster.Error();
    const std::string database = cluster.CreateDatabase();
    std::string error;
    std::unique_ptr<RecordStore> opened = OpenRecordStore(cluster.Uri(database), error);
    ASSERT_TRUE(opened) << error;
    const std::unique_ptr<RecordStore> store = ShareOneConnection(std::move(opened));
    ProvisionPlan plan;
    ASSERT_TRUE(ParsePlan("site", "unit-id\n11\n12\n13\n", plan, error)) << error;
    ASSERT_TRUE(store->EnterPlan(ToStoredPlan(plan), PlanEntry::Refuse, error)) << error;
    ProvisionStation station(WriteOrder{}, PropertyBlock{}, plan.name, {}, *store, 60s);

    WriteOrder order;
    std::string refusal;
    ASSERT_TRUE(station.OrderFor(u"A1", order, refusal)) << refusal;
    EXPECT_EQ(order.values, (ItemValues{{"unit-id", "11"}}));
    ASSERT_TRUE(cluster.Stop());

    // A1 was written while the server was gone.
    ProvisionAttempt attempt;
    EXPECT_FALSE(station.Record(Served(u"A1", false), attempt, error));
    EXPECT_EQ(attempt.id, 0);
    EXPECT_NE(error.find("the database cannot be reached"), std::string::npos) << error;
    EXPECT_FALSE(station.OrderFor(u"B2", order, refusal));
    EXPECT_EQ(refusal.rfind("the record cannot be stored (", 0), 0u) << refusal;
    EXPECT_FALSE(station.Record(Served(u"B2", true), attempt, error));
    EXPECT_FALSE(station.StorePending(error));
    EXPECT_EQ(station.Pending().size(), 2u);

    ASSERT_TRUE(cluster.Start()) << cluster.Error();
    ASSERT_TRUE(station.OrderFor(u"C3", order, refusal)) << refusal;
    EXPECT_EQ(order.values, (ItemValues{{"unit-id", "12"}}));
    EXPECT_TRUE(station.Pending().empty());

    std::vector<ProvisionAttempt> history;
    ASSERT_TRUE(store->History("", history, error)) << error;
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[1].serial, "A1");
    EXPECT_EQ(history[1].outcome, "ok");
    EXPECT_EQ(history[1].planRow, 1);
    EXPECT_EQ(history[0].serial, "B2");
    EXPECT_EQ(history[0].outcome, "refused");
    std::vector<PlanStatus> status;
    ASSERT_TRUE(store->PlanStatuses("site", status, error)) << error;
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].used, 1);
    EXPECT_EQ(status[0].claimed, 1);
}

}  // namespace
