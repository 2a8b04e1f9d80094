#pragma once
// Which controls each kind of unit shows, and the unit's display name.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

inline constexpr std::size_t kMaxUnitTypeRecords = 240;
inline constexpr std::size_t kMaxLayoutIds = 240;
inline constexpr std::uint32_t kUnitTypeTableEnd = 0xFFFFFFFFu;

// The RS-485 Modbus RTU node: fixed data length, no broadcast.
inline constexpr std::uint32_t kModbusRtuNodeType = 35;

// A list of control ids ended by the first 0; one slot more than the longest
// list so that a full list still carries its end mark.
using LayoutIdList = std::array<int, kMaxLayoutIds + 1>;

// One id, or an inclusive range of ids, as the tables are written.
struct IdRange {
    constexpr IdRange(int id) : first(id), last(id) {}
    constexpr IdRange(int from, int to) : first(from), last(to) {}
    int first;
    int last;
};

constexpr LayoutIdList MakeIdList(std::initializer_list<IdRange> ranges)
{
    LayoutIdList list{};
    std::size_t n = 0;
    for (const IdRange& r : ranges) {
        for (int id = r.first; id <= r.last; ++id) {
            if (n >= kMaxLayoutIds || id == 0)
                throw "control id list too long or holding 0";  // fails the constant evaluation
            list[n++] = id;
        }
    }
    return list;
}

struct UnitTypeRecord {
    std::uint32_t code;
    const char* displayName;  // UTF-8
    LayoutIdList shown;
    LayoutIdList hidden;
};

// Ends with a record whose code is kUnitTypeTableEnd.
extern const UnitTypeRecord UnitTypeTable[];
extern const std::size_t UnitTypeTableSize;  // records including the end record

extern const LayoutIdList BaseShownControls;
extern const LayoutIdList BaseHiddenControls;

// Number of ids before the list's end mark.
constexpr std::size_t LayoutIdCount(const LayoutIdList& list)
{
    std::size_t n = 0;
    while (n < kMaxLayoutIds && list[n] != 0)
        ++n;
    return n;
}

// The first record for the unit type in table order, or nullptr.
const UnitTypeRecord* FindUnitType(std::uint32_t unitType);

// The name of a unit type without a record.
inline constexpr const char* kUnknownUnitTypeName = "不明";

// The text of the unit-type field: the display name, or "不明" when the
// type has no record, followed by " (0x%02X)".
std::string UnitTypeText(std::uint32_t unitType);
// The code alone: "0x%02X".
std::string UnitTypeCode(std::uint32_t unitType);
