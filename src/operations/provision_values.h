#pragma once
// The values that differ from unit to unit when provisioning: the rows of a
// plan, and counters that step per unit. A unit is given a plan row and the
// counters' next values when it is served; they are used up only once its
// write was verified, and a unit that failed gets the same again when it is
// served next.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "operations/headless_operations.h"


inline constexpr char kPlanSerialColumn[] = "serial";

struct PlanRow {
    int row = 0;         // 1 for the first row after the header
    std::string serial;  // empty: handed out in order
    ItemValues values;   // the row's non-empty cells, in column order
    std::string text;    // the row as written in the file
};

struct ProvisionPlan {
    std::string name;
    std::vector<PlanRow> rows;
};

// A CSV plan: a header naming serial and item keys, one row per unit (cells
// may be quoted as RFC 4180 quotes them). An empty cell leaves the item as
// the order has it. False with why: an unknown or repeated column, a row of
// another width, a serial named twice, a broken quote.
bool ParsePlan(const std::string& name, const std::string& text, ProvisionPlan& plan, std::string& error);

// A number or an IPv4 address a.b.c.d that steps by one per unit.
struct ValueCounter {
    std::string key;
    bool address = false;
    std::uint32_t start = 0;
};
// KEY=START; false with why.
bool ParseCounter(const std::string& entry, ValueCounter& counter, std::string& error);
// The counter's value after steps units; none past its range.
std::optional<std::string> CounterValue(const ValueCounter& counter, std::uint64_t steps);

// What one unit is given.
struct UnitAssignment {
    std::optional<int> planRow;
    std::optional<std::uint64_t> step;  // counters' steps, when there are counters
    ItemValues values;
};

class UnitValueSource {
public:
    UnitValueSource(std::optional<ProvisionPlan> plan, std::vector<ValueCounter> counters);

    bool HasPlan() const { return m_plan.has_value(); }
    const ProvisionPlan& Plan() const { return *m_plan; }
    // Rows used up before (by an earlier run, as the record says).
    void MarkUsed(int row);
    std::size_t RowsLeft() const;

    // The values for the unit; none, with why, when it is to be refused.
    std::optional<UnitAssignment> Assign(const std::string& serial, std::string& why);
    // What the unit was given and has not used up yet.
    std::optional<UnitAssignment> Held(const std::string& serial) const;
    // The unit was written and verified: its row and counter values are used up.
    void Use(const std::string& serial);

private:
    const PlanRow* RowFor(const std::string& serial, std::string& why) const;
    bool RowHeld(int row) const;

    std::optional<ProvisionPlan> m_plan;
    std::vector<ValueCounter> m_counters;
    std::vector<int> m_used;
    std::map<std::string, UnitAssignment> m_held;  // given to a unit not yet done
    std::uint64_t m_nextStep = 0;
};
