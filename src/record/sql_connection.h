#pragma once
// One connection to the database that holds the record: the station's SQLite
// file or a PostgreSQL server shared by several stations. The record's logic
// is written once against this; the engines differ only in the few pieces of
// SQL that the engine names here.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "record/record_store.h"
#include "record/record_uri.h"

using SqlValue = std::variant<std::monostate, std::int64_t, std::string>;
using SqlRow = std::vector<std::optional<std::string>>;  // text of each column, none for NULL

struct SqlDialect {
    const char* begin;           // starts a transaction that may write
    const char* beginRead;       // starts one that only reads, taking no write lock
    const char* tableExists;     // 1 when the table named $1 exists, else 0
    const char* idColumn;        // the attempts' own key, numbered by the engine
    const char* nowMillis;       // the engine's time, milliseconds since 1970
    const char* lockRow;         // after a SELECT: hold the rows until the transaction ends
    const char* lockFreeRow;     // the same, passing over rows another transaction holds
    const char* shareRow;        // after a SELECT: the rows stay as read until the transaction ends
    const char* schemaLock;      // taken before the schema or a plan is entered; empty when begin does it
};

class SqlConnection {
public:
    virtual ~SqlConnection() = default;

    virtual const SqlDialect& Dialect() const = 0;
    // Runs sql (parameters written $1, $2, ...), prepared once per text and
    // kept; the rows it returns go to rows when given. False with the
    // engine's message in Error().
    virtual bool Run(const std::string& sql, const std::vector<SqlValue>& params, std::vector<SqlRow>* rows) = 0;
    virtual std::string Error() const = 0;
    // Makes sure the connection is up before a transaction, reconnecting
    // once when it was lost (also when the server ended it while it was
    // idle). False with why in Error().
    virtual bool Ready() = 0;
};

// An SQLite file, opened as -o opens its file: through no link of another
// user in a shared sticky folder and no link at all once checked, and
// refused when it, its journal or its WAL belongs to another user. Write
// creates a missing one, 0600 in folders made 0700; Read opens it read-only
// and says missing when there is none. Null with why.
std::unique_ptr<SqlConnection> OpenSqliteConnection(const std::string& path, std::string& error,
                                                    RecordAccess access = RecordAccess::Write,
                                                    RecordOpening* opening = nullptr);

// A PostgreSQL server by a libpq URI. Every wait on it is bounded: the
// connection by connect_timeout (10 s unless the URI gives more than 0), each
// statement by the session's statement_timeout (10 s unless the server or
// the URI sets one) and a little more for the answer to come back, and all
// of them by the stop, after which the server has one second to answer. Null
// with why; why never holds the URI's password.
std::unique_ptr<SqlConnection> OpenPostgresConnection(const std::string& uri, const DatabaseStop& stop,
                                                      std::string& error);

// The versions of the database libraries this program runs with, for a
// support report: "3.40.1", "15.8".
std::string SqliteLibraryVersion();
std::string LibpqLibraryVersion();
