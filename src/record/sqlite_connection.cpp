// The record in an SQLite file on the station. Two processes on one PC may
// share it: a writing transaction takes the file's write lock at its start.
// The file is found as -o finds its file, since a record in a shared folder
// could otherwise be another user's link, database or journal.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>

#include "common/safe_open.h"
#include "record/sql_connection.h"

namespace {

constexpr SqlDialect kSqliteDialect{
    "BEGIN IMMEDIATE",
    "BEGIN",
    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = $1",
    "id INTEGER PRIMARY KEY",
    "CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)",
    "",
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
    // Only the sign changes and the number stays, so $2 becomes ?2 and a parameter used twice in
    // the text is still bound once.
    for (char& c : text)
        if (c == '$') c = '?';
    return text;
}

constexpr char kNoRecordText[] = "there is no record there";

// The files SQLite keeps beside the record while it writes or reads.
constexpr const char* kCompanionSuffixes[] = {"-journal", "-wal", "-shm"};

std::string ErrnoText(int error) { return std::generic_category().message(error); }

// False with why when a companion of the record is there but is no regular
// file of this user's: planted, its rows would be read as the record's.
bool CheckCompanions(const WriteTarget& record, std::string& why)
{
    for (const char* suffix : kCompanionSuffixes) {
        const std::string name = record.name + suffix;
        struct stat info {};
        if (::fstatat(record.directory.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            why = record.directoryPath + "/" + name + ": " + ErrnoText(errno);
            return false;
        }
        if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
            why = record.directoryPath + "/" + name + ": " +
                  (S_ISREG(info.st_mode) ? "belongs to another user" : "not a regular file") +
                  "; the record is not opened while it is there";
            return false;
        }
    }
    return true;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

class SqliteConnection : public SqlConnection {
public:
    SqliteConnection(sqlite3* db, WriteTarget record) : m_db(db), m_record(std::move(record)) {}
    ~SqliteConnection() override
    {
        for (auto& [sql, statement] : m_statements) sqlite3_finalize(statement);
    }

    const SqlDialect& Dialect() const override { return kSqliteDialect; }
    // A journal planted while the record is open would be played back into
    // it at the next transaction.
    bool Ready() override
    {
        std::string why;
        if (CheckCompanions(m_record, why)) return true;
        m_error = why;
        return false;
    }
    std::string Error() const override { return m_error; }
    const WriteTarget& Record() const { return m_record; }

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
        // Stepped to the end even when the rows are not wanted, since a statement is complete only
        // at SQLITE_DONE.
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            if (!rows) continue;
            SqlRow& row = rows->emplace_back();
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                // The text is asked for before its length: the call may convert the column, and
                // the length must be that of the converted text.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                if (text)
                    row.emplace_back(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
                else
                    row.emplace_back(std::nullopt);
            }
        }
        const bool done = step == SQLITE_DONE;
        if (!done) Failed();
        // The statement is kept for the next call with the same text, so it is rewound and no
        // value of this call stays bound in it.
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
        // Kept under the text as given, dollar signs included. A text that fails to compile is not
        // kept and is compiled again on the next call.
        m_statements.emplace(sql, statement);
        return statement;
    }

    bool Failed()
    {
        m_error = sqlite3_errmsg(m_db.get());
        return false;
    }

    std::unique_ptr<sqlite3, DbClose> m_db;
    WriteTarget m_record;
    std::map<std::string, sqlite3_stmt*> m_statements;
    std::string m_error;
};

// Makes the folders of path that are missing, each 0700: a record holds
// what every unit was given. False with why.
bool MakePrivateFolders(const std::filesystem::path& folder, std::string& why)
{
    std::filesystem::path made;
    for (const std::filesystem::path& part : folder) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) == 0 || errno == EEXIST) continue;
        why = made.string() + ": " + ErrnoText(errno);
        return false;
    }
    return true;
}

// The folder's path without links, so that SQLite may open the record
// through none (SQLITE_OPEN_NOFOLLOW refuses any on the way).
bool LinkFreeFolder(WriteTarget& record, std::string& why)
{
    char resolved[PATH_MAX];
    struct stat held {};
    struct stat found {};
    if (!::realpath(record.directoryPath.c_str(), resolved) || ::fstat(record.directory.Get(), &held) != 0 ||
        ::stat(resolved, &found) != 0 || !SameFile(held, found)) {
        why = record.directoryPath + ": the folder moved while it was opened";
        return false;
    }
    record.directoryPath = resolved;
    return true;
}

}  // namespace

std::unique_ptr<SqlConnection> OpenSqliteConnection(const std::string& path, std::string& error,
                                                    RecordAccess access, RecordOpening* opening)
{
    RecordOpening opened;
    const auto finish = [&](std::unique_ptr<SqlConnection> connection) {
        if (opening) *opening = opened;
        return connection;
    };
    const bool write = access == RecordAccess::Write;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::string why;
    if (write && !folder.empty() && !MakePrivateFolders(folder, why)) {
        error = path + ": " + why;
        return finish(nullptr);
    }
    WriteTarget record;
    if (!ResolveWriteTarget(path, record, why)) {
        struct stat entry {};
        opened.missing = !write && ::lstat(path.c_str(), &entry) != 0 && errno == ENOENT;
        error = path + ": " + (opened.missing ? kNoRecordText : why);
        return finish(nullptr);
    }
    if (!record.existing && !write) {
        opened.missing = true;
        error = path + ": " + kNoRecordText;
        return finish(nullptr);
    }
    if (record.existing && record.existing->st_uid != ::geteuid()) {
        error = path + ": belongs to another user; a record is opened only by its owner";
        return finish(nullptr);
    }
    if (!CheckCompanions(record, why) || !LinkFreeFolder(record, why)) {
        error = path + ": " + why;
        return finish(nullptr);
    }
    struct stat checked {};
    if (record.existing) {
        checked = *record.existing;
    } else {
        // Made here, so that nobody else's file can take its place.
        const OwnedFd made(::openat(record.directory.Get(), record.name.c_str(),
                                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!made.Valid() || ::fstat(made.Get(), &checked) != 0) {
            error = path + ": " + ErrnoText(errno);
            return finish(nullptr);
        }
        opened.created = true;
    }
    const std::string file = record.directoryPath + "/" + record.name;
    sqlite3* db = nullptr;
    const int flags = (write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOFOLLOW;
    const int result = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    auto connection = std::make_unique<SqliteConnection>(db, std::move(record));
    const WriteTarget& held = connection->Record();
    struct stat now {};
    if (result != SQLITE_OK) {
        error = path + ": " + (db ? sqlite3_errmsg(db) : "cannot be opened");
        return finish(nullptr);
    }
    if (::fstatat(held.directory.Get(), held.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(now, checked)) {
        error = path + ": the file changed while it was opened";
        return finish(nullptr);
    }
    // Another station's process or history may hold the file a moment.
    sqlite3_busy_timeout(db, 5000);
    return finish(std::move(connection));
}

std::string SqliteLibraryVersion()
{
    return sqlite3_libversion();
}
