#pragma once
// The provisioning record and the plan's state, behind one small interface
// so that a database shared by several stations can take the place of the
// station's own file. Every call is one transaction: a process killed
// midway leaves the store as it was before the call.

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

// One row of a plan as the store keeps it: whether a unit used it up.
struct PlanRowState {
    int row = 0;
    std::string text;  // the row as entered, to notice a plan that changed
    bool used = false;
};

class RecordStore {
public:
    virtual ~RecordStore() = default;

    // Enters the plan's rows that the store does not hold yet and returns
    // every row's state. False with why when a row held differs from the
    // one given: the plan changed after units took rows of it.
    virtual bool LoadPlan(const std::string& plan, const std::vector<PlanRowState>& rows,
                          std::vector<PlanRowState>& state, std::string& error) = 0;

    // Stores the attempt and, when it is ok and names a plan row, uses the
    // row up, together. False with why when the row was used up meanwhile
    // (the attempt is then stored as it is, the row not marked) or the store
    // failed.
    virtual bool AddAttempt(ProvisionAttempt& attempt, std::string& error) = 0;

    // Newest first; all units when serial is empty.
    virtual bool History(const std::string& serial, std::vector<ProvisionAttempt>& attempts, std::string& error) = 0;
    virtual bool FindAttempt(std::int64_t id, std::optional<ProvisionAttempt>& attempt, std::string& error) = 0;
};

// The station's record in an SQLite file, created with its folder when
// missing. Null with why when it cannot be opened or is of a newer schema.
std::unique_ptr<RecordStore> OpenSqliteRecordStore(const std::string& path, std::string& error);

// $XDG_DATA_HOME/unitsetter/provision.db, or under ~/.local/share; empty when
// neither HOME nor XDG_DATA_HOME is set.
std::string DefaultRecordPath();

// This machine's host name, for the record.
std::string StationName();

// The block as 512 hex digits, and back.
std::string BlockHex(const PropertyBlock& block);
std::optional<PropertyBlock> BlockFromHex(const std::string& hex);
