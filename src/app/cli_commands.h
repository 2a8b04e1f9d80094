#pragma once
// What the commands of unitsetter-cli share, and their entry point, so that
// tests can run them in-process as well as through the program.

#include <atomic>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "link/unit_link.h"
#include "operations/provision_values.h"
#include "record/record_store.h"

inline constexpr int kCliOk = 0;
inline constexpr int kCliFailed = 1;
inline constexpr int kCliUsage = 2;
// provision: units were refused (none failed); nothing was written to them.
inline constexpr int kCliRefused = 3;

// Ends a running exchange or watch: flag is set, then fd becomes readable.
struct CliStop {
    std::atomic<int> flag{0};
    int fd = -1;  // polled by watch; -1 when there is none
};

// args are the program's arguments without its name. Runs the command they
// name as the table of commands (cli_table.h) declares it, on the units of
// the bus that --bus selects (the virtual bus) or hidraw without it.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           CliStop* stop = nullptr);

inline constexpr char kOutputFailedText[] = "cannot write to standard output\n";

// What --db DB means, for the usage texts of provision, history and plan.
inline constexpr char kRecordDbHelp[] =
    "--db DB names the record: an SQLite file (by default\n"
    "$XDG_DATA_HOME/unitsetter/provision.db or ~/.local/share/unitsetter/provision.db),\n"
    "or a PostgreSQL database that several stations share, as a libpq URI such as\n"
    "postgresql://provision@dbhost/unitsetter. Keep the password out of the URI: libpq\n"
    "reads it from ~/.pgpass or the file PGPASSFILE names.\n";

inline constexpr char kRecordUnreadableText[] = "the record cannot be read: ";
inline constexpr char kRecordCreatedText[] = "a new record was created: ";
inline constexpr char kNoRecordToReadText[] = "no record to read: ";
inline constexpr char kRecordUnopenedText[] = "the record cannot be opened: ";

// The record that --db names (empty: the default file); null with why on
// err and the exit status in status: 1 when a record to be read is not
// there, 2 when it cannot be opened. A record made afresh is said on err.
// Waits on a database end soon after stop.
std::unique_ptr<RecordStore> OpenCliRecord(const std::string& db, RecordAccess access, std::ostream& err,
                                           int& status, CliStop* stop = nullptr);

// Attempts as 'history --json' prints them.
void PrintAttemptsJson(const std::vector<ProvisionAttempt>& attempts, std::ostream& out);

// Detects the units and insists on exactly one (else says on err how many
// are connected and that one is wanted).
bool DetectTheOneUnit(UnitDetection& detection, std::ostream& err);
// The stop flag of stop, or one that is never set.
const std::atomic<int>* StopFlag(CliStop* stop);
