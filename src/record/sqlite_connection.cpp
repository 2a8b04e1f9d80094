// The record in an SQLite file on the station. Two processes on one PC may
// share it: a writing transaction takes the file's write lock at its start.

#include <sqlite3.h>

#include <filesystem>
#include <map>

#include "record/sql_connection.h"

namespace {

constexpr SqlDialect kSqliteDialect{
    "BEGIN IMMEDIATE",
    "id INTEGER PRIMARY KEY",
    "CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)",
    "",
    "",
    "",
};

struct DbClose {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

// $1 -> ?1: SQLite numbers its parameters so. The record's SQL has no
// other dollar sign.
std::string SqliteParameters(const std::string& sql)
{
    std::string text = sql;
    for (char& c : text)
        if (c == '$') c = '?';
    return text;
}

class SqliteConnection : public SqlConnection {
public:
    explicit SqliteConnection(sqlite3* db) : m_db(db) {}
    ~SqliteConnection() override
    {
        for (auto& [sql, statement] : m_statements) sqlite3_finalize(statement);
    }

    const SqlDialect& Dialect() const override { return kSqliteDialect; }
    bool Ready() override { return true; }
    std::string Error() const override { return m_error; }

    bool Run(const std::string& sql, const std::vector<SqlValue>& params, std::vector<SqlRow>* rows) override
    {
        if (rows) rows->clear();
        sqlite3_stmt* statement = Prepared(sql);
        if (!statement) return Failed();
        for (std::size_t i = 0; i < params.size(); ++i) {
            const int at = static_cast<int>(i) + 1;
            if (const auto* number = std::get_if<std::int64_t>(&params[i]))
                sqlite3_bind_int64(statement, at, *number);
            else if (const auto* text = std::get_if<std::string>(&params[i]))
                sqlite3_bind_text(statement, at, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(statement, at);
        }
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            if (!rows) continue;
            SqlRow& row = rows->emplace_back();
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                if (text)
                    row.emplace_back(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
                else
                    row.emplace_back(std::nullopt);
            }
        }
        const bool done = step == SQLITE_DONE;
        if (!done) Failed();
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        return done;
    }

private:
    sqlite3_stmt* Prepared(const std::string& sql)
    {
        if (const auto found = m_statements.find(sql); found != m_statements.end()) return found->second;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db.get(), SqliteParameters(sql).c_str(), -1, &statement, nullptr) != SQLITE_OK)
            return nullptr;
        m_statements.emplace(sql, statement);
        return statement;
    }

    bool Failed()
    {
        m_error = sqlite3_errmsg(m_db.get());
        return false;
    }

    std::unique_ptr<sqlite3, DbClose> m_db;
    std::map<std::string, sqlite3_stmt*> m_statements;
    std::string m_error;
};

}  // namespace

std::unique_ptr<SqlConnection> OpenSqliteConnection(const std::string& path, std::string& error)
{
    std::error_code ignored;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    auto connection = std::make_unique<SqliteConnection>(db);
    if (opened != SQLITE_OK) {
        error = path + ": " + (db ? sqlite3_errmsg(db) : "cannot be opened");
        return nullptr;
    }
    // Another station's process or history may hold the file a moment.
    sqlite3_busy_timeout(db, 5000);
    return connection;
}

std::string SqliteLibraryVersion()
{
    return sqlite3_libversion();
}
