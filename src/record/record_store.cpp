// The record and the plans' state, written once for both engines: an SQLite
// file on the station or a PostgreSQL server shared by several. The SQL
// keeps to what both take (blocks as hex text, no engine's own types); the
// few pieces that differ come from the connection's dialect.

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unordered_map>

#include "record/record_store.h"
#include "record/sql_connection.h"

namespace {

// 2: plans by name with their header, rows bound to a serial, claims.
// 3: each attempt's operator, program version and order file hash.
// 4: the port each unit was plugged into.
constexpr int kSchemaVersion = 4;

// "plan row 3 was lost before its attempt was stored (WHY): ...".
constexpr char kRowLostText[] = " was lost before the attempt was stored (";
constexpr char kRowNotUsedText[] = "): the row was not used up for this unit";
constexpr char kUsedByAnotherText[] = "another unit used it up";
constexpr char kClaimedByAnotherText[] = "another station claimed it: ";
constexpr char kClaimGoneText[] = "the plan was replaced, or another station claimed the row and gave it back";

std::vector<std::string> SchemaStatements(const SqlDialect& dialect)
{
    return {
        "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)",
        std::string("CREATE TABLE IF NOT EXISTS attempts (") + dialect.idColumn +
            ", time TEXT NOT NULL, station TEXT NOT NULL, serial TEXT NOT NULL, unit_type INTEGER,"
            " plan TEXT NOT NULL, plan_row INTEGER,"
            " block_before TEXT, block_after TEXT,"
            " verification TEXT NOT NULL, outcome TEXT NOT NULL, detail TEXT NOT NULL,"
            " operator_name TEXT NOT NULL DEFAULT '', program_version TEXT NOT NULL DEFAULT '',"
            " order_sha256 TEXT NOT NULL DEFAULT '', port TEXT NOT NULL DEFAULT '')",
        "CREATE INDEX IF NOT EXISTS attempts_by_serial ON attempts (serial, id)",
        "CREATE TABLE IF NOT EXISTS attempt_values ("
        " attempt INTEGER NOT NULL REFERENCES attempts (id), position INTEGER NOT NULL,"
        " item TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (attempt, position))",
        "CREATE TABLE IF NOT EXISTS plans (name TEXT PRIMARY KEY, header TEXT NOT NULL)",
        // claimed_until: the engine's time in milliseconds when the lease ends.
        "CREATE TABLE IF NOT EXISTS plan_rows ("
        " plan TEXT NOT NULL, row_number INTEGER NOT NULL, entry TEXT NOT NULL,"
        " used_by INTEGER REFERENCES attempts (id), serial TEXT NOT NULL DEFAULT '',"
        " claimed_by TEXT, claimed_until BIGINT, PRIMARY KEY (plan, row_number))",
    };
}

// A version 1 record knew rows, not plans; their headers and serials are
// taken from the CSV when it is given again.
constexpr const char* kUpgradeFrom1[] = {
    "ALTER TABLE plan_rows ADD COLUMN serial TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE plan_rows ADD COLUMN claimed_by TEXT",
    "ALTER TABLE plan_rows ADD COLUMN claimed_until BIGINT",
    "INSERT INTO plans (name, header) SELECT DISTINCT plan, '' FROM plan_rows",
};

// Attempts of version 2 and before name no operator, version or order.
constexpr const char* kUpgradeFrom2[] = {
    "ALTER TABLE attempts ADD COLUMN operator_name TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE attempts ADD COLUMN program_version TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE attempts ADD COLUMN order_sha256 TEXT NOT NULL DEFAULT ''",
};

// Attempts of version 3 and before say no port: a station served one unit
// at a time.
constexpr const char* kUpgradeFrom3[] = {
    "ALTER TABLE attempts ADD COLUMN port TEXT NOT NULL DEFAULT ''",
};

// "Which units got this value?" looks attempts up by what they wrote.
constexpr char kValueIndex[] = "CREATE INDEX IF NOT EXISTS attempt_values_by_item ON attempt_values (item, value)";

// Null and text that is no number both give 0. Where null has a meaning of its own, test the cell
// first or use OptionalInt.
std::int64_t Int(const std::optional<std::string>& text)
{
    std::int64_t value = 0;
    if (text) std::from_chars(text->data(), text->data() + text->size(), value);
    return value;
}

std::optional<int> OptionalInt(const std::optional<std::string>& text)
{
    return text ? std::optional<int>(static_cast<int>(Int(text))) : std::nullopt;
}

// An empty optional becomes a default SqlValue rather than 0, so that a missing unit type or plan
// row is not taken for a real one.
SqlValue Value(const std::optional<int>& value)
{
    return value ? SqlValue(std::int64_t{*value}) : SqlValue();
}

SqlValue HexValue(const std::optional<PropertyBlock>& block)
{
    return block ? SqlValue(BlockHex(*block)) : SqlValue();
}

// Tells this store's claims from every other's, also of a second process
// or connection on the same machine.
std::string ClaimOwner()
{
    static std::atomic<int> opened{0};
    return StationName() + " pid " + std::to_string(::getpid()) + " #" + std::to_string(++opened);
}

// Where a store's connection came from, to open another one like it.
struct StoreOrigin {
    std::string db;
    RecordAccess access = RecordAccess::Write;
    DatabaseStop stop;
};

std::unique_ptr<RecordStore> OpenSqlStore(const StoreOrigin& origin, std::string& error, RecordOpening* opening,
                                          const std::string& owner);

class SqlRecordStore : public RecordStore {
public:
    SqlRecordStore(std::unique_ptr<SqlConnection> db, std::string name, StoreOrigin origin, std::string owner)
        : m_db(std::move(db)),
          m_sql(m_db->Dialect()),
          m_name(std::move(name)),
          m_origin(std::move(origin)),
          m_owner(owner.empty() ? ClaimOwner() : std::move(owner))
    {
    }

    std::string Name() const override { return m_name; }

    std::unique_ptr<RecordStore> OpenAnother(std::string& error) override
    {
        return OpenSqlStore(m_origin, error, nullptr, m_owner);
    }

    // Finds the schema's version; for Write creates or upgrades it, taking
    // the schema lock only then, so that a role with row rights can write
    // to a record made before. missing: a Read found no schema.
    bool Prepare(RecordAccess access, bool& missing, bool& created, std::string& error)
    {
        missing = created = false;
        int found = 0;
        if (!ReadTransaction(error, [&] { return ReadVersion(found); })) return false;
        if (found > kSchemaVersion) return NewerVersion(found, error);
        if (found == kSchemaVersion || (access == RecordAccess::Read && found > 0)) {
            m_version = found;
            return true;
        }
        if (access == RecordAccess::Read) {
            missing = true;
            error = "the record holds no tables yet ('unitsetter-cli provision' or 'plan load' makes them)";
            return false;
        }
        const int before = found;
        const bool made = Transaction(error, [&] {
            // Another station may have done it while this one looked.
            if ((*m_sql.schemaLock && !Run(m_sql.schemaLock)) || !ReadVersion(found)) return false;
            if (found > kSchemaVersion) return NewerVersion(found, error);
            if (found == kSchemaVersion) return true;
            for (const std::string& sql : SchemaStatements(m_sql))
                if (!Run(sql)) return false;
            if (found == 1)
                for (const char* sql : kUpgradeFrom1)
                    if (!Run(sql)) return false;
            if (found >= 1 && found <= 2)
                for (const char* sql : kUpgradeFrom2)
                    if (!Run(sql)) return false;
            if (found >= 1 && found <= 3)
                for (const char* sql : kUpgradeFrom3)
                    if (!Run(sql)) return false;
            created = found == 0;
            m_version = kSchemaVersion;
            return Run(kValueIndex) &&
                   (found == 0 ? Run("INSERT INTO schema_version (version) VALUES ($1)", {std::int64_t{kSchemaVersion}})
                               : Run("UPDATE schema_version SET version = $1", {std::int64_t{kSchemaVersion}}));
        });
        // A station's role may write rows but not change tables.
        if (!made && before > 0)
            error = "the record of version " + std::to_string(before) + " could not be upgraded to version " +
                    std::to_string(kSchemaVersion) + " (the first writer after an update needs the right to change "
                    "its tables): " + error;
        return made;
    }

    bool EnterPlan(const StoredPlan& plan, PlanEntry entry, std::string& error) override
    {
        return Transaction(error, [&] {
            // Two stations entering one new plan at once: the second waits
            // and finds it.
            if (*m_sql.schemaLock && !Run(m_sql.schemaLock)) return false;
            std::vector<SqlRow> found;
            if (!Run(std::string("SELECT header FROM plans WHERE name = $1") + m_sql.lockRow, {plan.name}, &found))
                return false;
            if (found.empty())
                return Run("INSERT INTO plans (name, header) VALUES ($1, $2)", {plan.name, plan.header}) &&
                       InsertRows(plan, 0);
            if (entry == PlanEntry::Refuse) {
                error = "a plan named " + plan.name + " is in the record already";
                return false;
            }
            if (entry == PlanEntry::Replace) return ReplaceRows(plan);
            const std::string header = found[0][0].value_or("");
            const bool fromVersion1 = header.empty();
            if (!fromVersion1 && header != plan.header) {
                error = "plan " + plan.name + " has other columns than the one the record holds";
                return false;
            }
            std::vector<SqlRow> held;
            if (!Run("SELECT row_number, entry FROM plan_rows WHERE plan = $1 ORDER BY row_number", {plan.name}, &held))
                return false;
            std::unordered_map<int, const StoredPlanRow*> byNumber;
            for (const StoredPlanRow& row : plan.rows) byNumber.emplace(row.row, &row);
            for (const SqlRow& row : held) {
                const int number = static_cast<int>(Int(row[0]));
                const auto found = byNumber.find(number);
                const StoredPlanRow* given = found == byNumber.end() ? nullptr : found->second;
                if (!given || given->text != row[1].value_or("")) {
                    error = "row " + std::to_string(number) + " of plan " + plan.name +
                            " differs from the one the record holds for it";
                    return false;
                }
                if (fromVersion1 && !Run("UPDATE plan_rows SET serial = $1 WHERE plan = $2 AND row_number = $3",
                                         {given->serial, plan.name, std::int64_t{number}}))
                    return false;
            }
            if (fromVersion1 && !Run("UPDATE plans SET header = $1 WHERE name = $2", {plan.header, plan.name}))
                return false;
            return InsertRows(plan, held.size());
        });
    }

    bool FindPlan(const std::string& name, std::optional<StoredPlan>& plan, std::string& error) override
    {
        plan.reset();
        return ReadTransaction(error, [&] {
            std::vector<SqlRow> rows;
            if (!Run("SELECT header FROM plans WHERE name = $1", {name}, &rows)) return false;
            if (rows.empty()) return true;
            StoredPlan found{name, rows[0][0].value_or(""), {}};
            if (!Run("SELECT row_number, serial, entry FROM plan_rows WHERE plan = $1 ORDER BY row_number", {name},
                     &rows))
                return false;
            for (const SqlRow& row : rows)
                found.rows.push_back({static_cast<int>(Int(row[0])), row[1].value_or(""), row[2].value_or("")});
            plan = std::move(found);
            return true;
        });
    }

    bool PlanStatuses(const std::string& name, std::vector<PlanStatus>& statuses, std::string& error) override
    {
        statuses.clear();
        // A version 1 record, read as it is, knew rows but neither plans nor claims.
        const bool plans = m_version >= 2;
        const std::string sql =
            std::string("SELECT p.name, COUNT(r.row_number),"
                        " COALESCE(SUM(CASE WHEN r.used_by IS NOT NULL THEN 1 ELSE 0 END), 0),"
                        " COALESCE(SUM(CASE WHEN r.used_by IS NULL AND ") +
            (plans ? "r.claimed_until" : "NULL") + " > " + m_sql.nowMillis +
            " THEN 1 ELSE 0 END), 0) FROM " + (plans ? "plans" : "(SELECT DISTINCT plan AS name FROM plan_rows)") +
            " p LEFT JOIN plan_rows r ON r.plan = p.name" + (name.empty() ? "" : " WHERE p.name = $1") +
            " GROUP BY p.name ORDER BY p.name";
        std::vector<SqlRow> rows;
        if (!ReadTransaction(error, [&] { return Run(sql, name.empty() ? std::vector<SqlValue>{} : std::vector<SqlValue>{name}, &rows); }))
            return false;
        for (const SqlRow& row : rows) {
            PlanStatus status{row[0].value_or(""), Int(row[1]), Int(row[2]), Int(row[3]), 0};
            status.free = status.rows - status.used - status.claimed;
            statuses.push_back(status);
        }
        return true;
    }

    ClaimResult Claim(const std::string& plan, const std::string& serial, std::chrono::milliseconds lease,
                      ClaimedRow& claimed, std::string& why) override
    {
        ClaimResult result = ClaimResult::Failed;
        std::string error;
        const bool done = Transaction(error, [&] {
            std::vector<SqlRow> rows;
            // Shared, so that the plan cannot be replaced between this and
            // the row read below.
            if (!Run(std::string("SELECT header FROM plans WHERE name = $1") + m_sql.shareRow, {plan}, &rows))
                return false;
            if (rows.empty()) return Refuse(result, why, "the record holds no plan named " + plan + " any more");
            claimed.header = rows[0][0].value_or("");
            if (!serial.empty()) {
                if (!Run(std::string("SELECT row_number, used_by, claimed_by, CASE WHEN claimed_until > ") +
                             m_sql.nowMillis +
                             " THEN 1 ELSE 0 END, entry FROM plan_rows WHERE plan = $1 AND serial = $2" + m_sql.lockRow,
                         {plan, serial}, &rows))
                    return false;
                if (!rows.empty()) {
                    claimed.row = static_cast<int>(Int(rows[0][0]));
                    claimed.text = rows[0][4].value_or("");
                    const std::string rowText = "its plan row " + std::to_string(claimed.row);
                    if (rows[0][1]) return Refuse(result, why, rowText + " is used up already");
                    if (rows[0][2] && *rows[0][2] != m_owner && Int(rows[0][3]) == 1)
                        return Refuse(result, why, rowText + " is claimed by another station (" + *rows[0][2] + ")");
                    return TakeClaim(plan, claimed.row, lease, result);
                }
            }
            if (!Run(std::string("SELECT row_number, entry FROM plan_rows WHERE plan = $1 AND serial = '' AND"
                                 " used_by IS NULL AND (claimed_until IS NULL OR claimed_until <= ") +
                         m_sql.nowMillis + ") ORDER BY row_number LIMIT 1" + m_sql.lockFreeRow,
                     {plan}, &rows))
                return false;
            if (rows.empty()) return Refuse(result, why, kNoPlanRowLeftText);
            claimed.row = static_cast<int>(Int(rows[0][0]));
            claimed.text = rows[0][1].value_or("");
            return TakeClaim(plan, claimed.row, lease, result);
        });
        if (!done) {
            why = error;
            return ClaimResult::Failed;
        }
        return result;
    }

    bool Renew(const std::string& plan, int row, std::chrono::milliseconds lease, bool& held,
               std::string& error) override
    {
        std::vector<SqlRow> rows;
        if (!Transaction(error, [&] {
                return Run(std::string("UPDATE plan_rows SET claimed_until = ") + m_sql.nowMillis +
                               " + $1 WHERE plan = $2 AND row_number = $3 AND claimed_by = $4 AND used_by IS NULL"
                               " RETURNING row_number",
                           {static_cast<std::int64_t>(lease.count()), plan, std::int64_t{row}, m_owner}, &rows);
            }))
            return false;
        held = !rows.empty();
        return true;
    }

    // True also when there was nothing to release, for instance because another store has taken
    // the row over since.
    bool Release(const std::string& plan, int row, std::string& error) override
    {
        return Transaction(error, [&] { return ReleaseClaim(plan, row); });
    }

    bool AddAttempt(ProvisionAttempt& attempt, std::string& error) override
    {
        // Taken over only once stored: a kept attempt is tried again as it was.
        std::string outcome;
        std::string detail;
        std::int64_t id = 0;
        const bool stored = Transaction(error, [&] {
            outcome = attempt.outcome;
            detail = attempt.detail;
            std::vector<SqlRow> rows;
            const bool usesRow = attempt.planRow && outcome == "ok";
            if (usesRow) {
                if (!Run(std::string("SELECT used_by, claimed_by FROM plan_rows WHERE plan = $1 AND row_number = $2") +
                             m_sql.lockRow,
                         {attempt.plan, std::int64_t{*attempt.planRow}}, &rows))
                    return false;
                // Stored before, and the answer to its commit lost on the way.
                if (!rows.empty() && rows[0][0]) {
                    std::vector<SqlRow> user;
                    if (!Run("SELECT station, serial, time FROM attempts WHERE id = $1", {Int(rows[0][0])}, &user))
                        return false;
                    if (!user.empty() && user[0][0] == attempt.station && user[0][1] == attempt.serial &&
                        user[0][2] == attempt.time) {
                        id = Int(rows[0][0]);
                        return true;
                    }
                }
                if (const std::string lost = LostClaim(rows); !lost.empty()) {
                    outcome = "failed";
                    detail = "plan row " + std::to_string(*attempt.planRow) + kRowLostText + lost + kRowNotUsedText;
                }
            }
            if (!Run("INSERT INTO attempts (time, station, serial, unit_type, plan, plan_row, block_before,"
                     " block_after, verification, outcome, detail, operator_name, program_version, order_sha256, port)"
                     " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15) RETURNING id",
                     {attempt.time, attempt.station, attempt.serial, Value(attempt.unitType), attempt.plan,
                      Value(attempt.planRow), HexValue(attempt.blockBefore), HexValue(attempt.blockAfter),
                      attempt.verification, outcome, detail, attempt.operatorName, attempt.programVersion,
                      attempt.orderHash, attempt.port},
                     &rows) ||
                rows.empty())
                return false;
            id = Int(rows[0][0]);
            for (std::size_t i = 0; i < attempt.values.size(); ++i) {
                if (!Run("INSERT INTO attempt_values (attempt, position, item, value) VALUES ($1, $2, $3, $4)",
                         {id, static_cast<std::int64_t>(i), attempt.values[i].first, attempt.values[i].second}))
                    return false;
            }
            if (!attempt.planRow) return true;
            if (outcome != "ok") return ReleaseClaim(attempt.plan, *attempt.planRow);
            return Run("UPDATE plan_rows SET used_by = $1, claimed_by = NULL, claimed_until = NULL"
                       " WHERE plan = $2 AND row_number = $3",
                       {id, attempt.plan, std::int64_t{*attempt.planRow}});
        });
        if (!stored) return false;
        attempt.id = id;
        attempt.outcome = outcome;
        attempt.detail = detail;
        return true;
    }

    using RecordStore::History;
    bool History(const HistoryFilter& filter, std::vector<ProvisionAttempt>& attempts, std::string& error) override
    {
        std::vector<SqlValue> params;
        std::string where;
        // Each ? in condition takes the next of values.
        const auto require = [&](std::string condition, const std::vector<SqlValue>& values) {
            std::size_t next = 0;
            for (std::size_t at = condition.find('?'); at != std::string::npos; at = condition.find('?', at)) {
                params.push_back(values.at(next++));
                condition.replace(at, 1, "$" + std::to_string(params.size()));
            }
            where += (where.empty() ? " WHERE " : " AND ") + condition;
        };
        if (!filter.serial.empty()) require("serial = ?", {filter.serial});
        if (!filter.plan.empty()) require("plan = ?", {filter.plan});
        if (filter.planRow) require("plan_row = ?", {std::int64_t{*filter.planRow}});
        if (!filter.station.empty()) require("station = ?", {filter.station});
        if (!filter.operatorName.empty() && m_version >= 3) require("operator_name = ?", {filter.operatorName});
        // No attempt of an older record names its operator.
        if (!filter.operatorName.empty() && m_version < 3) require("1 = 0", {});
        if (!filter.since.empty()) require("time >= ?", {filter.since});
        // Up to and including all that until names: its start compared.
        if (!filter.until.empty())
            require("substr(time, 1, " + std::to_string(filter.until.size()) + ") <= ?", {filter.until});
        if (filter.verifiedOnly)
            require("outcome = ? AND verification = ?", {std::string(kOutcomeOk), std::string(kVerifiedText)});
        for (const auto& [item, value] : filter.values)
            require("EXISTS (SELECT 1 FROM attempt_values v WHERE v.attempt = attempts.id AND v.item = ? AND"
                    " v.value = ?)",
                    {item, value});
        const std::string newest = filter.newest ? " LIMIT " + std::to_string(filter.newest) : "";
        return ReadAttempts(SelectAttempts() + where + " ORDER BY id DESC" + newest, params, attempts, error);
    }

    bool FindAttempt(std::int64_t id, std::optional<ProvisionAttempt>& attempt, std::string& error) override
    {
        std::vector<ProvisionAttempt> found;
        if (!ReadAttempts(SelectAttempts() + " WHERE id = $1", {id}, found, error)) return false;
        attempt = found.empty() ? std::nullopt : std::optional<ProvisionAttempt>(found.front());
        return true;
    }

    bool Reachable(std::string& error) override
    {
        if (m_db->Ready()) return true;
        error = m_db->Error();
        return false;
    }

private:
    // An attempt's columns in the order ReadAttempts takes them; a record of
    // an older version is read as it is, without the columns it lacks.
    std::string SelectAttempts() const
    {
        return std::string("SELECT id, time, station, serial, unit_type, plan, plan_row, block_before, block_after,"
                           " verification, outcome, detail, ") +
               (m_version >= 3 ? "operator_name, program_version, order_sha256, " : "'', '', '', ") +
               (m_version >= 4 ? "port" : "''") + " FROM attempts";
    }

    bool Run(const std::string& sql, const std::vector<SqlValue>& params = {}, std::vector<SqlRow>* rows = nullptr)
    {
        return m_db->Run(sql, params, rows);
    }

    // 0 when the record holds no schema yet; asks the catalogue first, since
    // a query of a missing table would end the transaction on PostgreSQL.
    bool ReadVersion(int& version)
    {
        std::vector<SqlRow> rows;
        if (!Run(m_sql.tableExists, {std::string("schema_version")}, &rows)) return false;
        version = 0;
        if (rows.empty() || Int(rows[0][0]) == 0) return true;
        if (!Run("SELECT MAX(version) FROM schema_version", {}, &rows)) return false;
        version = rows.empty() || !rows[0][0] ? 0 : static_cast<int>(Int(rows[0][0]));
        return true;
    }

    static bool NewerVersion(int found, std::string& error)
    {
        error = "the record is of a newer version (" + std::to_string(found) + ") than this program knows";
        return false;
    }

    // usedBy: for a row of the new plan, the attempt of the unit that holds
    // its values already.
    bool InsertRows(const StoredPlan& plan, std::size_t from, const std::vector<SqlValue>& usedBy = {})
    {
        for (std::size_t i = from; i < plan.rows.size(); ++i) {
            const StoredPlanRow& row = plan.rows[i];
            if (!Run("INSERT INTO plan_rows (plan, row_number, entry, serial, used_by) VALUES ($1, $2, $3, $4, $5)",
                     {plan.name, std::int64_t{row.row}, row.text, row.serial, i < usedBy.size() ? usedBy[i] : SqlValue()}))
                return false;
        }
        return true;
    }

    // The plan's rows dropped for the new ones. A row a unit took stays used
    // wherever the new plan holds it again, so that reloading a plan never
    // hands its values to a second unit.
    bool ReplaceRows(const StoredPlan& plan)
    {
        std::vector<SqlRow> used;
        if (!Run("SELECT entry, used_by FROM plan_rows WHERE plan = $1 AND used_by IS NOT NULL ORDER BY row_number",
                 {plan.name}, &used))
            return false;
        std::unordered_multimap<std::string, std::int64_t> takenRows;
        for (const SqlRow& row : used) takenRows.emplace(row[0].value_or(""), Int(row[1]));
        std::vector<SqlValue> usedBy(plan.rows.size());
        for (std::size_t i = 0; i < plan.rows.size(); ++i) {
            const auto taken = takenRows.find(plan.rows[i].text);
            if (taken == takenRows.end()) continue;
            usedBy[i] = taken->second;
            takenRows.erase(taken);
        }
        return Run("DELETE FROM plan_rows WHERE plan = $1", {plan.name}) &&
               Run("UPDATE plans SET header = $1 WHERE name = $2", {plan.header, plan.name}) &&
               InsertRows(plan, 0, usedBy);
    }

    // Overwrites whatever claim the row has, so the caller must have checked it in the same
    // transaction. The lease is added to the engine's time in milliseconds: 120 seconds adds
    // 120000. Stations sharing a server therefore need not agree on the time.
    bool TakeClaim(const std::string& plan, int row, std::chrono::milliseconds lease, ClaimResult& result)
    {
        if (!Run(std::string("UPDATE plan_rows SET claimed_by = $1, claimed_until = ") + m_sql.nowMillis +
                     " + $2 WHERE plan = $3 AND row_number = $4",
                 {m_owner, static_cast<std::int64_t>(lease.count()), plan, std::int64_t{row}}))
            return false;
        result = ClaimResult::Claimed;
        return true;
    }

    // Why the row of a claim of this store's (its used_by and claimed_by as
    // read) is not this store's any more; empty while it is.
    std::string LostClaim(const std::vector<SqlRow>& rows) const
    {
        if (rows.empty() || (!rows[0][0] && !rows[0][1])) return kClaimGoneText;
        if (rows[0][0]) return kUsedByAnotherText;
        if (*rows[0][1] != m_owner) return kClaimedByAnotherText + *rows[0][1];
        return {};
    }

    // Returns true because a refusal is an answer, not a failure: the transaction ends normally
    // and why is kept from being replaced by an engine message.
    static bool Refuse(ClaimResult& result, std::string& why, std::string text)
    {
        result = ClaimResult::Refused;
        why = std::move(text);
        return true;
    }

    // The owner test protects a claim that another store took after this one's lease ran out, and
    // the used_by test leaves used rows as they are. If either fails, no row is changed and the
    // call still succeeds.
    bool ReleaseClaim(const std::string& plan, int row)
    {
        return Run("UPDATE plan_rows SET claimed_by = NULL, claimed_until = NULL"
                   " WHERE plan = $1 AND row_number = $2 AND claimed_by = $3 AND used_by IS NULL",
                   {plan, std::int64_t{row}, m_owner});
    }

    bool ReadAttempts(const std::string& sql, const std::vector<SqlValue>& params,
                      std::vector<ProvisionAttempt>& attempts, std::string& error)
    {
        attempts.clear();
        return ReadTransaction(error, [&] {
            std::vector<SqlRow> rows;
            if (!Run(sql, params, &rows)) return false;
            for (const SqlRow& row : rows) {
                ProvisionAttempt attempt;
                attempt.id = Int(row[0]);
                attempt.time = row[1].value_or("");
                attempt.station = row[2].value_or("");
                attempt.serial = row[3].value_or("");
                attempt.unitType = OptionalInt(row[4]);
                attempt.plan = row[5].value_or("");
                attempt.planRow = OptionalInt(row[6]);
                if (row[7]) attempt.blockBefore = BlockFromHex(*row[7]);
                if (row[8]) attempt.blockAfter = BlockFromHex(*row[8]);
                attempt.verification = row[9].value_or("");
                attempt.outcome = row[10].value_or("");
                attempt.detail = row[11].value_or("");
                attempt.operatorName = row[12].value_or("");
                attempt.programVersion = row[13].value_or("");
                attempt.orderHash = row[14].value_or("");
                attempt.port = row[15].value_or("");
                attempts.push_back(std::move(attempt));
            }
            std::vector<SqlRow> values;
            for (ProvisionAttempt& attempt : attempts) {
                if (!Run("SELECT item, value FROM attempt_values WHERE attempt = $1 ORDER BY position", {attempt.id},
                         &values))
                    return false;
                for (const SqlRow& value : values) attempt.values.emplace_back(value[0].value_or(""), value[1].value_or(""));
            }
            return true;
        });
    }

    // work inside one transaction; rolled back when it fails, with the
    // engine's message unless work said why.
    template <typename Work>
    bool Transaction(std::string& error, Work work)
    {
        return RunTransaction(m_sql.begin, error, work);
    }
    // The same for work that only reads: it takes no write lock, and runs on
    // a read-only file.
    template <typename Work>
    bool ReadTransaction(std::string& error, Work work)
    {
        return RunTransaction(m_sql.beginRead, error, work);
    }
    template <typename Work>
    bool RunTransaction(const char* begin, std::string& error, Work work)
    {
        if (!m_db->Ready() || !Run(begin)) {
            error = m_db->Error();
            return false;
        }
        const std::string before = error;
        if (work() && Run("COMMIT")) return true;
        if (error == before) error = m_db->Error();
        Run("ROLLBACK");
        return false;
    }

    std::unique_ptr<SqlConnection> m_db;
    const SqlDialect& m_sql;
    std::string m_name;
    StoreOrigin m_origin;
    std::string m_owner;
    int m_version = kSchemaVersion;  // of the record as opened
};

std::unique_ptr<RecordStore> OpenSqlStore(const StoreOrigin& origin, std::string& error, RecordOpening* opening,
                                          const std::string& owner)
{
    RecordOpening opened;
    const auto finish = [&](std::unique_ptr<RecordStore> store) {
        if (opening) *opening = opened;
        return store;
    };
    // A mistyped scheme would otherwise make an SQLite file of its name.
    if (!CheckRecordName(origin.db, error)) return finish(nullptr);
    std::unique_ptr<SqlConnection> connection =
        IsPostgresUri(origin.db) ? OpenPostgresConnection(origin.db, origin.stop, error)
                                 : OpenSqliteConnection(origin.db, error, origin.access, &opened);
    if (!connection) return finish(nullptr);
    auto store = std::make_unique<SqlRecordStore>(std::move(connection), RedactedDbName(origin.db), origin, owner);
    bool missing = false;
    if (std::string why; !store->Prepare(origin.access, missing, opened.created, why)) {
        opened.missing = missing;
        error = store->Name() + ": " + why;
        return finish(nullptr);
    }
    return finish(std::move(store));
}

}  // namespace

bool HistoryFilter::Empty() const
{
    return serial.empty() && values.empty() && plan.empty() && !planRow && station.empty() && operatorName.empty() &&
           since.empty() && until.empty() && !verifiedOnly;
}

std::unique_ptr<RecordStore> OpenRecordStore(const std::string& db, std::string& error, RecordAccess access,
                                             RecordOpening* opening, const DatabaseStop& stop)
{
    return OpenSqlStore(StoreOrigin{db, access, stop}, error, opening, {});
}

bool IsRecordTimePrefix(const std::string& text)
{
    // Digits where the pattern has 9, its separators elsewhere; it may end
    // after any whole part.
    static constexpr std::string_view kPattern = "9999-99-99T99:99:99";
    static constexpr std::size_t kWholeParts[] = {4, 7, 10, 13, 16, 19};
    std::string_view rest = text;
    const bool zone = !rest.empty() && rest.back() == 'Z';
    if (zone) rest.remove_suffix(1);
    if (std::find(std::begin(kWholeParts), std::end(kWholeParts), rest.size()) == std::end(kWholeParts)) return false;
    if (zone && rest.size() != kPattern.size()) return false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const bool digit = rest[i] >= '0' && rest[i] <= '9';
        if (kPattern[i] == '9' ? !digit : rest[i] != kPattern[i]) return false;
    }
    return true;
}

// Only an absolute XDG_DATA_HOME is used: /data gives /data/unitsetter/provision.db. A relative
// one is passed over for .local/share under HOME. Empty when neither helps, so the caller must
// check. No directory is created here.
std::string DefaultRecordPath()
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    if (dataHome && dataHome[0] == '/') {
        base = dataHome;
    } else if (const char* home = std::getenv("HOME"); home && home[0] != '\0') {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        return {};
    }
    return (base / "unitsetter" / "provision.db").string();
}

std::string StationName()
{
    char name[256] = {};
    // The last byte is held back and stays 0, because gethostname need not end a name that it had
    // to cut short.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "unknown";
    return name;
}

std::string LoginName()
{
    char name[256] = {};
    if (::getlogin_r(name, sizeof name) == 0 && name[0] != '\0') return name;
    if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_name && user->pw_name[0] != '\0')
        return user->pw_name;
    return "unknown";
}

// Two digits for each byte, the high half first: 0x2F becomes "2F". BlockFromHex turns the text
// back into the same block.
std::string BlockHex(const PropertyBlock& block)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (std::uint8_t byte : block) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

std::optional<PropertyBlock> BlockFromHex(const std::string& hex)
{
    // The length is checked first, so the loop below cannot read past the end of the text.
    if (hex.size() != 2 * kPropertyBlockSize) return std::nullopt;
    PropertyBlock block{};
    for (std::size_t i = 0; i < block.size(); ++i) {
        const auto [next, failed] = std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, block[i], 16);
        // Both digits must be taken. For "4G" from_chars reports no error but stops after the 4,
        // and only the position shows that the pair is no byte.
        if (failed != std::errc() || next != hex.data() + 2 * i + 2) return std::nullopt;
    }
    return block;
}
