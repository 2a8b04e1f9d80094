/*
 * Lays out the screen for a unit type through ControlOps: visibility first, then the refilled
 * lists, the Modbus RTU controls and the type-specific check boxes. Visibility comes from the
 * unit-type table, while list contents and kept check boxes are chosen by type numbers written
 * here, so a new type may need changes in both places. No state is kept here between calls.
 */
#include "form/unit_layout.h"

#include <array>
#include <map>
#include <span>

#include "form/control_ids.h"
#include "form/option_lists.h"
#include "form/unit_types.h"

namespace {

// A shorter list keeps the data values of the full one: 9.6k is 3 in all three, so a value means
// the same rate whatever the unit type.
constexpr OptionItem kBaudRatesRs485[] = {{"", -1}, {"4.8k", 2}, {"9.6k", 3}, {"19.2k", 4}, {"38.4k", 5}};
constexpr OptionItem kBaudRatesKmN1[] = {{"", -1}, {"9.6k", 3}, {"19.2k", 4}, {"38.4k", 5}};
constexpr OptionItem kBaudRatesAll[] = {{"", -1},   {"1.2k", 0},  {"2.4k", 1},  {"4.8k", 2},  {"9.6k", 3},
                                       {"19.2k", 4}, {"38.4k", 5}, {"57.6k", 6}, {"115.2k", 7}};

constexpr OptionItem kTimeoutsShort[] = {{"", -1}, {"100ms", 0}};
constexpr OptionItem kTimeoutsAll[] = {{"", -1},    {"100ms", 0}, {"200ms", 1}, {"300ms", 2}, {"400ms", 3},
                                      {"500ms", 4}, {"600ms", 5}, {"700ms", 6}, {"800ms", 7}};

constexpr OptionItem kIntervalsAi[] = {{"", -1}, {"無し", 0}, {"5分", 2}, {"10分", 3}, {"1時間", 5}};
constexpr OptionItem kIntervalsLong[] = {{"", -1}, {"無し", 0},  {"1分", 1},  {"5分", 2},
                                        {"10分", 3}, {"30分", 4}, {"1時間", 5}};
constexpr OptionItem kIntervalsShort[] = {{"", -1}, {"無し", 0}, {"1分", 1}, {"5分", 2}, {"10分", 3}};

std::span<const OptionItem> BaudRatesFor(std::uint32_t unitType)
{
    if (unitType == 33 || unitType == 34 || unitType == 35)
        return kBaudRatesRs485;
    if (unitType == 40)
        return kBaudRatesKmN1;
    return kBaudRatesAll;
}

std::span<const OptionItem> TimeoutsFor(std::uint32_t unitType)
{
    if (unitType == 33)
        return kTimeoutsShort;
    return kTimeoutsAll;
}

std::span<const OptionItem> IntervalsFor(std::uint32_t unitType)
{
    if (unitType == 193)
        return kIntervalsAi;
    if (unitType == 13 || unitType == 22)
        return kIntervalsLong;
    return kIntervalsShort;
}

// Check boxes of one kind of unit, cleared on every other layout. Unused
// box slots hold 0, unused type slots -1.
struct TypeSpecificItems {
    std::array<int, 9> boxes;
    std::array<int, 3> keptFor;
};

// A type may be named in several rows and keeps the boxes of each: type 1 keeps 1229 and 1230,
// type 0 only 1229. Code 0 is a real unit type, which is why unused type slots hold -1.
constexpr TypeSpecificItems kTypeSpecificItems[] = {
    {{1044, 1046}, {10, -1, -1}},
    {{1119, 1120}, {15, -1, -1}},
    {{1121, 1138, 1155, 1183, 1189, 1190, 1191, 1192, 1140}, {16, 17, 18}},
    {{1193}, {224, 225, -1}},
    {{1227}, {32, -1, -1}},
    {{1229}, {0, 1, 3}},
    {{1230}, {1, 3, -1}},
    {{1275, 1277, 1279, 1282}, {22, -1, -1}},
};

void RefillCombo(ControlOps& ops, int combo, std::span<const OptionItem> entries)
{
    if (!ops.HasControl(combo))
        return;
    // The layout can be applied again for another type, and without the reset the new entries
    // would be added to the old ones. No entry is selected here.
    ops.ComboReset(combo);
    for (const OptionItem& entry : entries) AddOption(ops, combo, std::string(entry.text), entry.data);
}

void Assign(std::map<int, bool>& visibility, const LayoutIdList& ids, bool shown)
{
    for (std::size_t i = 0; i < kMaxLayoutIds && ids[i] != 0; ++i)
        visibility[ids[i]] = shown;
}

void ApplyVisibility(ControlOps& ops, std::uint32_t unitType)
{
    // Collecting the states first gives each id one final value, so a control does not pass
    // through its base state on the way. For type 252, id 1088 becomes true from the base list and
    // then false from the record.
    std::map<int, bool> visibility;
    Assign(visibility, BaseShownControls, true);
    Assign(visibility, BaseHiddenControls, false);
    // A type without a record keeps the plain base layout.
    if (const UnitTypeRecord* record = FindUnitType(unitType)) {
        Assign(visibility, record->shown, true);
        Assign(visibility, record->hidden, false);
    }
    for (const auto& [id, shown] : visibility) {
        if (!ops.HasControl(id))
            continue;
        ops.ShowControl(id, shown);
        // A hidden item must not stay selected for writing.
        if (!shown)
            ops.SetCheck(id, false);
    }
}

void ApplyModbusRtuControls(ControlOps& ops, std::uint32_t unitType)
{
    const bool modbusRtu = unitType == kModbusRtuNodeType;
    if (ops.HasControl(kBroadcastCheckId)) {
        // Set in both cases, so that going from type 35 to another type enables the box again.
        ops.EnableControl(kBroadcastCheckId, !modbusRtu);
        if (modbusRtu)
            ops.SetCheck(kBroadcastCheckId, false);
    }
    if (!modbusRtu)
        return;
    ops.EnableControl(kDataLengthComboId, false);
    ops.EnableControl(kDataLengthLabelId, false);
    // The focus may sit on a control just disabled.
    ops.FocusPreviousControl();
}

void UncheckTypeSpecificItems(ControlOps& ops, std::uint32_t unitType)
{
    for (const TypeSpecificItems& group : kTypeSpecificItems) {
        bool kept = false;
        // The sign test is needed because -1 converts to 0xFFFFFFFF, which would match a unit type
        // of that value.
        for (int type : group.keptFor)
            kept = kept || (type >= 0 && static_cast<std::uint32_t>(type) == unitType);
        if (kept)
            continue;
        for (int box : group.boxes) {
            if (box != 0)
                ops.SetCheck(box, false);
        }
    }
}

}  // namespace

void ApplyUnitLayout(ControlOps& ops, std::uint32_t unitType)
{
    ApplyVisibility(ops, unitType);
    RefillCombo(ops, kBaudRateComboId, BaudRatesFor(unitType));
    RefillCombo(ops, kResponseTimeoutComboId, TimeoutsFor(unitType));
    ApplyModbusRtuControls(ops, unitType);
    RefillCombo(ops, kTransmitIntervalComboId, IntervalsFor(unitType));
    UncheckTypeSpecificItems(ops, unitType);
}
