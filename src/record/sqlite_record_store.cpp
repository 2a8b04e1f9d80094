// The record in an SQLite file. The SQL keeps to what PostgreSQL also takes
// (no SQLite-only types; blocks as hex text), so that a shared store can
// follow the same schema.

#include <sqlite3.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "record/record_store.h"

namespace {

// Written into a new file by Prepare; a file that holds a higher number is refused.
constexpr int kSchemaVersion = 1;

// Run in full at each opening, so every statement must do nothing when its table or index is there
// already. The index on serial and id gives one unit's attempts in id order without a sort. In
// plan_rows, used_by is NULL while the row is free and afterwards holds the id of the attempt that
// used it.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS attempts ("
    " id INTEGER PRIMARY KEY,"
    " time TEXT NOT NULL, station TEXT NOT NULL, serial TEXT NOT NULL, unit_type INTEGER,"
    " plan TEXT NOT NULL, plan_row INTEGER,"
    " block_before TEXT, block_after TEXT,"
    " verification TEXT NOT NULL, outcome TEXT NOT NULL, detail TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS attempts_by_serial ON attempts (serial, id)",
    "CREATE TABLE IF NOT EXISTS attempt_values ("
    " attempt INTEGER NOT NULL REFERENCES attempts (id), position INTEGER NOT NULL,"
    " item TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (attempt, position))",
    "CREATE TABLE IF NOT EXISTS plan_rows ("
    " plan TEXT NOT NULL, row_number INTEGER NOT NULL, entry TEXT NOT NULL,"
    " used_by INTEGER REFERENCES attempts (id), PRIMARY KEY (plan, row_number))",
};

struct DbClose {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

// One prepared statement; binds by position from 1.
class Statement {
public:
    // A statement that fails to compile leaves stmt_ null; binding to it then does nothing and
    // Step reports an error, so callers need to check only the result of the run.
    Statement(sqlite3* db, const char* sql) : db_(db) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    // A copy would finalize the same statement a second time.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return stmt_ != nullptr; }
    Statement& Bind(int at, const std::string& text)
    {
        sqlite3_bind_text(stmt_, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Bind(int at, std::int64_t value)
    {
        sqlite3_bind_int64(stmt_, at, value);
        return *this;
    }
    // An empty optional becomes NULL; a value goes to the text or integer overload above.
    template <typename T>
    Statement& Bind(int at, const std::optional<T>& value)
    {
        if (value) return Bind(at, *value);
        sqlite3_bind_null(stmt_, at);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    // For statements that return no rows: one that yields a row counts as failed here.
    bool Run() { return Step() == SQLITE_DONE; }

    // NULL reads as an empty string, so a caller that must tell the two apart asks IsNull first.
    std::string Text(int column) const
    {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
    }
    bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::optional<std::int64_t> OptionalInt(int column) const
    {
        return IsNull(column) ? std::nullopt : std::optional<std::int64_t>(Int(column));
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Owns the connection. Statements are locals of the methods and so are finalized before the
// connection closes.
class SqliteRecordStore : public RecordStore {
public:
    explicit SqliteRecordStore(sqlite3* db) : db_(db) {}

    // Must succeed before the store is used: it sets the wait for a locked file, creates the
    // tables and settles the schema version.
    bool Prepare(std::string& error)
    {
        // A reader (history) and a writer (provision) may meet.
        sqlite3_busy_timeout(db_.get(), 5000);
        if (!Transaction(error, [&] {
                for (const char* sql : kSchema)
                    if (!Exec(sql)) return false;
                Statement version(db_.get(), "SELECT MAX(version) FROM schema_version");
                // MAX without a GROUP BY gives one row even for an empty table, with NULL in it;
                // that NULL marks a new file, which gets the current version below.
                if (version.Step() != SQLITE_ROW) return false;
                if (version.IsNull(0))
                    return Statement(db_.get(), "INSERT INTO schema_version (version) VALUES (?)")
                        .Bind(1, std::int64_t{kSchemaVersion})
                        .Run();
                found_ = static_cast<int>(version.Int(0));
                return true;
            }))
            return false;
        if (found_ > kSchemaVersion) {
            error = "the record is of a newer version (" + std::to_string(found_) + ") than this program knows";
            return false;
        }
        return true;
    }

    // Enters the plan's rows, or compares them with those held, and tells which are used. With
    // rows 1 and 2 held and 3 new, the first two are compared and the third is inserted. One row
    // that differs rolls back the whole call, and state then holds only the rows gone through so
    // far, so it counts only on true.
    bool LoadPlan(const std::string& plan, const std::vector<PlanRowState>& rows, std::vector<PlanRowState>& state,
                  std::string& error) override
    {
        state.clear();
        return Transaction(error, [&] {
            for (const PlanRowState& row : rows) {
                Statement held(db_.get(), "SELECT entry, used_by FROM plan_rows WHERE plan = ? AND row_number = ?");
                held.Bind(1, plan).Bind(2, std::int64_t{row.row});
                const int step = held.Step();
                if (step == SQLITE_ROW) {
                    if (held.Text(0) != row.text) {
                        error = "row " + std::to_string(row.row) + " of plan " + plan +
                                " differs from the one the record holds for it";
                        return false;
                    }
                    state.push_back({row.row, row.text, !held.IsNull(1)});
                    continue;
                }
                // SQLITE_DONE means that the row is not held yet; anything else is a database
                // error and must not lead to an insert.
                if (step != SQLITE_DONE) return false;
                if (!Statement(db_.get(), "INSERT INTO plan_rows (plan, row_number, entry) VALUES (?, ?, ?)")
                         .Bind(1, plan)
                         .Bind(2, std::int64_t{row.row})
                         .Bind(3, row.text)
                         .Run())
                    return false;
                state.push_back({row.row, row.text, false});
            }
            return true;
        });
    }

    // Writes the attempt, its values and the use of the plan row in one transaction, so that a row
    // is never marked used by an attempt that was not stored.
    bool AddAttempt(ProvisionAttempt& attempt, std::string& error) override
    {
        bool rowTaken = false;
        const bool stored = Transaction(error, [&] {
            Statement insert(db_.get(),
                             "INSERT INTO attempts (time, station, serial, unit_type, plan, plan_row, block_before,"
                             " block_after, verification, outcome, detail) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            insert.Bind(1, attempt.time).Bind(2, attempt.station).Bind(3, attempt.serial);
            insert.Bind(4, Widen(attempt.unitType)).Bind(5, attempt.plan).Bind(6, Widen(attempt.planRow));
            insert.Bind(7, HexOf(attempt.blockBefore)).Bind(8, HexOf(attempt.blockAfter));
            insert.Bind(9, attempt.verification).Bind(10, attempt.outcome).Bind(11, attempt.detail);
            if (!insert.Run()) return false;
            // The id column is SQLite's own row id, so this is the attempt's id. It is read before
            // the values go in, because each of those inserts changes the last row id.
            attempt.id = sqlite3_last_insert_rowid(db_.get());
            for (std::size_t i = 0; i < attempt.values.size(); ++i) {
                if (!Statement(db_.get(), "INSERT INTO attempt_values (attempt, position, item, value) VALUES (?, ?, ?, ?)")
                         .Bind(1, attempt.id)
                         .Bind(2, static_cast<std::int64_t>(i))
                         .Bind(3, attempt.values[i].first)
                         .Bind(4, attempt.values[i].second)
                         .Run())
                    return false;
            }
            // An attempt that failed, was refused or had no plan row leaves plan_rows untouched.
            if (attempt.outcome != "ok" || !attempt.planRow) return true;
            // The test for NULL sits in the UPDATE itself, so a row used earlier keeps its first
            // attempt.
            if (!Statement(db_.get(),
                           "UPDATE plan_rows SET used_by = ? WHERE plan = ? AND row_number = ? AND used_by IS NULL")
                     .Bind(1, attempt.id)
                     .Bind(2, attempt.plan)
                     .Bind(3, std::int64_t{*attempt.planRow})
                     .Run())
                return false;
            // Counts the rows changed by the UPDATE just run: 1 when the row was free, 0 when it
            // was not. Either way the work succeeds, so the attempt is committed.
            rowTaken = sqlite3_changes(db_.get()) == 1;
            return true;
        });
        // False here does not mean that nothing was stored. If attempt 7 used row 5 and attempt 8
        // names it too, attempt 8 is in the record, the row still belongs to 7, and the caller
        // gets the error.
        if (stored && attempt.planRow && attempt.outcome == "ok" && !rowTaken) {
            error = "row " + std::to_string(*attempt.planRow) + " of plan " + attempt.plan + " was used up already";
            return false;
        }
        return stored;
    }

    bool History(const std::string& serial, std::vector<ProvisionAttempt>& attempts, std::string& error) override
    {
        // The condition and its parameter come and go together: without a serial there is nothing
        // to bind.
        const std::string sql = std::string(kSelectAttempts) + (serial.empty() ? "" : " WHERE serial = ?") +
                                " ORDER BY id DESC";
        Statement select(db_.get(), sql.c_str());
        if (!serial.empty()) select.Bind(1, serial);
        return ReadAttempts(select, attempts, error);
    }

    bool FindAttempt(std::int64_t id, std::optional<ProvisionAttempt>& attempt, std::string& error) override
    {
        Statement select(db_.get(), (std::string(kSelectAttempts) + " WHERE id = ?").c_str());
        select.Bind(1, id);
        std::vector<ProvisionAttempt> found;
        if (!ReadAttempts(select, found, error)) return false;
        // The id is the primary key, so at most one attempt is found. An unknown id is a success
        // with no attempt.
        attempt = found.empty() ? std::nullopt : std::optional<ProvisionAttempt>(found.front());
        return true;
    }

private:
    static constexpr char kSelectAttempts[] =
        "SELECT id, time, station, serial, unit_type, plan, plan_row, block_before, block_after, verification,"
        " outcome, detail FROM attempts";

    static std::optional<std::int64_t> Widen(const std::optional<int>& value)
    {
        return value ? std::optional<std::int64_t>(*value) : std::nullopt;
    }
    static std::optional<std::string> HexOf(const std::optional<PropertyBlock>& block)
    {
        return block ? std::optional<std::string>(BlockHex(*block)) : std::nullopt;
    }
    // Loses nothing for values stored through Widen, which came from an int.
    static std::optional<int> Narrow(const std::optional<std::int64_t>& value)
    {
        return value ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
    }

    // Runs the bound query and then fetches each attempt's values. The columns are read by
    // position, so their order must match kSelectAttempts.
    bool ReadAttempts(Statement& select, std::vector<ProvisionAttempt>& attempts, std::string& error)
    {
        attempts.clear();
        int step = SQLITE_ROW;
        while ((step = select.Step()) == SQLITE_ROW) {
            ProvisionAttempt attempt;
            attempt.id = select.Int(0);
            attempt.time = select.Text(1);
            attempt.station = select.Text(2);
            attempt.serial = select.Text(3);
            attempt.unitType = Narrow(select.OptionalInt(4));
            attempt.plan = select.Text(5);
            attempt.planRow = Narrow(select.OptionalInt(6));
            // Text that is not a whole block in hex gives no block, the same as NULL, and the rest
            // of the attempt is still read.
            if (!select.IsNull(7)) attempt.blockBefore = BlockFromHex(select.Text(7));
            if (!select.IsNull(8)) attempt.blockAfter = BlockFromHex(select.Text(8));
            attempt.verification = select.Text(9);
            attempt.outcome = select.Text(10);
            attempt.detail = select.Text(11);
            attempts.push_back(std::move(attempt));
        }
        if (step != SQLITE_DONE) {
            error = sqlite3_errmsg(db_.get());
            return false;
        }
        // A second pass without a transaction is enough, because an attempt is committed together
        // with its values.
        for (ProvisionAttempt& attempt : attempts) {
            Statement values(db_.get(), "SELECT item, value FROM attempt_values WHERE attempt = ? ORDER BY position");
            values.Bind(1, attempt.id);
            while ((step = values.Step()) == SQLITE_ROW) attempt.values.emplace_back(values.Text(0), values.Text(1));
            if (step != SQLITE_DONE) {
                error = sqlite3_errmsg(db_.get());
                return false;
            }
        }
        return true;
    }

    bool Exec(const char* sql) { return sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    // work inside BEGIN IMMEDIATE ... COMMIT; rolled back when it fails.
    template <typename Work>
    bool Transaction(std::string& error, Work work)
    {
        // Waits up to the busy timeout for another writer; work has not run when this fails.
        if (!Exec("BEGIN IMMEDIATE")) {
            error = sqlite3_errmsg(db_.get());
            return false;
        }
        // Shows afterwards whether work set a message of its own, which is then kept; otherwise
        // SQLite's message is used.
        const std::string before = error;
        if (work() && Exec("COMMIT")) return true;
        // Read before the ROLLBACK, which would replace SQLite's message with its own result.
        if (error == before) error = sqlite3_errmsg(db_.get());
        // Also needed when the COMMIT failed, since the transaction can still be open then and the
        // next BEGIN would be refused.
        Exec("ROLLBACK");
        return false;
    }

    std::unique_ptr<sqlite3, DbClose> db_;
    // The version read from the file. A new file has none to read, so this start value lets it
    // pass the check in Prepare.
    int found_ = kSchemaVersion;
};

}  // namespace

std::unique_ptr<RecordStore> OpenSqliteRecordStore(const std::string& path, std::string& error)
{
    std::error_code ignored;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A failure here is not reported on its own: without the folder the open below fails and gives
    // the error.
    if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Takes the handle before the result is checked, so that each error return closes it.
    auto store = std::make_unique<SqliteRecordStore>(db);
    if (opened != SQLITE_OK) {
        error = path + ": " + (db ? sqlite3_errmsg(db) : "cannot be opened");
        return nullptr;
    }
    std::string why;
    if (!store->Prepare(why)) {
        error = path + ": " + why;
        return nullptr;
    }
    return store;
}

std::string DefaultRecordPath()
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    // A relative or empty XDG_DATA_HOME is passed over for HOME. With HOME as /home/station the
    // result is /home/station/.local/share/unitsetter/provision.db.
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
    // Zeroed and filled to one byte less than its size, so the name is terminated even when it is
    // cut short.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "unknown";
    return name;
}

std::string BlockHex(const PropertyBlock& block)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (std::uint8_t byte : block) {
        // High half first: the byte 0x3A becomes "3A".
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

std::optional<PropertyBlock> BlockFromHex(const std::string& hex)
{
    // Checked first, so that the reads below stay within the text.
    if (hex.size() != 2 * kPropertyBlockSize) return std::nullopt;
    PropertyBlock block{};
    for (std::size_t i = 0; i < block.size(); ++i) {
        const auto [next, failed] = std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, block[i], 16);
        // Both digits must be taken: for "4G" the parse succeeds with 4 but stops one character
        // early, which only the pointer shows. Lower-case digits are accepted too.
        if (failed != std::errc() || next != hex.data() + 2 * i + 2) return std::nullopt;
    }
    return block;
}
