/*
 * Applies unit layouts to the dialog's real controls and checks what a change of type leaves
 * behind: visible controls, list entries, check marks and disabled states. Several tests first put
 * the controls into a state the layout has to undo, since a fresh dialog could pass without it.
 * Layout and item enabling stay separate steps: the layout can disable the data length, but giving
 * it back takes the enabling call with the type in the block. The last test checks the text that
 * names a type.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "form/item_enabling.h"
#include "form/unit_layout.h"
#include "form/unit_types.h"
#include "form/dialog_controls_fixture.h"

namespace {

class LayoutTest : public DialogControlsFixture {};

// Takes the set by value, so the shared base sets stay as they are.
std::set<int> Join(std::set<int> a, std::initializer_list<int> b)
{
    a.insert(b);
    return a;
}

// Both ends are included: 1075 to 1078 gives four ids.
std::set<int> Range(int first, int last)
{
    std::set<int> ids;
    for (int id = first; id <= last; ++id)
        ids.insert(id);
    return ids;
}

std::set<int> Union(std::set<int> a, const std::set<int>& b)
{
    a.insert(b.begin(), b.end());
    return a;
}

// What shows for a type without controls of its own; the expectations below add to it or, for 252,
// also take away.
const std::set<int> kBase = {1006, 1087, 1008, 1088, 1010, 1089, 1012, 1065, 1103, 1104};

TEST_F(LayoutTest, EachTypeShowsItsOwnControlsAndHidesTheRest)
{
    const std::set<int> serialPort = Union(Range(1075, 1078), Range(1093, 1096));
    const std::set<int> spyUnit = [&] {
        std::set<int> ids = Union(kBase, serialPort);
        // Type 252 hides two controls that the base shows, which adding ids could not express.
        ids.erase(1008);
        ids.erase(1088);
        return Join(ids, {1025, 1106, 1111});
    }();
    const std::map<std::uint32_t, std::set<int>> expected = {
        {0, Join(kBase, {1007, 1021, 1074, 1102, 1229, 1231, 1232, 1234, 1280})},
        {35, Join(Union(kBase, serialPort), {1016, 1025, 1034, 1067, 1105})},
        {252, spyUnit},
        {254, Join(Union(kBase, Union(Range(1028, 1033), Range(1036, 1039))), {1061, 1062})},
        // Known types without controls of their own, and codes without a record.
        {11, kBase},
        {37, kBase},
        {38, kBase},
        {39, kBase},
        {239, kBase},
        {4, kBase},
        {100, kBase},
    };
    for (const auto& [type, visible] : expected) {
        SCOPED_TRACE(type);
        ApplyUnitLayout(ops, 16);  // a layout with many controls to take down
        ApplyUnitLayout(ops, type);
        // Comparing whole sets catches both a missing control and one left over from layout 16.
        EXPECT_EQ(VisibleSettings(), visible);
    }
}

TEST_F(LayoutTest, ListsFollowTheUnitType)
{
    const ComboEntries allBaudRates = {{"", -1},    {"1.2k", 0},  {"2.4k", 1},  {"4.8k", 2},  {"9.6k", 3},
                                       {"19.2k", 4}, {"38.4k", 5}, {"57.6k", 6}, {"115.2k", 7}};
    // A shorter list keeps the data of the full one: 4.8k is entry 1 here but still stands for 2.
    const ComboEntries rs485BaudRates = {{"", -1}, {"4.8k", 2}, {"9.6k", 3}, {"19.2k", 4}, {"38.4k", 5}};
    const ComboEntries allTimeouts = {{"", -1},    {"100ms", 0}, {"200ms", 1}, {"300ms", 2}, {"400ms", 3},
                                      {"500ms", 4}, {"600ms", 5}, {"700ms", 6}, {"800ms", 7}};
    const ComboEntries shortIntervals = {{"", -1}, {"無し", 0}, {"1分", 1}, {"5分", 2}, {"10分", 3}};
    const ComboEntries longIntervals = {{"", -1},   {"無し", 0}, {"1分", 1},   {"5分", 2},
                                        {"10分", 3}, {"30分", 4}, {"1時間", 5}};
    struct Case {
        std::uint32_t type;
        int combo;
        ComboEntries entries;
    };
    const Case cases[] = {
        {40, 1075, {{"", -1}, {"9.6k", 3}, {"19.2k", 4}, {"38.4k", 5}}},
        {33, 1075, rs485BaudRates},
        {34, 1075, rs485BaudRates},
        {35, 1075, rs485BaudRates},
        {255, 1075, allBaudRates},
        {100, 1075, allBaudRates},
        {33, 1081, {{"", -1}, {"100ms", 0}}},
        {34, 1081, allTimeouts},
        {100, 1081, allTimeouts},
        {193, 1074, {{"", -1}, {"無し", 0}, {"5分", 2}, {"10分", 3}, {"1時間", 5}}},
        {13, 1074, longIntervals},
        {22, 1074, longIntervals},
        {0, 1074, shortIntervals},
        {100, 1074, shortIntervals},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", list " << c.combo);
        ApplyUnitLayout(ops, 193);  // shortest lists first: a refill must not keep them
        // Type 33 cuts 1081 down to the blank entry and 100ms, so type 34 must bring the other
        // seven back.
        ApplyUnitLayout(ops, 33);
        // Entry 1 exists even in the shortest of these lists. Selecting it makes the -1 below a
        // result of the refill.
        ops.ComboSelect(c.combo, 1);
        ApplyUnitLayout(ops, c.type);
        EXPECT_EQ(Entries(c.combo), c.entries);
        EXPECT_EQ(ops.ComboCurrent(c.combo), -1) << "a refilled list keeps no selection";
    }
}

TEST_F(LayoutTest, ModbusRtuNodeDisablesBroadcastAndDataLength)
{
    for (int id : {1057, 1076, 1094})
        ops.EnableControl(id, true);
    ops.SetCheck(1057, true);

    ApplyUnitLayout(ops, 35);
    EXPECT_FALSE(ops.IsChecked(1057));
    EXPECT_TRUE(ops.IsControlDisabled(1057));
    EXPECT_TRUE(ops.IsControlDisabled(1076));
    EXPECT_TRUE(ops.IsControlDisabled(1094));

    // Another type gives the broadcast back; the data length is the item
    // enabling's business.
    ApplyUnitLayout(ops, 33);
    EXPECT_FALSE(ops.IsControlDisabled(1057));
    EXPECT_TRUE(ops.IsControlDisabled(1076));
    block[kUnitTypeOffset] = 33;
    ops.SetCheck(1025, true);
    // With type 33 in the block and 1025 checked, the data length is enabled again; type 35 would
    // keep it disabled.
    UpdateItemEnabling(ops, block);
    EXPECT_FALSE(ops.IsControlDisabled(1076));
    EXPECT_FALSE(ops.IsControlDisabled(1094));
}

TEST_F(LayoutTest, CheckedBoxHiddenByTheNextLayoutReadsUnchecked)
{
    ApplyUnitLayout(ops, 33);
    ops.SetCheck(1016, true);
    ops.SetCheck(1025, true);
    ops.SetCheck(1067, true);
    ApplyUnitLayout(ops, 0);
    EXPECT_FALSE(ops.IsChecked(1016));
    EXPECT_FALSE(ops.IsChecked(1025));
    EXPECT_FALSE(ops.IsChecked(1067)) << "value check boxes are hidden and cleared too";
    // The layout for 33 applies once more, but the check mark lost on the way does not return.
    ApplyUnitLayout(ops, 33);
    EXPECT_FALSE(ops.IsChecked(1016));
}

TEST_F(LayoutTest, TypeSpecificItemsAreClearedUnlessTheTypeUsesThem)
{
    struct Case {
        std::uint32_t type;
        std::vector<int> kept;     // stay checked
        std::vector<int> cleared;  // end unchecked
    };
    // Close types can differ by one box: 1230 stays checked for type 1 and is cleared for type 0,
    // while 1229 stays for both.
    const Case cases[] = {
        // 21 shows the CO2 offset but does not keep it selected.
        {21, {1007, 1021}, {1227, 1229, 1230}},
        {32, {1227, 1016}, {1229, 1230}},
        {0, {1229}, {1227, 1230}},
        {1, {1229, 1230}, {1227}},
        {10, {1044, 1046}, {1119, 1121}},
        {15, {1119, 1120}, {1044, 1121}},
        {18, {1121, 1138, 1140, 1155, 1183, 1189, 1192}, {1193}},
        {224, {1193}, {1121, 1275}},
        {22, {1275, 1277, 1279, 1282}, {1229}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ApplyUnitLayout(ops, c.type);
        for (const auto* ids : {&c.kept, &c.cleared}) {
            for (int id : *ids)
                ops.SetCheck(id, true);
        }
        // The first call only set the starting point. This second one, made after every listed box
        // was checked, does the clearing that is tested.
        ApplyUnitLayout(ops, c.type);
        for (int id : c.kept)
            EXPECT_TRUE(ops.IsChecked(id)) << id;
        for (int id : c.cleared)
            EXPECT_FALSE(ops.IsChecked(id)) << id;
    }
    ApplyUnitLayout(ops, 21);
    // Cleared does not mean hidden: 1227 can be seen for type 21 although its check mark is taken
    // away.
    EXPECT_TRUE(ops.IsControlVisible(1227));
}

struct ControlState {
    bool visible;
    bool disabled;
    bool checked;
    ComboEntries entries;
    int current;
    // Compares every field in turn, so a field added later is compared too.
    bool operator==(const ControlState&) const = default;
};

TEST_F(LayoutTest, ApplyingTheSameTypeTwiceChangesNothing)
{
    auto snapshot = [this] {
        std::map<int, ControlState> states;
        for (const ControlTemplate& control : kDialogTemplate) {
            if (control.id == kUnnamedControl)
                continue;
            states[control.id] = {ops.IsControlVisible(control.id), ops.IsControlDisabled(control.id),
                                  ops.IsChecked(control.id), Entries(control.id), ops.ComboCurrent(control.id)};
        }
        return states;
    };
    // 100 has no record in the type table, so the plain base layout is repeated as well.
    for (std::uint32_t type : {35u, 252u, 16u, 193u, 100u}) {
        SCOPED_TRACE(type);
        ApplyUnitLayout(ops, type);
        const auto first = snapshot();
        ApplyUnitLayout(ops, type);
        EXPECT_TRUE(snapshot() == first);
    }
}

TEST(UnitTypeText, NameOrUnknownWithTheCode)
{
    // The code is printed as two hexadecimal digits, with a leading zero where needed: 11 gives
    // 0x0B and 250 gives 0xFA.
    const std::pair<std::uint32_t, std::string> cases[] = {
        {255, "*TR-851*-1000 RS-232Cベース (0xFF)"},
        {0, "*TR-8740-1*01 温度センサノード (0x00)"},
        {11, "*TR-869*-1010 人感センサノード イベントドリブン (0x0B)"},
        // The first of the two records for 251 wins.
        {251, "*TB-854*-1000 Armadillo G3L アドオンモジュール (0xFB)"},
        {4, "不明 (0x04)"},
        {250, "不明 (0xFA)"},
    };
    for (const auto& [type, text] : cases)
        EXPECT_EQ(UnitTypeText(type), text);
}

}  // namespace
