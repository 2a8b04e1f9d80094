#pragma once
// What a provisioning front end (the command line's provision, the station
// window) checks and sets up before any unit is touched: the order's file,
// the order and every plan row tried on its block, the record and the plan
// in it. One copy of these steps, so that both front ends refuse the same
// orders with the same words.

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "operations/headless_operations.h"
#include "operations/provision_values.h"
#include "record/provision_station.h"
#include "record/record_store.h"

// What provisioning takes beyond the order.
struct ProvisionSettings {
    std::string planPath;  // a plan CSV, entered into the record
    std::string planName;  // the plan's name in the record
    std::string dbPath;    // the record; empty: the default file
    std::chrono::milliseconds lease = kDefaultLease;
    std::vector<ValueCounter> counters;
    std::string operatorName;  // by default the login name
    std::string stationName;   // by default the host name

    bool HasPlan() const { return !planPath.empty() || !planName.empty(); }
};

// Opens the record the settings name, for reading or for writing; null
// when it cannot, after saying why.
using RecordOpener = std::function<std::unique_ptr<RecordStore>(RecordAccess access)>;

// Why an order was not taken by a block: the report's text, and the
// dialog's invalid-entry text after a refused value.
void ReportOrderNotTaken(const WriteReport& report, std::ostream& err);

// A plan CSV named name, or its absolute path when name is empty; false
// with why on err.
bool ReadPlanFile(const std::string& path, const std::string& name, ProvisionPlan& plan, std::ostream& err);

// The order's file read into fileBlock, and the order with the counters'
// first values tried on it. False with why on err.
bool CheckProvisionOrder(const WriteOrder& order, const std::vector<ValueCounter>& counters,
                         PropertyBlock& fileBlock, std::ostream& err);

// What the checks found, for a dry run to show.
struct ProvisionCheck {
    PropertyBlock fileBlock = UnreadPropertyBlock();
    std::optional<ProvisionPlan> plan;
    std::unique_ptr<RecordStore> store;  // opened for reading, when the plan was in it
};

// The checks at provisioning's start, touching no unit and writing no
// record: the order as CheckProvisionOrder has it, then the plan (its CSV,
// or the plan of that name in the record, opened for reading), every row
// tried with the order. False with why on err.
bool CheckProvisioning(const WriteOrder& order, const ProvisionSettings& settings, const RecordOpener& openRecord,
                       ProvisionCheck& check, std::ostream& err);

// What serving units starts from.
struct ProvisionStart {
    PropertyBlock fileBlock = UnreadPropertyBlock();
    std::unique_ptr<RecordStore> store;  // opened for writing; takes calls from several threads
    std::string planName;                // empty without a plan
    AttemptSource source;
};

// Provisioning's start: the order checked, the record opened for writing,
// a plan CSV tried and entered into it, the plan read back from the record
// and tried (unless it holds the CSV's rows), and the order file hashed.
// False with why on err.
bool StartProvisioning(const WriteOrder& order, const ProvisionSettings& settings, const RecordOpener& openRecord,
                       const std::string& programVersion, ProvisionStart& start, std::ostream& err);
