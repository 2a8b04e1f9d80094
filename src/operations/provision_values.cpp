#include "operations/provision_values.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <unordered_set>

#include "block/property_block.h"
#include "common/safe_text.h"
#include "form/headless_controls.h"
#include "form/item_enabling.h"
#include "form/item_input.h"
#include "form/item_keys.h"

namespace {

constexpr char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";

// The cells of one CSV record from at; at moves past its line end. False
// on a quote left open.
bool ReadCsvRecord(const std::string& text, std::size_t& at, std::vector<std::string>& cells, std::string& raw)
{
    // One empty cell stands from the start, so back() is valid before any character is read.
    cells.assign(1, std::string());
    const std::size_t start = at;
    bool quoted = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (quoted) {
            if (c != '"') {
                cells.back() += c;
            } else if (at + 1 < text.size() && text[at + 1] == '"') {
                // A doubled quote inside quotes stands for one: "a""b" gives a"b. The extra step
                // keeps the second quote from closing the cell.
                cells.back() += '"';
                ++at;
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            cells.emplace_back();
        } else if (c == '\n' || c == '\r') {
            break;
        } else {
            cells.back() += c;
        }
    }
    raw = text.substr(start, at - start);
    // Takes one line end at most, CRLF, CR or LF, so a blank line comes back as a record of its
    // own with empty raw.
    if (at < text.size() && text[at] == '\r') ++at;
    if (at < text.size() && text[at] == '\n') ++at;
    return !quoted;
}

std::string FormatAddress(std::uint32_t address)
{
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

}  // namespace

std::string ValuesText(const ItemValues& values)
{
    std::string text;
    for (const auto& [key, value] : values) text += (text.empty() ? "" : "; ") + key + "=" + value;
    return text;
}

bool ParsePlan(const std::string& name, const std::string& text, ProvisionPlan& plan, std::string& error)
{
    plan = ProvisionPlan{name, {}, {}};
    // A spreadsheet's "CSV UTF-8" starts with a byte order mark.
    std::size_t at = text.rfind(kUtf8ByteOrderMark, 0) == 0 ? sizeof kUtf8ByteOrderMark - 1 : 0;
    std::vector<std::string> header;
    std::string raw;
    int line = 1;
    if (!ReadCsvRecord(text, at, header, raw) || raw.empty()) {
        error = "the first line names no columns";
        return false;
    }
    plan.header = raw;
    int serialColumn = -1;
    std::unordered_set<std::string> named;
    for (std::size_t i = 0; i < header.size(); ++i) {
        // Column names are the item keys whatever their case.
        std::string column = header[i];
        std::transform(column.begin(), column.end(), column.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        if (!named.insert(column).second) {
            error = "column '" + Excerpt(header[i]) + "' is named twice";
            return false;
        }
        if (column == kPlanSerialColumn) {
            serialColumn = static_cast<int>(i);
        } else if (FindItemKey(column) == nullptr) {
            error = "column '" + Excerpt(header[i]) + "' is neither serial nor an item key (unitsetter-cli items lists them)";
            return false;
        }
        header[i] = column;
    }
    std::vector<std::string> cells;
    std::unordered_set<std::string> serials;
    while (at < text.size()) {
        ++line;
        const std::string where = "line " + std::to_string(line) + ": ";
        if (!ReadCsvRecord(text, at, cells, raw)) {
            error = where + "a quote is not closed";
            return false;
        }
        if (raw.empty()) continue;
        if (cells.size() != header.size()) {
            error = where + std::to_string(cells.size()) + " cells, the header names " + std::to_string(header.size());
            return false;
        }
        PlanRow row;
        row.row = static_cast<int>(plan.rows.size()) + 1;
        row.text = raw;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (static_cast<int>(i) == serialColumn) row.serial = cells[i];
            else if (!cells[i].empty()) row.values.emplace_back(header[i], cells[i]);
        }
        if (!row.serial.empty() && !serials.insert(row.serial).second) {
            error = where + "serial " + Excerpt(row.serial) + " has a row already";
            return false;
        }
        plan.rows.push_back(std::move(row));
    }
    return true;
}

namespace {

// The unit types that show every item of values; none when no one type
// shows them all.
std::vector<std::uint32_t> TypesShowingAll(const ItemValues& values,
                                           const std::array<ItemUnitTypes, kItemKeys.size()>& showing)
{
    std::vector<std::uint32_t> types;
    for (std::size_t v = 0; v < values.size(); ++v) {
        const ItemKey* key = FindItemKey(values[v].first);
        const std::vector<std::uint32_t>& showingKey = showing[static_cast<std::size_t>(key - kItemKeys.data())].types;
        if (v == 0) {
            types = showingKey;
            continue;
        }
        std::vector<std::uint32_t> both;
        std::set_intersection(types.begin(), types.end(), showingKey.begin(), showingKey.end(), std::back_inserter(both));
        types = std::move(both);
    }
    return types;
}

// Empty when one of types takes the values, else the first one's refusal.
std::string TryValuesOnTypes(const ItemValues& values, const std::vector<std::uint32_t>& types)
{
    std::string refusal = "no unit type shows these items together";
    for (std::size_t t = 0; t < types.size(); ++t) {
        PropertyBlock block = UnreadPropertyBlock();
        block[kUnitTypeOffset] = static_cast<std::uint8_t>(types[t]);
        OpenChannelAndPowerLists(block);
        WriteOrder order;
        order.values = values;
        const WriteReport trial = TryOrderOnBlock(order, block);
        if (trial.result == WriteResult::Written) return {};
        if (t == 0) refusal = trial.text;
    }
    return refusal;
}

}  // namespace

bool CheckPlanValues(const ProvisionPlan& plan, std::string& error)
{
    const auto showing = UnitTypesShowingItems();
    // Rows of one plan mostly fill the same columns.
    std::map<std::vector<std::string>, std::vector<std::uint32_t>> typesByColumns;
    for (const PlanRow& row : plan.rows) {
        if (row.values.empty()) continue;
        std::vector<std::string> columns;
        for (const auto& [key, value] : row.values) columns.push_back(key);
        auto types = typesByColumns.find(columns);
        if (types == typesByColumns.end()) types = typesByColumns.emplace(columns, TypesShowingAll(row.values, showing)).first;
        std::string refusal;
        if (!types->second.empty()) {
            refusal = TryValuesOnTypes(row.values, types->second);
        } else {
            // No type shows the whole row: each value on the types that show it.
            for (const auto& value : row.values) {
                refusal = TryValuesOnTypes({value}, TypesShowingAll({value}, showing));
                if (!refusal.empty()) break;
            }
        }
        if (!refusal.empty()) {
            error = "row " + std::to_string(row.row) + ": " + refusal;
            return false;
        }
    }
    return true;
}

bool ParseCounter(const std::string& entry, ValueCounter& counter, std::string& error)
{
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos || equals == 0) {
        error = "--count takes KEY=START, not '" + entry + "'";
        return false;
    }
    // Filled aside, so counter stays untouched when the entry is refused.
    ValueCounter parsed;
    parsed.key = entry.substr(0, equals);
    const std::string start = entry.substr(equals + 1);
    if (const std::optional<std::uint32_t> address = ParseDottedAddress(start)) {
        parsed.address = true;
        parsed.start = *address;
        counter = parsed;
        return true;
    }
    // Digits must reach the end of the text: 12x stops at x and is refused, as is 4294967296,
    // which overflows 32 bits.
    const auto [next, failed] = std::from_chars(start.data(), start.data() + start.size(), parsed.start);
    if (start.empty() || failed != std::errc() || next != start.data() + start.size()) {
        error = "--count " + parsed.key + ": '" + start + "' is neither a number nor an address a.b.c.d";
        return false;
    }
    counter = parsed;
    return true;
}

std::optional<std::string> CounterValue(const ValueCounter& counter, std::uint64_t steps)
{
    const std::uint64_t value = std::uint64_t{counter.start} + steps;
    if (value > UINT32_MAX) return std::nullopt;
    const auto narrow = static_cast<std::uint32_t>(value);
    return counter.address ? FormatAddress(narrow) : std::to_string(narrow);
}

UnitValueSource::UnitValueSource(std::vector<ValueCounter> counters) : m_counters(std::move(counters)) {}

std::optional<CountedValues> UnitValueSource::Assign(const std::string& serial, std::string& why)
{
    // A unit served again before Use gets the same values, and no step is spent.
    if (const auto held = m_held.find(serial); held != m_held.end()) return held->second;
    CountedValues given{m_nextStep, {}};
    for (const ValueCounter& counter : m_counters) {
        const std::optional<std::string> value = CounterValue(counter, m_nextStep);
        // Returns before anything is held or stepped; units already holding values can still get
        // them.
        if (!value) {
            why = counter.key + " cannot step further";
            return std::nullopt;
        }
        given.values.emplace_back(counter.key, *value);
    }
    // Taken when given, not when used, so another serial cannot receive values still held for this
    // one.
    ++m_nextStep;
    // Units without a serial number cannot be told apart: they share one.
    m_held[serial] = given;
    return given;
}

// After this the same serial draws a new step; a serial that holds nothing is ignored.
void UnitValueSource::Use(const std::string& serial) { m_held.erase(serial); }
