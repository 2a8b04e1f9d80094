/*
 * Checks which items are checked and which value controls are enabled after the all-items box or
 * an item box has changed. A test lays out the dialog for a unit type, writes the same type into
 * the block, sets check boxes and then calls the enabling code by hand. The last test writes a
 * channel and a power into the block instead and compares the rebuilt lists and their selections
 * with expected ones.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "block/block_items.h"
#include "form/item_enabling.h"
#include "form/unit_layout.h"
#include "support/control_expectations.h"
#include "form/dialog_controls_fixture.h"

namespace {

class EnablingTest : public DialogControlsFixture {};

TEST_F(EnablingTest, AllItemsOnForATemperatureNode)
{
    ApplyUnitLayout(ops, 0);
    // The enabling calls are given the block, not a type number, so it has to name the type the
    // layout was applied for.
    block[kUnitTypeOffset] = 0;
    ops.SetCheck(1016, true);  // hidden for this type: must keep its state
    ops.SetCheck(1230, true);  // hidden, but cleared by the type rule
    ops.EnableControl(1008, false);  // shown but disabled: left alone

    ops.SetCheck(1086, true);
    ApplyAllItemsSelection(ops, block);

    ExpectChecked(ops, {1006, 1010, 1012, 1021, 1229, 1007, 1016,
                        1225, 1193, 1238, 1243, 1250, 1247, 1052, 1048, 1049, 1050, 1051});
    ExpectChecked(ops, {1008, 1025, 1014, 1227, 1230, 1275, 1277, 1279, 1282}, false);
    // The enabling follows at once.
    ExpectEnabled(ops, {1087, 1231, 1067});
    ExpectEnabled(ops, {1088, 1233}, false);
}

TEST_F(EnablingTest, TypeRulesOfTheAllItemsBox)
{
    struct Case {
        std::uint8_t type;
        std::vector<int> on;
        std::vector<int> off;
    };
    const Case cases[] = {
        {32, {1227}, {1229, 1230, 1275}},
        {1, {1229, 1230}, {1227, 1282}},
        {3, {1229, 1230}, {1227}},
        {22, {1275, 1277, 1279, 1282}, {1227, 1229, 1230}},
        {21, {1007}, {1227, 1229, 1230}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        ApplyUnitLayout(ops, c.type);
        block[kUnitTypeOffset] = c.type;
        // Checked beforehand, so finding them off shows that the rule cleared them, not that they
        // were never set.
        for (int id : c.off)
            ops.SetCheck(id, true);
        ops.SetCheck(1086, true);
        ApplyAllItemsSelection(ops, block);
        ExpectChecked(ops, c.on);
        ExpectChecked(ops, c.off, false);
    }
}

TEST_F(EnablingTest, AllItemsOffClearsEveryItemAndDisablesEveryValue)
{
    ApplyUnitLayout(ops, 16);
    block[kUnitTypeOffset] = 16;
    for (const BlockItem& item : kBlockItems)
        ops.SetCheck(item.checkBox, true);
    UpdateItemEnabling(ops, block);

    ops.SetCheck(1086, false);
    ApplyAllItemsSelection(ops, block);

    for (const BlockItem& item : kBlockItems)
        EXPECT_FALSE(ops.IsChecked(item.checkBox)) << item.checkBox;
    for (const ItemEnablingRow& row : kItemEnablingTable) {
        for (int value : row.values) {
            // A row's unused places hold 0, which is no control.
            if (value != 0) {
                EXPECT_TRUE(ops.IsControlDisabled(value)) << value;
            }
        }
    }
}

TEST_F(EnablingTest, ModbusRtuNodeKeepsDataLengthDisabled)
{
    ApplyUnitLayout(ops, 35);
    block[kUnitTypeOffset] = 35;
    ops.SetCheck(1025, true);
    UpdateItemEnabling(ops, block);
    ExpectEnabled(ops, {1075, 1077, 1078, 1093, 1095, 1096});
    // The item is checked, yet these two stay disabled: for type 35 the type outweighs the item.
    ExpectEnabled(ops, {1076, 1094}, false);

    ops.SetCheck(1025, false);
    UpdateItemEnabling(ops, block);
    ExpectEnabled(ops, {1075}, false);
}

TEST_F(EnablingTest, HiddenCheckedItemEnablesItsValues)
{
    ApplyUnitLayout(ops, 0);  // hides the relay item
    ops.SetCheck(1016, true);
    // Enabling goes by the state of the check box, not by whether it is shown.
    UpdateItemEnabling(ops, block);
    for (int id : {1067, 1068, 1069, 1070, 1071, 1085, 1091}) {
        EXPECT_FALSE(ops.IsControlDisabled(id)) << id;
        EXPECT_FALSE(ops.IsControlVisible(id)) << id;
    }
}

ComboEntries Channels(bool withHighBand)
{
    ComboEntries entries = {{"", -1}};
    auto add = [&](int first, int last) {
        for (int n = first; n <= last; ++n)
            entries.emplace_back(std::to_string(n), n);
    };
    // The blank entry, 7 channels and 27 channels make 35 entries; the high band adds 12 more for
    // 47.
    add(25, 31);
    add(34, 60);
    if (withHighBand)
        add(64, 75);
    return entries;
}

TEST_F(EnablingTest, PowerAndChannelListsFollowTheBlock)
{
    const ComboEntries lowPowerOnly = {{"", -1}, {"1mW 出力", 1}};
    const ComboEntries bothPowers = {{"", -1}, {"20mW出力", 0}, {"1mW 出力", 1}};
    struct Case {
        std::uint8_t channel;
        std::uint8_t power;
        ComboEntries powers;
        std::string selectedPower;
        std::string selectedChannel;
    };
    // Channels 25, 32, 40 and 60 offer both powers; 24, 61, 70 and 75 offer 1mW alone. Channel 32
    // is in neither channel range, so the blank entry is selected. Channel 75 is found because
    // power 1 adds the high band, while 70 with power 0 is not. Power 2 has no entry and selects
    // the blank one.
    const Case cases[] = {
        {70, 0, lowPowerOnly, "", ""},
        {32, 0, bothPowers, "20mW出力", ""},
        {24, 0, lowPowerOnly, "", ""},
        {61, 1, lowPowerOnly, "1mW 出力", ""},
        {25, 0, bothPowers, "20mW出力", "25"},
        {60, 1, bothPowers, "1mW 出力", "60"},
        {75, 1, lowPowerOnly, "1mW 出力", "75"},
        {40, 2, bothPowers, "", "40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << int(c.channel) << ", power " << int(c.power));
        block[2] = c.channel;
        block[3] = c.power;
        RebuildChannelList(ops, block);
        EXPECT_EQ(Entries(1065), c.powers);
        EXPECT_EQ(Entries(1089), Channels(c.power == 1));
        // An empty string means that the blank entry is selected; no selection at all would give a
        // different text and fail.
        EXPECT_EQ(SelectedText(1065), c.selectedPower);
        EXPECT_EQ(SelectedText(1089), c.selectedChannel);
    }
}

}  // namespace
