// The record on both engines, one case table: attempts stored whole and read
// back from another connection, plans entered once, rows claimed by one unit
// at a time with a lease, used up for good by a verified unit and given back
// by a failed one; the schema made, upgraded, and a newer one refused. The
// PostgreSQL cases run on a throw-away server with a database per test.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "record/concurrent_store.h"
#include "record/provision_station.h"
#include "record/record_store.h"
#include "record/sql_connection.h"
#include "support/postgres_cluster.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testpg::PostgresCluster;

constexpr char kPlan[] = "site";

class RecordStoreTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        if (Postgres()) {
            PostgresCluster& cluster = PostgresCluster::Shared();
            ASSERT_TRUE(cluster.Running()) << cluster.Error();
            database = cluster.CreateDatabase();
            ASSERT_FALSE(database.empty()) << cluster.Error();
            db = cluster.Uri(database);
        } else {
            // In a folder that does not exist yet: the store makes it.
            db = dir.File("data/unitsetter/provision.db");
        }
    }

    bool Postgres() const { return std::string(GetParam()) == "postgresql"; }

    std::unique_ptr<RecordStore> Open()
    {
        std::string error;
        auto store = OpenRecordStore(db, error);
        EXPECT_TRUE(store) << error;
        return store;
    }

    // The plan's rows: 11 and 12 for any unit, 13 for X9 only.
    static StoredPlan Plan(const std::string& firstValue = "11")
    {
        return {kPlan, "serial,unit-id", {{1, "", "," + firstValue}, {2, "", ",12"}, {3, "X9", "X9,13"}}};
    }

    static ProvisionAttempt Attempt(const std::string& serial, const std::string& outcome,
                                    std::optional<int> row = std::nullopt)
    {
        ProvisionAttempt attempt;
        attempt.time = "2026-12-15T18:00:00Z";
        attempt.station = "bench-1";
        attempt.serial = serial;
        attempt.outcome = outcome;
        attempt.plan = row ? kPlan : "";
        attempt.planRow = row;
        return attempt;
    }

    // The row claimed, or 0 when refused (why in refusal).
    static int ClaimRow(RecordStore& store, const std::string& serial, std::chrono::milliseconds lease = 60s)
    {
        ClaimedRow claimed;
        std::string why;
        const ClaimResult result = store.Claim(kPlan, serial, lease, claimed, why);
        EXPECT_NE(result, ClaimResult::Failed) << why;
        lastRefusal = result == ClaimResult::Refused ? why : "";
        return result == ClaimResult::Claimed ? claimed.row : 0;
    }

    static PlanStatus Status(RecordStore& store)
    {
        std::vector<PlanStatus> statuses;
        std::string error;
        EXPECT_TRUE(store.PlanStatuses(kPlan, statuses, error)) << error;
        return statuses.empty() ? PlanStatus{} : statuses.front();
    }

    // The record's database, past the store.
    std::unique_ptr<SqlConnection> RawConnection(std::string& error, RecordAccess access = RecordAccess::Write)
    {
        return Postgres() ? OpenPostgresConnection(db, {}, error) : OpenSqliteConnection(db, error, access);
    }

    // A record as an older version made it: the schema version, the tables
    // of attempts and their values that every version had, then these.
    void MakeOldRecord(int version, const std::vector<std::string>& more)
    {
        std::string error;
        auto connection = RawConnection(error);
        ASSERT_TRUE(connection) << error;
        std::vector<std::string> statements = {
            "CREATE TABLE schema_version (version INTEGER NOT NULL)",
            "INSERT INTO schema_version (version) VALUES (" + std::to_string(version) + ")",
            std::string("CREATE TABLE attempts (") + connection->Dialect().idColumn +
                ", time TEXT NOT NULL, station TEXT NOT NULL, serial TEXT NOT NULL, unit_type INTEGER,"
                " plan TEXT NOT NULL, plan_row INTEGER, block_before TEXT, block_after TEXT,"
                " verification TEXT NOT NULL, outcome TEXT NOT NULL, detail TEXT NOT NULL)",
            "CREATE TABLE attempt_values (attempt INTEGER NOT NULL REFERENCES attempts (id),"
            " position INTEGER NOT NULL, item TEXT NOT NULL, value TEXT NOT NULL,"
            " PRIMARY KEY (attempt, position))"};
        statements.insert(statements.end(), more.begin(), more.end());
        for (const std::string& sql : statements)
            ASSERT_TRUE(connection->Run(sql, {}, nullptr)) << sql << ": " << connection->Error();
    }

    // The schema version the record holds, read past the store.
    std::string SchemaVersion()
    {
        std::string error;
        auto connection = RawConnection(error, RecordAccess::Read);
        std::vector<SqlRow> rows;
        if (!connection || !connection->Run("SELECT MAX(version) FROM schema_version", {}, &rows) || rows.empty())
            return "none";
        return rows[0][0].value_or("null");
    }

    static inline std::string lastRefusal;
    TempDir dir;
    std::string database;
    std::string db;
};

TEST_P(RecordStoreTest, KeepsEveryAttemptWholeAndAnotherConnectionReadsItNewestFirst)
{
    PropertyBlock before{};
    PropertyBlock after{};
    for (std::size_t i = 0; i < after.size(); ++i) after[i] = static_cast<std::uint8_t>(255 - i);
    auto writer = Open();
    auto reader = Open();  // another station, or history beside provision
    ProvisionAttempt ok = Attempt("A1", "ok");
    ok.unitType = 1;
    ok.values = {{"unit-id", "11"}, {"relay", "on,off"}};
    ok.blockBefore = before;
    ok.blockAfter = after;
    ok.verification = "as written";
    std::string error;
    ASSERT_TRUE(writer->AddAttempt(ok, error)) << error;
    ProvisionAttempt refused = Attempt("B2", "refused");
    refused.detail = "2 units connected";
    ASSERT_TRUE(writer->AddAttempt(refused, error)) << error;
    EXPECT_GT(refused.id, ok.id);

    std::vector<ProvisionAttempt> all;
    ASSERT_TRUE(reader->History("", all, error)) << error;
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].serial, "B2");
    EXPECT_FALSE(all[0].unitType);
    EXPECT_FALSE(all[0].blockAfter);
    EXPECT_EQ(all[0].detail, "2 units connected");
    const ProvisionAttempt& a1 = all[1];
    EXPECT_EQ(a1.station, "bench-1");
    EXPECT_EQ(a1.unitType, 1);
    EXPECT_EQ(a1.values, (std::vector<std::pair<std::string, std::string>>{{"unit-id", "11"}, {"relay", "on,off"}}));
    EXPECT_EQ(a1.blockBefore, before);
    EXPECT_EQ(a1.blockAfter, after);
    EXPECT_EQ(a1.verification, "as written");

    std::vector<ProvisionAttempt> b2;
    ASSERT_TRUE(reader->History("B2", b2, error));
    EXPECT_EQ(b2.size(), 1u);
    HistoryFilter newestOnly;
    newestOnly.newest = 1;
    std::vector<ProvisionAttempt> newest;
    ASSERT_TRUE(reader->History(newestOnly, newest, error)) << error;
    ASSERT_EQ(newest.size(), 1u);
    EXPECT_EQ(newest[0].serial, "B2");
    std::optional<ProvisionAttempt> found;
    ASSERT_TRUE(reader->FindAttempt(a1.id, found, error));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->serial, "A1");
    ASSERT_TRUE(reader->FindAttempt(a1.id + 100, found, error));
    EXPECT_FALSE(found);
}

TEST_P(RecordStoreTest, APlanIsEnteredOnceUnderItsNameReplacedOnlyWhenToldAndReadBackWhole)
{
    auto store = Open();
    std::string error;
    ASSERT_TRUE(store->EnterPlan(Plan(), PlanEntry::Refuse, error)) << error;
    EXPECT_FALSE(store->EnterPlan(Plan(), PlanEntry::Refuse, error));
    EXPECT_NE(error.find("a plan named site is in the record already"), std::string::npos) << error;
    // The same plan again, as provision --plan gives it each run.
    EXPECT_TRUE(store->EnterPlan(Plan(), PlanEntry::Reuse, error)) << error;
    EXPECT_FALSE(store->EnterPlan(Plan("99"), PlanEntry::Reuse, error));
    EXPECT_NE(error.find("row 1 of plan site differs"), std::string::npos) << error;

    ASSERT_EQ(ClaimRow(*store, "A1"), 1);
    ProvisionAttempt used = Attempt("A1", "ok", 1);
    ASSERT_TRUE(store->AddAttempt(used, error)) << error;
    ASSERT_TRUE(store->EnterPlan(Plan("99"), PlanEntry::Replace, error)) << error;
    ProvisionPlan plan;
    ASSERT_TRUE(ReadStoredPlan(*store, kPlan, plan, error)) << error;
    ASSERT_EQ(plan.rows.size(), 3u);
    EXPECT_EQ(plan.rows[0].values, (ItemValues{{"unit-id", "99"}}));
    EXPECT_EQ(plan.rows[2].serial, "X9");
    // The replaced plan's rows are all free again; the record stays.
    EXPECT_EQ(Status(*store).free, 3);
    std::vector<ProvisionAttempt> history;
    ASSERT_TRUE(store->History("A1", history, error));
    EXPECT_EQ(history.size(), 1u);

    EXPECT_FALSE(ReadStoredPlan(*store, "other", plan, error));
    EXPECT_NE(error.find("no plan named other"), std::string::npos) << error;
}

TEST_P(RecordStoreTest, AVerifiedRowIsUsedForGoodAFailedOneIsGivenBackAndABoundRowGoesToItsUnitOnly)
{
    auto station1 = Open();
    auto station2 = Open();
    std::string error;
    ASSERT_TRUE(station1->EnterPlan(Plan(), PlanEntry::Refuse, error)) << error;

    EXPECT_EQ(ClaimRow(*station1, "A1"), 1);
    EXPECT_EQ(ClaimRow(*station2, "B2"), 2);
    EXPECT_EQ(ClaimRow(*station2, "C3"), 0);  // row 3 is X9's
    EXPECT_EQ(lastRefusal, "no plan row is left for it");
    const PlanStatus claimed = Status(*station2);
    EXPECT_EQ(claimed.used, 0);
    EXPECT_EQ(claimed.claimed, 2);
    EXPECT_EQ(claimed.free, 1);

    ProvisionAttempt failed = Attempt("A1", "failed", 1);
    ASSERT_TRUE(station1->AddAttempt(failed, error)) << error;
    EXPECT_EQ(ClaimRow(*station2, "C3"), 1);  // given back by the failure
    ProvisionAttempt verified = Attempt("C3", "ok", 1);
    ASSERT_TRUE(station2->AddAttempt(verified, error)) << error;
    // B2 failed, so row 2 is free; row 1 never comes back.
    ProvisionAttempt b2 = Attempt("B2", "failed", 2);
    ASSERT_TRUE(station2->AddAttempt(b2, error)) << error;
    EXPECT_EQ(ClaimRow(*station1, "A1"), 2);
    EXPECT_EQ(ClaimRow(*station1, "D4"), 0);

    EXPECT_EQ(ClaimRow(*station1, "X9"), 3);
    EXPECT_EQ(ClaimRow(*station2, "X9"), 0);  // at another station meanwhile
    EXPECT_NE(lastRefusal.find("its plan row 3 is claimed by another station"), std::string::npos) << lastRefusal;
    ProvisionAttempt x9 = Attempt("X9", "ok", 3);
    ASSERT_TRUE(station1->AddAttempt(x9, error)) << error;
    EXPECT_EQ(ClaimRow(*station2, "X9"), 0);
    EXPECT_EQ(lastRefusal, "its plan row 3 is used up already");

    const PlanStatus status = Status(*station2);
    EXPECT_EQ(status.rows, 3);
    EXPECT_EQ(status.used, 2);
    EXPECT_EQ(status.claimed, 1);
    EXPECT_EQ(status.free, 0);

    // A second unit ending ok with a used row: stored as failed, the row
    // not taken twice.
    ProvisionAttempt again = Attempt("E5", "ok", 1);
    ASSERT_TRUE(station2->AddAttempt(again, error)) << error;
    EXPECT_NE(again.id, 0);
    EXPECT_EQ(again.outcome, "failed");
    EXPECT_EQ(again.detail, "plan row 1 was lost before the attempt was stored (another unit used it up): the row was "
                            "not used up for this unit");
    // The same attempt again, its first store's answer lost on the way: kept once.
    ProvisionAttempt retried = verified;
    retried.id = 0;
    ASSERT_TRUE(station2->AddAttempt(retried, error)) << error;
    EXPECT_EQ(retried.id, verified.id);
    EXPECT_EQ(retried.outcome, "ok");
    std::vector<ProvisionAttempt> c3;
    ASSERT_TRUE(station1->History("C3", c3, error)) << error;
    EXPECT_EQ(c3.size(), 1u);
    EXPECT_EQ(Status(*station2).used, 2);
}

TEST_P(RecordStoreTest, AClaimWhoseLeaseRanOutIsServedAgain)
{
    auto died = Open();
    auto later = Open();
    std::string error;
    ASSERT_TRUE(died->EnterPlan(Plan(), PlanEntry::Refuse, error)) << error;
    // Long enough that a sanitizer build on a busy machine claims B2 within it.
    constexpr auto kLease = 1500ms;
    ASSERT_EQ(ClaimRow(*died, "A1", kLease), 1);
    const auto claimed = std::chrono::steady_clock::now();  // the lease ends before this plus kLease
    died.reset();  // the station is gone without a word
    EXPECT_EQ(ClaimRow(*later, "B2"), 2);
    std::this_thread::sleep_until(claimed + kLease + 100ms);
    EXPECT_EQ(ClaimRow(*later, "C3"), 1);
    EXPECT_EQ(Status(*later).claimed, 2);
}

// A claim renewed outlives its lease; one whose lease ran out goes to
// another station, and its first holder can neither renew it nor use it up.
TEST_P(RecordStoreTest, ARenewedClaimOutlivesItsLeaseAndOneTakenOverIsNotUsedUpByItsFormerHolder)
{
    auto first = Open();
    auto second = Open();
    std::string error;
    ASSERT_TRUE(first->EnterPlan(Plan(), PlanEntry::Refuse, error)) << error;
    // Renewed well within its lease, so that a sanitizer build on a busy
    // machine keeps it, for longer than the lease in all.
    constexpr auto kLease = 1000ms;
    ASSERT_EQ(ClaimRow(*first, "A1", kLease), 1);
    bool held = false;
    auto renewed = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(400ms);
        ASSERT_TRUE(first->Renew(kPlan, 1, kLease, held, error)) << error;
        renewed = std::chrono::steady_clock::now();
        EXPECT_TRUE(held);
    }
    EXPECT_EQ(ClaimRow(*second, "B2", kLease), 2);
    std::this_thread::sleep_until(renewed + kLease + 100ms);
    EXPECT_EQ(ClaimRow(*second, "C3"), 1);
    ASSERT_TRUE(first->Renew(kPlan, 1, kLease, held, error)) << error;
    EXPECT_FALSE(held);

    ProvisionAttempt late = Attempt("A1", "ok", 1);
    ASSERT_TRUE(first->AddAttempt(late, error)) << error;
    EXPECT_EQ(late.outcome, "failed");
    EXPECT_EQ(late.detail.rfind("plan row 1 was lost before the attempt was stored (another station claimed it: ", 0),
              0u)
        << late.detail;
    EXPECT_EQ(Status(*second).used, 0);
    ProvisionAttempt c3 = Attempt("C3", "ok", 1);
    ASSERT_TRUE(second->AddAttempt(c3, error)) << error;
    EXPECT_EQ(c3.outcome, "ok");
    EXPECT_EQ(Status(*second).used, 1);
}

// A claim gives the row as the record holds it then, also once the plan
// was replaced.
TEST_P(RecordStoreTest, AClaimGivesTheRowAsTheRecordHoldsItThen)
{
    auto store = Open();
    std::string error;
    ASSERT_TRUE(store->EnterPlan(Plan(), PlanEntry::Refuse, error)) << error;
    ClaimedRow claimed;
    ASSERT_EQ(store->Claim(kPlan, "A1", 60s, claimed, error), ClaimResult::Claimed) << error;
    EXPECT_EQ(claimed.row, 1);
    EXPECT_EQ(claimed.header, "serial,unit-id");
    EXPECT_EQ(claimed.text, ",11");
    const StoredPlan other{kPlan, "unit-id,channel", {{1, "", "21,40"}, {2, "", "22,40"}}};
    ASSERT_TRUE(Open()->EnterPlan(other, PlanEntry::Replace, error)) << error;
    ASSERT_EQ(store->Claim(kPlan, "B2", 60s, claimed, error), ClaimResult::Claimed) << error;
    EXPECT_EQ(claimed.header, "unit-id,channel");
    EXPECT_EQ(claimed.text, std::to_string(20 + claimed.row) + ",40");
}

TEST_P(RecordStoreTest, StationsClaimingAtOnceNeverGetOneRowTwice)
{
    constexpr int kRows = 40;
    StoredPlan plan{kPlan, "serial,unit-id", {}};
    for (int i = 1; i <= kRows; ++i) plan.rows.push_back({i, "", "," + std::to_string(i)});
    std::string error;
    ASSERT_TRUE(Open()->EnterPlan(plan, PlanEntry::Refuse, error)) << error;

    std::vector<int> rows[2];
    std::string failures[2];
    std::vector<std::thread> stations;
    for (int s = 0; s < 2; ++s) {
        stations.emplace_back([&, s] {
            std::string why;
            auto store = OpenRecordStore(db, why);
            if (!store) {
                failures[s] = why;
                return;
            }
            for (int unit = 0;; ++unit) {
                ClaimedRow claimed;
                const std::string serial = "S" + std::to_string(s) + "-" + std::to_string(unit);
                const ClaimResult result = store->Claim(kPlan, serial, 60s, claimed, why);
                if (result == ClaimResult::Failed) failures[s] = why;
                if (result != ClaimResult::Claimed) return;
                rows[s].push_back(claimed.row);
            }
        });
    }
    for (std::thread& station : stations) station.join();
    EXPECT_EQ(failures[0], "");
    EXPECT_EQ(failures[1], "");
    std::set<int> all(rows[0].begin(), rows[0].end());
    all.insert(rows[1].begin(), rows[1].end());
    EXPECT_EQ(rows[0].size() + rows[1].size(), static_cast<std::size_t>(kRows));
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kRows));
}

TEST_P(RecordStoreTest, AnOlderRecordIsUpgradedAndANewerOneLeftAlone)
{
    std::string error;
    // A record as the first version made it, with one row used.
    ASSERT_NO_FATAL_FAILURE(MakeOldRecord(
        1, {"CREATE TABLE plan_rows (plan TEXT NOT NULL, row_number INTEGER NOT NULL,"
            " entry TEXT NOT NULL, used_by INTEGER REFERENCES attempts (id), PRIMARY KEY (plan, row_number))",
            "INSERT INTO attempts (time, station, serial, plan, plan_row, verification, outcome,"
            " detail) VALUES ('t', 'bench-1', 'A1', 'site', 1, 'as written', 'ok', '')",
            "INSERT INTO plan_rows (plan, row_number, entry, used_by) VALUES"
            " ('site', 1, ',11', 1), ('site', 2, ',12', NULL), ('site', 3, 'X9,13', NULL)"}));
    {
        // Read as it is: rows, no claims, nothing changed.
        RecordOpening opening;
        auto reader = OpenRecordStore(db, error, RecordAccess::Read, &opening);
        ASSERT_TRUE(reader) << error;
        std::vector<PlanStatus> statuses;
        ASSERT_TRUE(reader->PlanStatuses("", statuses, error)) << error;
        ASSERT_EQ(statuses.size(), 1u);
        EXPECT_EQ(statuses[0].name, kPlan);
        EXPECT_EQ(statuses[0].used, 1);
        EXPECT_EQ(statuses[0].free, 2);
        std::vector<ProvisionAttempt> attempts;
        ASSERT_TRUE(reader->History("A1", attempts, error)) << error;
        EXPECT_EQ(attempts.size(), 1u);
        EXPECT_EQ(SchemaVersion(), "1");
    }
    auto store = Open();
    ASSERT_TRUE(store);
    EXPECT_EQ(SchemaVersion(), "4");
    ProvisionPlan plan;
    EXPECT_FALSE(ReadStoredPlan(*store, kPlan, plan, error));
    EXPECT_NE(error.find("give its CSV once with --plan"), std::string::npos) << error;
    // Given again, the plan gets its header and X9 its row.
    ASSERT_TRUE(store->EnterPlan(Plan(), PlanEntry::Reuse, error)) << error;
    ASSERT_TRUE(ReadStoredPlan(*store, kPlan, plan, error)) << error;
    EXPECT_EQ(ClaimRow(*store, "B2"), 2);
    EXPECT_EQ(ClaimRow(*store, "C3"), 0);
    EXPECT_EQ(ClaimRow(*store, "X9"), 3);
    std::vector<ProvisionAttempt> history;
    ASSERT_TRUE(store->History("A1", history, error)) << error;
    EXPECT_EQ(history.size(), 1u);
    store.reset();

    auto connection = RawConnection(error);
    ASSERT_TRUE(connection) << error;
    ASSERT_TRUE(connection->Run("UPDATE schema_version SET version = 99", {}, nullptr)) << connection->Error();
    EXPECT_FALSE(OpenRecordStore(db, error));
    EXPECT_NE(error.find("newer version (99)"), std::string::npos) << error;
}

TEST_P(RecordStoreTest, AVersion2RecordIsReadAsItIsAndUpgradedByTheFirstWriter)
{
    std::string error;
    ASSERT_NO_FATAL_FAILURE(MakeOldRecord(
        2, {"CREATE TABLE plans (name TEXT PRIMARY KEY, header TEXT NOT NULL)",
            "CREATE TABLE plan_rows (plan TEXT NOT NULL, row_number INTEGER NOT NULL,"
            " entry TEXT NOT NULL, used_by INTEGER REFERENCES attempts (id),"
            " serial TEXT NOT NULL DEFAULT '', claimed_by TEXT, claimed_until BIGINT,"
            " PRIMARY KEY (plan, row_number))",
            "INSERT INTO attempts (time, station, serial, plan, verification, outcome, detail)"
            " VALUES ('2026-12-01T08:00:00Z', 'bench-1', 'A1', '', 'as written', 'ok', '')",
            "INSERT INTO attempt_values (attempt, position, item, value) VALUES (1, 0, 'unit-id', '7')"}));
    HistoryFilter byValue;
    byValue.values = {{"unit-id", "7"}};
    HistoryFilter byOperator;
    byOperator.operatorName = "alice";
    std::vector<ProvisionAttempt> found;
    {
        auto reader = OpenRecordStore(db, error, RecordAccess::Read);
        ASSERT_TRUE(reader) << error;
        ASSERT_TRUE(reader->History(byValue, found, error)) << error;
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].operatorName, "");
        ASSERT_TRUE(reader->History(byOperator, found, error)) << error;
        EXPECT_TRUE(found.empty());
    }
    EXPECT_EQ(SchemaVersion(), "2");

    auto writer = Open();
    ASSERT_TRUE(writer);
    EXPECT_EQ(SchemaVersion(), "4");
    ProvisionAttempt made = Attempt("B2", "ok");
    made.operatorName = "alice";
    made.programVersion = "3.7.0";
    made.orderHash = std::string(64, 'a');
    made.port = "1-2.3";
    made.values = {{"unit-id", "7"}};
    ASSERT_TRUE(writer->AddAttempt(made, error)) << error;
    ASSERT_TRUE(writer->History(byValue, found, error)) << error;
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].serial, "B2");
    EXPECT_EQ(found[0].operatorName, "alice");
    EXPECT_EQ(found[0].programVersion, "3.7.0");
    EXPECT_EQ(found[0].orderHash, std::string(64, 'a'));
    EXPECT_EQ(found[0].port, "1-2.3");
    EXPECT_EQ(found[1].serial, "A1");
    EXPECT_EQ(found[1].port, "");
}

// Reading a record makes none; writing one says that it made it.
TEST_P(RecordStoreTest, AReadFindsNoRecordWhereThereIsNoneAndAWriteSaysItMadeOne)
{
    std::string error;
    RecordOpening opening;
    EXPECT_FALSE(OpenRecordStore(db, error, RecordAccess::Read, &opening));
    EXPECT_TRUE(opening.missing) << error;
    EXPECT_EQ(SchemaVersion(), "none");
    if (!Postgres()) {
        EXPECT_FALSE(std::filesystem::exists(dir.File("data")));
    }

    EXPECT_TRUE(OpenRecordStore(db, error, RecordAccess::Write, &opening)) << error;
    EXPECT_TRUE(opening.created);
    EXPECT_FALSE(opening.missing);
    EXPECT_TRUE(OpenRecordStore(db, error, RecordAccess::Write, &opening)) << error;
    EXPECT_FALSE(opening.created);
    EXPECT_TRUE(OpenRecordStore(db, error, RecordAccess::Read, &opening)) << error;
}

// "Which units got this value?", by plan, row, station, operator and time.
TEST_P(RecordStoreTest, HistoryTakesEachFilterAndAllOfThemTogether)
{
    auto store = Open();
    std::string error;
    const auto add = [&](const std::string& serial, const std::string& outcome, const std::string& time,
                         const std::string& station, const std::string& who, const std::string& plan,
                         std::optional<int> row, ItemValues values) {
        ProvisionAttempt attempt = Attempt(serial, outcome);
        attempt.time = time;
        attempt.station = station;
        attempt.operatorName = who;
        attempt.plan = plan;
        attempt.planRow = row;
        attempt.values = values;
        attempt.verification = outcome == "ok" ? "as written" : "";
        ClaimedRow claimed;
        if (row) {
            EXPECT_EQ(store->Claim(plan, serial, 60s, claimed, error), ClaimResult::Claimed) << error;
        }
        EXPECT_EQ(claimed.row, row.value_or(0));
        EXPECT_TRUE(store->AddAttempt(attempt, error)) << error;
        return attempt.id;
    };
    ASSERT_TRUE(store->EnterPlan({"lot", "unit-id", {{1, "", "11"}, {2, "", "12"}}}, PlanEntry::Refuse, error)) << error;
    ASSERT_TRUE(store->EnterPlan({"other", "unit-id", {{1, "", "12"}}}, PlanEntry::Refuse, error)) << error;
    const std::int64_t a1 = add("A1", "ok", "2026-12-14T23:59:59Z", "s1", "alice", "lot", 1,
                                {{"unit-id", "11"}, {"channel", "40"}});
    const std::int64_t b2 = add("B2", "failed", "2026-12-15T08:00:00Z", "s2", "bob", "lot", 2, {{"unit-id", "12"}});
    const std::int64_t a1again = add("A1", "ok", "2026-12-15T18:20:29Z", "s2", "bob", "other", 1, {{"unit-id", "12"}});
    const std::int64_t c3 = add("C3", "refused", "2026-12-16T00:00:00Z", "s1", "alice", "", std::nullopt, {});

    const auto filter = [](auto fill) {
        HistoryFilter f;
        fill(f);
        return f;
    };
    const struct {
        const char* name;
        HistoryFilter filter;
        std::vector<std::int64_t> ids;
    } cases[] = {
        {"none", {}, {c3, a1again, b2, a1}},
        {"serial", filter([](HistoryFilter& f) { f.serial = "A1"; }), {a1again, a1}},
        {"value", filter([](HistoryFilter& f) { f.values = {{"unit-id", "12"}}; }), {a1again, b2}},
        {"two values", filter([](HistoryFilter& f) { f.values = {{"unit-id", "11"}, {"channel", "40"}}; }), {a1}},
        {"values never together", filter([](HistoryFilter& f) { f.values = {{"unit-id", "12"}, {"channel", "40"}}; }), {}},
        {"plan", filter([](HistoryFilter& f) { f.plan = "lot"; }), {b2, a1}},
        {"plan and row", filter([](HistoryFilter& f) { f.plan = "lot"; f.planRow = 2; }), {b2}},
        {"row of any plan", filter([](HistoryFilter& f) { f.planRow = 1; }), {a1again, a1}},
        {"station", filter([](HistoryFilter& f) { f.station = "s2"; }), {a1again, b2}},
        {"operator", filter([](HistoryFilter& f) { f.operatorName = "alice"; }), {c3, a1}},
        {"since a day", filter([](HistoryFilter& f) { f.since = "2026-12-15"; }), {c3, a1again, b2}},
        {"until a day, all of it", filter([](HistoryFilter& f) { f.until = "2026-12-15"; }), {a1again, b2, a1}},
        {"hour to minute", filter([](HistoryFilter& f) { f.since = "2026-12-15T08"; f.until = "2026-12-15T18:20"; }),
         {a1again, b2}},
        {"until a second", filter([](HistoryFilter& f) { f.until = "2026-12-15T18:20:28"; }), {b2, a1}},
        {"verified", filter([](HistoryFilter& f) { f.verifiedOnly = true; }), {a1again, a1}},
        {"together", filter([](HistoryFilter& f) { f.serial = "A1"; f.station = "s2"; f.verifiedOnly = true; }), {a1again}},
        {"a value no attempt wrote", filter([](HistoryFilter& f) { f.values = {{"unit-id", "1"}}; }), {}},
    };
    for (const auto& c : cases) {
        std::vector<ProvisionAttempt> found;
        ASSERT_TRUE(store->History(c.filter, found, error)) << c.name << ": " << error;
        std::vector<std::int64_t> ids;
        for (const ProvisionAttempt& attempt : found) ids.push_back(attempt.id);
        EXPECT_EQ(ids, c.ids) << c.name;
    }
}

// The workers of one station serving eight units at once, the record
// shared on one connection in turn or with one connection per worker: each
// unit claims and stores side by side, no row goes to two units, and the
// row bound to S1 goes to one of the two units that tell S1.
TEST_P(RecordStoreTest, EightWorkersOfOneStationClaimAndStoreSideBySide)
{
    using Share = std::unique_ptr<RecordStore> (*)(std::unique_ptr<RecordStore>);
    for (const Share share : {&ShareOneConnection, &ConnectionPerWorker}) {
        // A record of its own each time.
        if (Postgres()) SetUp();
        else db = dir.File(std::string(share == &ShareOneConnection ? "shared" : "per-worker") + ".db");
        std::string error;
        std::string text = "serial,unit-id\nS1,11\n";
        for (int row = 2; row <= 10; ++row) text += "," + std::to_string(10 + row) + "\n";
        ProvisionPlan plan;
        ASSERT_TRUE(ParsePlan(kPlan, text, plan, error)) << error;
        const std::unique_ptr<RecordStore> store = share(Open());
        ASSERT_TRUE(store->EnterPlan(ToStoredPlan(plan), PlanEntry::Replace, error)) << error;
        ProvisionStation station(WriteOrder{}, PropertyBlock{}, kPlan, {}, *store, 60s);

        const std::vector<std::pair<std::u16string, std::string>> units = {
            {u"S1", "1-1.1"}, {u"S1", "1-1.2"}, {u"", "1-1.3"}, {u"", "1-1.4"},
            {u"S5", "1-1.5"}, {u"S6", "1-1.6"}, {u"S7", "1-1.7"}, {u"S8", "1-1.8"}};
        std::vector<std::optional<int>> rows(units.size());
        std::vector<std::string> refusals(units.size());
        std::vector<std::thread> workers;
        for (std::size_t i = 0; i < units.size(); ++i) {
            workers.emplace_back([&, i] {
                WriteOrder order;
                if (!station.OrderFor(units[i].first, units[i].second, order, rows[i], refusals[i])) return;
                ProvisionRecord record;
                record.serial = units[i].first;
                record.port = units[i].second;
                record.report.result = WriteResult::Written;
                record.report.unitRead = true;
                record.report.verified = true;
                record.report.written = order.values;
                record.finished = std::chrono::system_clock::now();
                ProvisionAttempt attempt;
                std::string why;
                EXPECT_TRUE(station.Record(record, attempt, why)) << why;
                EXPECT_EQ(attempt.outcome, kOutcomeOk) << attempt.detail;
            });
        }
        for (std::thread& worker : workers) worker.join();

        std::set<int> given;
        for (const auto& row : rows) {
            if (!row) continue;
            EXPECT_TRUE(given.insert(*row).second) << "row " << *row << " twice";
        }
        EXPECT_EQ(given.size(), 7u);
        EXPECT_TRUE((rows[0] == 1) != (rows[1] == 1)) << "S1's row to one unit of it";
        const std::string& refused = rows[0] ? refusals[1] : refusals[0];
        EXPECT_EQ(refused.rfind("its plan row 1 ", 0), 0u) << refused;
        const PlanStatus status = Status(*store);
        EXPECT_EQ(status.used, 7);
        EXPECT_EQ(status.claimed, 0);
        std::vector<ProvisionAttempt> attempts;
        ASSERT_TRUE(store->History("", attempts, error)) << error;
        std::set<std::string> ports;
        for (const ProvisionAttempt& attempt : attempts) ports.insert(attempt.port);
        EXPECT_EQ(ports.size(), 7u);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, RecordStoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

// A server that refuses the station, or is not there: no store, a reason
// that names the database, and never the password.
TEST(SharedRecordStore, RefusedCredentialsAndAnAbsentServerAreSaidWithoutThePassword)
{
    PostgresCluster& cluster = PostgresCluster::Shared();
    ASSERT_TRUE(cluster.Running()) << cluster.Error();
    const std::string database = cluster.CreateDatabase();
    std::string error;
    EXPECT_FALSE(OpenRecordStore(cluster.Uri(database, "not-the-s3cret"), error));
    EXPECT_NE(error.find("password authentication failed"), std::string::npos) << error;
    EXPECT_EQ(error.find("not-the-s3cret"), std::string::npos) << error;
    EXPECT_NE(error.find(database), std::string::npos) << error;

    TempDir nobodyListens;
    const std::string absent =
        "postgresql://provision:s3cret@/unitsetter?host=" + nobodyListens.Path() + "&connect_timeout=2";
    EXPECT_FALSE(OpenRecordStore(absent, error));
    EXPECT_NE(error.find(nobodyListens.Path()), std::string::npos) << error;
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
}

// The password runs from the userinfo's first ':' to the '@' before the
// host, whatever it holds; a parameter's '@' is no end of the userinfo.
TEST(SharedRecordStore, AUriIsShownWithoutItsPassword)
{
    const struct {
        const char* uri;
        const char* shown;
        std::vector<std::string> secrets;
    } cases[] = {
        {"postgresql://provision:s3cret@dbhost:5432/unitsetter", "postgresql://provision@dbhost:5432/unitsetter",
         {"s3cret"}},
        {"postgres://provision@dbhost/unitsetter?password=s3cret&sslmode=require",
         "postgres://provision@dbhost/unitsetter?sslmode=require", {"s3cret"}},
        {"postgresql:///unitsetter?host=/run/pg&password=s3cret", "postgresql:///unitsetter?host=/run/pg", {"s3cret"}},
        {"postgresql:///u?password=s3cret", "postgresql:///u", {"s3cret"}},
        {"postgresql://dbhost/unitsetter", "postgresql://dbhost/unitsetter", {}},
        {"postgresql://u:p@ss@dbhost/db", "postgresql://u@dbhost/db", {"p@ss"}},
        {"postgresql://u:pa/ss@dbhost/db", "postgresql://u@dbhost/db", {"pa/ss"}},
        {"postgresql://u:pa?ss@dbhost/db?sslmode=require", "postgresql://u@dbhost/db?sslmode=require", {"pa?ss"}},
        {"postgresql://u:a:b@dbhost/db", "postgresql://u@dbhost/db", {"a:b"}},
        {"postgresql://u:p%40ss@dbhost/db", "postgresql://u@dbhost/db", {"p%40ss", "p@ss"}},
        {"postgresql://u:pw@dbhost/db?application_name=me@bench", "postgresql://u@dbhost/db?application_name=me@bench",
         {"pw"}},
        {"postgresql://dbhost:5432/db?application_name=me@bench", "postgresql://dbhost:5432/db?application_name=me@bench",
         {}},
        {"postgressql://u:s3cret@dbhost/db", "postgressql://u@dbhost/db", {"s3cret"}},
        {"/var/lib/unitsetter/provision.db", "/var/lib/unitsetter/provision.db", {}},
        {"/var/lib/a:b@c/provision.db", "/var/lib/a:b@c/provision.db", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RedactedDbName(c.uri), c.shown) << c.uri;
        EXPECT_EQ(UriSecrets(c.uri), c.secrets) << c.uri;
    }
    EXPECT_EQ(WithoutSecrets("user u, password p@ss, again p@ss", {"p@ss"}), "user u, password ***, again ***");
}

TEST(SharedRecordStore, OnlyAPostgresUriOrAFileNamesARecord)
{
    const std::pair<const char*, bool> cases[] = {
        {"record.db", true},
        {"/tmp/a:b/record.db", true},
        {"postgresql://provision@dbhost/units", true},
        {"postgres://provision:p%40ss@dbhost/units", true},
        {"postgresql://provision:pa?ss@dbhost/units", true},
        {"postgressql://provision@dbhost/units", false},
        {"mysql://dbhost/units", false},
        {"file://record.db", false},
        {"postgresql://provision:p@ss@dbhost/units", false},   // libpq would ask host ss@dbhost
        {"postgresql://provision:pa/ss@dbhost/units", false},  // and here host provision, port pa
    };
    for (const auto& [db, named] : cases) {
        std::string why;
        EXPECT_EQ(CheckRecordName(db, why), named) << db;
        EXPECT_EQ(why.find("ss@"), std::string::npos) << why;
        EXPECT_EQ(why.find("pa/"), std::string::npos) << why;
        std::string error;
        if (!named) {
            EXPECT_FALSE(OpenRecordStore(db, error));
        }
    }
}

TEST(BlockHex, RoundTripsAndRefusesWhatIsNoBlock)
{
    PropertyBlock block{};
    block[0] = 0xAB;
    block[255] = 0x01;
    const std::string hex = BlockHex(block);
    EXPECT_EQ(hex.substr(0, 4), "AB00");
    EXPECT_EQ(BlockFromHex(hex), block);
    EXPECT_FALSE(BlockFromHex(hex.substr(2)));
    EXPECT_FALSE(BlockFromHex("zz" + hex.substr(2)));
}

}  // namespace
