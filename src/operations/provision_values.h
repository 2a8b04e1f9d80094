#pragma once
// The values that differ from unit to unit when provisioning: the rows of a
// plan, and counters that step per unit. Which row goes to which unit the
// record decides (it may be shared by several stations); the counters' next
// values are the station's own: used up only once a unit's write was
// verified, given again to a unit that failed when it is served next.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "operations/headless_operations.h"

inline constexpr char kPlanSerialColumn[] = "serial";

// A plan of a few hundred thousand rows fits many times over; anything
// larger (or a device such as /dev/zero) is refused before it is parsed.
inline constexpr std::size_t kMaxPlanFileBytes = 16 * 1024 * 1024;

struct PlanRow {
    int row = 0;         // 1 for the first row after the header
    std::string serial;  // empty: handed out in order
    ItemValues values;   // the row's non-empty cells, in column order
    std::string text;    // the row as written in the file
};

struct ProvisionPlan {
    std::string name;
    std::string header;  // the first line as written
    std::vector<PlanRow> rows;
};

// "unit-id=11; ip-address=192.168.1.20": values as a log, a report or the
// station's record view holds them.
std::string ValuesText(const ItemValues& values);

// A CSV plan: a header naming serial and item keys in any case, one row per
// unit (cells may be quoted as RFC 4180 quotes them), after a UTF-8 byte
// order mark if there is one. An empty cell leaves the item as the order
// has it. False with why: an unknown or repeated column, a row of another
// width, a serial named twice, a broken quote.
bool ParsePlan(const std::string& name, const std::string& text, ProvisionPlan& plan, std::string& error);

// Types each row's values, in column order, into the screen of a unit type
// that shows the row's items, as provision types them: without an order
// file the type is any that shows them and takes the values, on a block
// whose channel and power let every entry of either list be chosen. False
// with the first row's refusal ("row N: KEY: why").
bool CheckPlanValues(const ProvisionPlan& plan, std::string& error);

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

// What one unit is given by the counters.
struct CountedValues {
    std::uint64_t step = 0;
    ItemValues values;
};

class UnitValueSource {
public:
    explicit UnitValueSource(std::vector<ValueCounter> counters);

    bool HasCounters() const { return !m_counters.empty(); }
    // The counters' values for the unit: the ones it was given before if
    // it has not used them up, else the next; none, with why, past the end.
    std::optional<CountedValues> Assign(const std::string& serial, std::string& why);
    // The unit was written and verified: its values are used up.
    void Use(const std::string& serial);

private:
    std::vector<ValueCounter> m_counters;
    std::map<std::string, CountedValues> m_held;  // given to a unit not yet done
    std::uint64_t m_nextStep = 0;
};
