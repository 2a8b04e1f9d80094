#pragma once
// A provisioning station: the order every unit gets, the values that differ
// per unit, and the record of every attempt, tied together for the
// provisioning loop.

#include <string>

#include "operations/provision_values.h"
#include "operations/provisioning.h"
#include "record/record_store.h"

// Tries the order with each plan row's values on the block of the order's
// file, as TryOrderOnBlock does; false with the first row's failure.
bool CheckPlanRows(const WriteOrder& order, const PropertyBlock& fileBlock, const ProvisionPlan& plan,
                   std::string& error);

class ProvisionStation {
public:
    // fileBlock: the block of order.file, on which per-unit values are
    // tried before a unit is touched.
    ProvisionStation(WriteOrder order, const PropertyBlock& fileBlock, UnitValueSource& values, RecordStore& store);

    // Enters the plan into the store and takes over which rows are used up.
    bool LoadPlan(std::string& error);

    // The order for the unit: the station's with the unit's own values
    // after it. False with why when the unit is to be left alone.
    bool OrderFor(const std::u16string& serial, WriteOrder& order, std::string& refusal);

    // Stores the attempt and uses up what the unit was given when it ended
    // verified. False with why when the store failed; the attempt is then
    // not recorded, and the station refuses every unit after it.
    bool Record(const ProvisionRecord& record, ProvisionAttempt& attempt, std::string& error);

private:
    WriteOrder m_order;
    PropertyBlock m_fileBlock;
    UnitValueSource& m_values;
    RecordStore& m_store;
    std::string m_station;
    std::string m_storeFailure;  // set once the record could not be stored
};
