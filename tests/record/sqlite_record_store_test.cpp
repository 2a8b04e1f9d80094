// The record in an SQLite file: attempts stored whole and read back newest
// first, plan rows used up once, a changed plan and a newer record refused.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "record/record_store.h"
#include "support/temp_dir.h"

namespace {

// Exercises the SQLite record store against a real database file, and the hex text form of a
// property block. The fixture gives a test its own path in a temporary folder; Open() builds a
// store on that path, so a second call in one test reads what the first store left on disk.
// Attempt() fixes the time and station, which leaves serial, outcome and plan row to tell attempts
// apart. Refusals are checked by the returned flag and by a fragment of the error text.
class RecordStoreTest : public ::testing::Test {
protected:
    // An ASSERT_ macro needs a void function, so a failed open is reported with its error text and
    // the empty pointer goes back to the caller.
    std::unique_ptr<RecordStore> Open()
    {
        std::string error;
        auto store = OpenSqliteRecordStore(path, error);
        EXPECT_TRUE(store) << error;
        return store;
    }
    static ProvisionAttempt Attempt(const std::string& serial, const std::string& outcome,
                                    std::optional<int> row = std::nullopt)
    {
        ProvisionAttempt attempt;
        attempt.time = "2026-12-15T18:00:00Z";
        attempt.station = "bench-1";
        attempt.serial = serial;
        attempt.outcome = outcome;
        // Plan name and row go together: without a row the attempt names no plan.
        attempt.plan = row ? "site.csv" : "";
        attempt.planRow = row;
        return attempt;
    }

    // Declared before path, whose initializer calls dir.File(); members are initialized in the
    // order of declaration.
    TempDir dir;
    // In a folder that does not exist yet: the store makes it.
    const std::string path = dir.File("data/unitsetter/provision.db");
};

TEST_F(RecordStoreTest, KeepsEveryAttemptWholeNewestFirst)
{
    PropertyBlock before{};
    PropertyBlock after{};
    // Byte 0 is 255, byte 1 is 254 and so on, so a shifted or cut block, or one swapped with the
    // zeroed before, compares unequal.
    for (std::size_t i = 0; i < after.size(); ++i) after[i] = static_cast<std::uint8_t>(255 - i);
    {
        // This store is destroyed at the end of the block, so the reads further down come from the
        // file and not from its memory.
        auto store = Open();
        ProvisionAttempt ok = Attempt("A1", "ok");
        ok.unitType = 1;
        // The comma inside "on,off" must not split the value in two when it is stored.
        ok.values = {{"unit-id", "11"}, {"relay", "on,off"}};
        ok.blockBefore = before;
        ok.blockAfter = after;
        ok.verification = "as written";
        std::string error;
        ASSERT_TRUE(store->AddAttempt(ok, error)) << error;
        ProvisionAttempt refused = Attempt("B2", "refused");
        refused.detail = "2 units connected";
        ASSERT_TRUE(store->AddAttempt(refused, error)) << error;
        // AddAttempt writes the new id into the attempt. Both attempts carry the same time, so the
        // time cannot decide which is newer.
        EXPECT_GT(refused.id, ok.id);
    }
    auto store = Open();  // as a later run finds it
    std::vector<ProvisionAttempt> all;
    std::string error;
    // An empty serial asks for the attempts of all units.
    ASSERT_TRUE(store->History("", all, error)) << error;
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
    ASSERT_TRUE(store->History("B2", b2, error));
    EXPECT_EQ(b2.size(), 1u);
    std::optional<ProvisionAttempt> found;
    ASSERT_TRUE(store->FindAttempt(a1.id, found, error));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->serial, "A1");
    // An unknown id is no error: the call succeeds and empties found, which still held A1.
    ASSERT_TRUE(store->FindAttempt(a1.id + 100, found, error));
    EXPECT_FALSE(found);
}

TEST_F(RecordStoreTest, APlanRowIsUsedUpOnceByAnAttemptThatEndedOk)
{
    auto store = Open();
    const std::vector<PlanRowState> rows = {{1, "11,", false}, {2, "12,A1", false}};
    std::vector<PlanRowState> state;
    std::string error;
    ASSERT_TRUE(store->LoadPlan("site.csv", rows, state, error)) << error;
    ASSERT_EQ(state.size(), 2u);
    EXPECT_FALSE(state[0].used);

    // The failed attempt must leave row 2 free, or the ok attempt after it would be refused.
    ProvisionAttempt failed = Attempt("A1", "failed", 2);
    ASSERT_TRUE(store->AddAttempt(failed, error)) << error;
    ProvisionAttempt ok = Attempt("A1", "ok", 2);
    ASSERT_TRUE(store->AddAttempt(ok, error)) << error;
    // The rows passed in still say unused; the used flag in state comes from the record.
    ASSERT_TRUE(store->LoadPlan("site.csv", rows, state, error)) << error;
    EXPECT_FALSE(state[0].used);
    EXPECT_TRUE(state[1].used);

    // Another unit that ended ok with the same row: stored, the row not
    // taken twice.
    ProvisionAttempt again = Attempt("B2", "ok", 2);
    EXPECT_FALSE(store->AddAttempt(again, error));
    // The id shows that the attempt was stored although the call returned false.
    EXPECT_NE(again.id, 0);
    EXPECT_NE(error.find("used up already"), std::string::npos) << error;

    // A row that changed after units took rows of the plan.
    const std::vector<PlanRowState> changed = {{1, "99,", false}, {2, "12,A1", false}};
    // Row 1 was not used itself; a change to it is refused because row 2 of the same plan was.
    EXPECT_FALSE(store->LoadPlan("site.csv", changed, state, error));
    EXPECT_NE(error.find("row 1 of plan site.csv differs"), std::string::npos) << error;
}

TEST_F(RecordStoreTest, ARecordOfANewerVersionIsLeftAlone)
{
    // The returned store is dropped at once: it creates the file and its schema_version table,
    // then lets go before the direct connection opens.
    Open();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE schema_version SET version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    std::string error;
    EXPECT_FALSE(OpenSqliteRecordStore(path, error));
    EXPECT_NE(error.find("newer version (99)"), std::string::npos) << error;
}

TEST(BlockHex, RoundTripsAndRefusesWhatIsNoBlock)
{
    PropertyBlock block{};
    block[0] = 0xAB;
    block[255] = 0x01;
    const std::string hex = BlockHex(block);
    // Two upper-case digits a byte, first byte first: 0xAB, then the zero of block[1].
    EXPECT_EQ(hex.substr(0, 4), "AB00");
    EXPECT_EQ(BlockFromHex(hex), block);
    // One byte short, then the right length with digits that are not hex.
    EXPECT_FALSE(BlockFromHex(hex.substr(2)));
    EXPECT_FALSE(BlockFromHex("zz" + hex.substr(2)));
}

}  // namespace
