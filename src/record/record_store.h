#pragma once
// The provisioning record and the plan's state, behind one small interface
// so that a database shared by several stations can take the place of the
// station's own file. Every call is one transaction: a process killed
// midway leaves the store as it was before the call.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "block/property_block.h"
#include "record/sql_connection.h"

// One attempt at one unit, as stored.
struct ProvisionAttempt {
    std::int64_t id = 0;          // given by the store
    std::string time;             // UTC, ISO 8601 with a Z
    std::string station;          // the host name
    std::string serial;           // UTF-8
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

    // Newest first; all units when serial is empty.
    virtual bool History(const std::string& serial, std::vector<ProvisionAttempt>& attempts, std::string& error) = 0;
    virtual bool FindAttempt(std::int64_t id, std::optional<ProvisionAttempt>& attempt, std::string& error) = 0;

    // Makes sure the database can be reached, reconnecting when the
    // connection was lost; false with why.
    virtual bool Reachable(std::string& error) = 0;
};

// The record in db: a PostgreSQL server when db is a postgresql:// or
// postgres:// URI, else an SQLite file, created with its folder when
// missing. The schema is created or upgraded. Null with why (never the
// URI's password) when it cannot be opened or is of a newer schema. Waits
// on a server end soon after stop.
std::unique_ptr<RecordStore> OpenRecordStore(const std::string& db, std::string& error, const DatabaseStop& stop = {});

// $XDG_DATA_HOME/unitsetter/provision.db, or under ~/.local/share; empty when
// neither HOME nor XDG_DATA_HOME is set.
std::string DefaultRecordPath();

// This machine's host name, for the record.
std::string StationName();

// The block as 512 hex digits, and back.
std::string BlockHex(const PropertyBlock& block);
std::optional<PropertyBlock> BlockFromHex(const std::string& hex);
