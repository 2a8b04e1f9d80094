#pragma once
// A provisioning station: the order every unit gets, the values that differ
// per unit, and the record of every attempt, tied together for the
// provisioning loop.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "operations/provision_values.h"
#include "operations/provisioning.h"
#include "record/record_store.h"

inline constexpr std::chrono::seconds kDefaultLease{120};

// Tries the order with each plan row's values on the block of the order's
// file, as TryOrderOnBlock does; false with the first row's failure.
bool CheckPlanRows(const WriteOrder& order, const PropertyBlock& fileBlock, const ProvisionPlan& plan,
                   std::string& error);

// The plan as the store keeps it, and back.
StoredPlan ToStoredPlan(const ProvisionPlan& plan);
// False with why when the store cannot be read, holds no plan of the name
// or one that does not parse (entered by an older version without its
// header: given again with --plan CSV, it is completed).
bool ReadStoredPlan(RecordStore& store, const std::string& name, ProvisionPlan& plan, std::string& error);

// What each attempt says of where and how it was made, besides the unit.
struct AttemptSource {
    std::string station = StationName();
    std::string operatorName;
    std::string programVersion;
    std::string orderHash;  // SHA-256 of the order file's bytes
};

class ProvisionStation {
public:
    // fileBlock: the block of order.file, on which per-unit values are
    // tried before a unit is touched. plan: as the store holds it.
    ProvisionStation(WriteOrder order, const PropertyBlock& fileBlock, std::optional<ProvisionPlan> plan,
                     std::vector<ValueCounter> counters, RecordStore& store,
                     std::chrono::milliseconds lease = kDefaultLease, AttemptSource source = {});

    // The order for the unit: the station's with the unit's own values
    // after it, its plan row claimed in the store. False with why when the
    // unit is to be left alone: also while an earlier attempt cannot be
    // stored.
    bool OrderFor(const std::u16string& serial, WriteOrder& order, std::string& refusal);

    // Stores the attempt, using up or giving back the unit's plan row. False
    // with why when it could not be stored (then attempt.id is 0 and the
    // attempt is kept, to be stored before the next unit is served) or a
    // row went to another unit meanwhile (stored all the same).
    bool Record(const ProvisionRecord& record, ProvisionAttempt& attempt, std::string& error);

    // Stores the attempts kept; false with why while any is left or when a
    // row stored went to another unit meanwhile.
    bool StorePending(std::string& error);
    const std::vector<ProvisionAttempt>& Pending() const { return m_pending; }

private:
    WriteOrder m_order;
    PropertyBlock m_fileBlock;
    std::optional<ProvisionPlan> m_plan;
    UnitValueSource m_counters;
    RecordStore& m_store;
    std::chrono::milliseconds m_lease;
    AttemptSource m_source;
    std::map<std::string, int> m_claims;  // serial -> plan row claimed for it
    std::vector<ProvisionAttempt> m_pending;
    std::int64_t m_lastStored = 0;
};
