#pragma once
// The provisioning record and the plan's state, behind one small interface
// so that a database shared by several stations can take the place of the
// station's own file. Every call is one transaction: a process killed
// midway leaves the store as it was before the call.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "block/property_block.h"

// One attempt at one unit, as stored.
struct ProvisionAttempt {
    std::int64_t id = 0;          // given by the store
    std::string time;             // UTC, ISO 8601 with a Z
    std::string station;          // the station's name, by default its host name
    std::string operatorName;     // who ran the station, by default the login name
    std::string programVersion;   // of the program that wrote the unit
    std::string orderHash;        // SHA-256 of the order file's bytes, 64 hex digits
    std::string serial;           // UTF-8
    std::string port;             // where the unit was plugged in, when known
    std::optional<int> unitType;  // when the unit was read
    std::string plan;             // the plan's name, empty without one
    std::optional<int> planRow;   // the plan's row number (1 = the first after the header)
    std::vector<std::pair<std::string, std::string>> values;  // item key, value as written
    std::optional<PropertyBlock> blockBefore;
    std::optional<PropertyBlock> blockAfter;  // as read back
    std::string verification;                 // "as written", "differs", "not read back", "skipped", ""
    std::string outcome;                      // "ok", "failed" or "refused"
    std::string detail;                       // why, unless ok
};

// A plan as the store keeps it: the CSV's header and rows as written, so
// that any station can read the same plan back.
struct StoredPlanRow {
    int row = 0;         // 1 = the first after the header
    std::string serial;  // the unit the row is bound to, empty for any unit
    std::string text;
};
struct StoredPlan {
    std::string name;
    std::string header;
    std::vector<StoredPlanRow> rows;
};

// How a plan of a name the store holds already is taken.
enum class PlanEntry {
    Reuse,    // the same plan again: kept, rows added at its end entered
    Refuse,   // a second plan of the name is an error
    Replace,  // the rows held are dropped for the new ones (the record stays)
};

struct PlanStatus {
    std::string name;
    std::int64_t rows = 0;
    std::int64_t used = 0;     // by a verified unit, for good
    std::int64_t claimed = 0;  // given to a unit whose lease has not run out
    std::int64_t free = 0;
};

enum class ClaimResult { Claimed, Refused, Failed };

// A row claimed, as the record held it at the claim: a unit is given these
// values, whatever copy of the plan its station read before.
struct ClaimedRow {
    int row = 0;
    std::string header;  // the plan's, which the text's cells follow
    std::string text;
};

// Which attempts history gives; a field left empty takes every attempt.
struct HistoryFilter {
    std::string serial;
    // Item key and value as written: the attempt wrote each of them.
    std::vector<std::pair<std::string, std::string>> values;
    std::string plan;
    std::optional<int> planRow;
    std::string station;
    std::string operatorName;
    // UTC times as the record holds them ("2026-12-15T18:00:00Z"), or the
    // start of one ("2026-12-15", "2026-12-15T18"): from since on, up to
    // and including what until names.
    std::string since;
    std::string until;
    bool verifiedOnly = false;  // ok, and read back as written
    // At most this many, the newest (0: every one); no filter, so Empty()
    // does not count it.
    std::size_t newest = 0;

    bool Empty() const;
};

inline constexpr char kVerifiedText[] = "as written";
inline constexpr char kOutcomeOk[] = "ok";
// A claim refused as the plan has no free row for the unit.
inline constexpr char kNoPlanRowLeftText[] = "no plan row is left for it";

class RecordStore {
public:
    virtual ~RecordStore() = default;

    // The database, as it may be shown (no password).
    virtual std::string Name() const = 0;

    // False with why: the plan exists (Refuse), or a row held differs from
    // the one given (Reuse: the plan changed after units took rows of it).
    virtual bool EnterPlan(const StoredPlan& plan, PlanEntry entry, std::string& error) = 0;
    // None when the store holds no plan of the name.
    virtual bool FindPlan(const std::string& name, std::optional<StoredPlan>& plan, std::string& error) = 0;
    // Every plan's counts, or the named plan's only.
    virtual bool PlanStatuses(const std::string& name, std::vector<PlanStatus>& statuses, std::string& error) = 0;

    // Claims a row of the plan for the unit until the lease runs out: the
    // unit's own row if one is bound to its serial, else the first free row
    // bound to none. Refused, with why, when no row can go to the unit.
    virtual ClaimResult Claim(const std::string& plan, const std::string& serial, std::chrono::milliseconds lease,
                              ClaimedRow& claimed, std::string& why) = 0;
    // Makes a claim of this store's last for the lease from now. held is
    // false when the row is this store's no longer (another station claimed
    // it after the lease ran out, a unit used it up, or the plan was
    // replaced). False with why when the store failed.
    virtual bool Renew(const std::string& plan, int row, std::chrono::milliseconds lease, bool& held,
                       std::string& error) = 0;
    // Gives back a claim of this store's that no attempt ends.
    virtual bool Release(const std::string& plan, int row, std::string& error) = 0;

    // Stores the attempt and, when it names a plan row, uses the row up for
    // good when the attempt is ok and gives the claim back otherwise, all in
    // one transaction. An ok attempt whose row is this store's claim no
    // longer is stored as failed, its detail saying so, and uses up nothing:
    // the row stays with the unit it went to. False with why when the store
    // failed (id stays 0, the attempt as it was).
    virtual bool AddAttempt(ProvisionAttempt& attempt, std::string& error) = 0;

    // Newest first.
    virtual bool History(const HistoryFilter& filter, std::vector<ProvisionAttempt>& attempts, std::string& error) = 0;
    // The unit's attempts, or all units' when serial is empty.
    bool History(const std::string& serial, std::vector<ProvisionAttempt>& attempts, std::string& error)
    {
        HistoryFilter filter;
        filter.serial = serial;
        return History(filter, attempts, error);
    }
    virtual bool FindAttempt(std::int64_t id, std::optional<ProvisionAttempt>& attempt, std::string& error) = 0;

    // Makes sure the database can be reached, reconnecting when the
    // connection was lost; false with why.
    virtual bool Reachable(std::string& error) = 0;

    // Another connection to the same database whose claims are this
    // store's own: a row claimed on one is renewed, used up or given back on
    // the other. For another thread of the same station; it may be asked
    // while a call on this store runs. Null with why.
    virtual std::unique_ptr<RecordStore> OpenAnother(std::string& error) = 0;
};

// What gives up a wait on the database: the program is to stop. flag is set
// first, then fd becomes readable (-1 when there is none).
struct DatabaseStop {
    const std::atomic<int>* flag = nullptr;
    int fd = -1;
};

// What a record is opened for.
enum class RecordAccess {
    // provision, plan load: a missing record is created, an older one
    // upgraded; a current one is written to with row rights only.
    Write,
    // history, plan status, audit: nothing is created or changed, a record
    // of an older version is read as it is.
    Read,
};

struct RecordOpening {
    bool missing = false;  // Read: there is no record (or no tables) there
    bool created = false;  // Write: the record was made afresh
};

// The record in db: a PostgreSQL server when db is a postgresql:// or
// postgres:// URI, else an SQLite file (opened as OpenSqliteConnection
// says). Null with why (never the URI's password) when it cannot be opened,
// is missing for a Read, is of a newer schema, or db is a URI of another
// scheme. Waits on a server end soon after stop.
std::unique_ptr<RecordStore> OpenRecordStore(const std::string& db, std::string& error,
                                             RecordAccess access = RecordAccess::Write,
                                             RecordOpening* opening = nullptr, const DatabaseStop& stop = {});

// $XDG_DATA_HOME/unitsetter/provision.db, or under ~/.local/share; empty when
// neither HOME nor XDG_DATA_HOME is set.
std::string DefaultRecordPath();

// This machine's host name, for the record.
std::string StationName();
// The name of the user who logged in (also under sudo), else of the user
// the program runs as; "unknown" when neither has one.
std::string LoginName();

// Whether text is a time that HistoryFilter takes: YYYY, YYYY-MM,
// YYYY-MM-DD, then THH, THH:MM or THH:MM:SS, and a Z after a whole time.
bool IsRecordTimePrefix(const std::string& text);

// The block as 512 hex digits, and back.
std::string BlockHex(const PropertyBlock& block);
std::optional<PropertyBlock> BlockFromHex(const std::string& hex);
