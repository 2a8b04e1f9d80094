/*
 * Checks the option lists against the dialog and by their contents: every list is described once,
 * holds the expected entries and starts with nothing selected. The text of an entry is read by
 * selecting it, so a check for no selection has to come before the checks on texts. Entry data are
 * looked at apart from positions, since the two can differ. Two ways of filling are compared as
 * well: list by list, as the fixture does, and all lists in one step.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QWidget>
#include <set>
#include <string>

#include "screen/dialog_builder.h"
#include "form/option_lists.h"
#include "screen/qt_control_ops.h"
#include "form/dialog_template.h"
#include "form/dialog_controls_fixture.h"

namespace {

class OptionListsTest : public DialogControlsFixture {
protected:
    // The index of the item with text, or -1.
    int IndexOf(int id, const std::string& text)
    {
        // Text is read through the selection, so each step selects an entry: the match stays
        // selected, or the last entry if none matches.
        for (int i = 0; i < ops.ComboCount(id); ++i) {
            ops.ComboSelect(id, i);
            if (ops.GetText(id) == text) return i;
        }
        return -1;
    }

    // The item at index, selected, shows text and stands for data.
    void ExpectItem(int id, int index, const std::string& text, std::int32_t data)
    {
        ops.ComboSelect(id, index);
        EXPECT_EQ(ops.GetText(id), text) << "item " << index;
        EXPECT_EQ(ops.ComboGetItemData(id, index), data) << "item " << index;
    }
};

TEST(OptionListData, EveryListOfTheDialogIsDescribedOnce)
{
    // The first loop rules out repeated descriptions and ones for controls that are no list; the
    // second rules out lists without a description.
    std::set<int> described;
    for (const OptionListSpec& list : kOptionLists) {
        EXPECT_TRUE(described.insert(list.id).second) << list.id;
        const ControlTemplate* control = FindControlTemplate(list.id);
        ASSERT_NE(control, nullptr) << list.id;
        EXPECT_EQ(control->kind, ControlKind::List) << list.id;
    }
    for (const ControlTemplate& c : kDialogTemplate) {
        if (c.kind == ControlKind::List) {
            EXPECT_TRUE(described.count(c.id)) << c.id;
        }
    }
}

struct ListCase {
    int id;
    int count;
    const char* first;
    std::int32_t firstData;
    const char* last;
    std::int32_t lastData;
};

// The counts follow from the entries. For 1088 a blank entry and the 154 numbers from 101 to 254
// make 155; for 1089 the blank one, 25 to 31, 34 to 60 and 64 to 75 make 1 + 7 + 27 + 12 = 47. The
// last data need not match the last position: 1261 has 4 entries and ends with 23.
const ListCase kListCases[] = {
    {1087, 255, "0", 0, "254", 254},
    {1280, 256, "0", 0, "255", 255},
    {1088, 155, "", -1, "254", 254},
    {1089, 47, "", -1, "75", 75},
    {1065, 3, "", -1, "1mW 出力", 1},
    {1066, 8, "MAX", 0, "MAX-21dB", 7},
    {1072, 8, "MAX", 0, "MAX-21dB", 7},
    {1084, 4, "MAX", 0, "MAX-9dB", 3},
    {1085, 8, "0回", 0, "7回", 7},
    {1074, 7, "", -1, "1時間", 5},
    {1075, 9, "", -1, "115.2k", 7},
    {1081, 9, "", -1, "800ms", 7},
    {1105, 3, "", -1, "ｽﾚｰﾌﾞ[Modbusﾉｰﾄﾞ]", 1},
    {1116, 5, "", -1, "2000ms", 4},
    {1126, 5, "", -1, "三相3線(2CT)3P3W", 3},
    {1224, 4, "", -1, "三相3線(2CT)3P3W", 3},
    {1244, 4, "---", 0, "Both Edge", 3},
    {1245, 4, "---", 0, "Both Edge", 3},
    {1261, 4, "", -1, "約20m(RSSI:23)", 23},
    {1264, 6, "", -1, "熱電対T", 4},
    {1278, 5, "", -1, "Peak to Peak値", 3},
    {1283, 6, "", -1, "JIS準拠 Z軸出力", 5},
};

TEST_F(OptionListsTest, ListsHoldTheirItemsAndNothingIsSelected)
{
    // This has to run before ExpectItem, which selects entries and would spoil the check.
    for (const OptionListSpec& list : kOptionLists) EXPECT_EQ(ops.ComboCurrent(list.id), -1) << list.id;
    for (const ListCase& c : kListCases) {
        SCOPED_TRACE(c.id);
        ASSERT_EQ(ops.ComboCount(c.id), c.count);
        ExpectItem(c.id, 0, c.first, c.firstData);
        ExpectItem(c.id, c.count - 1, c.last, c.lastData);
    }
}

TEST_F(OptionListsTest, ItemDataAreTheBlockValuesNotPositions)
{
    struct Pick {
        int id;
        const char* text;
        std::int32_t data;
    };
    // A blank first entry shifts the positions: 20mW出力 in 1065 stands for 0 but cannot be at
    // position 0.
    const Pick picks[] = {
        {1283, "3軸合成出力", 255}, {1261, "約5m(RSSI:47)", 47}, {1261, "約10m(RSSI:35)", 35},
        {1116, "500ms", 1},        {1065, "20mW出力", 0},      {1223, "単相3線(2CT)1P3W", 2},
        {1088, "101", 101},        {1089, "34", 34},           {1089, "64", 64},
    };
    for (const Pick& p : picks) {
        const int index = IndexOf(p.id, p.text);
        ASSERT_GE(index, 0) << p.text;
        EXPECT_EQ(ops.ComboGetItemData(p.id, index), p.data) << p.text;
    }
    for (const char* absent : {"32", "33", "61", "62", "63"}) EXPECT_EQ(IndexOf(1089, absent), -1) << absent;

    // No item stands for 0 in 1116 or for 0 and 1 in 1283.
    for (int i = 0; i < ops.ComboCount(1116); ++i) EXPECT_NE(ops.ComboGetItemData(1116, i), 0);
    for (int i = 0; i < ops.ComboCount(1283); ++i) {
        EXPECT_NE(ops.ComboGetItemData(1283, i), 0);
        EXPECT_NE(ops.ComboGetItemData(1283, i), 1);
    }
}

TEST_F(OptionListsTest, FillingAgainAppendsAndSkipsMissingLists)
{
    FillOptionLists(ops);
    // The fixture has filled the lists already, so the 3 entries of 1065 become 6.
    EXPECT_EQ(ops.ComboCount(1065), 6);
    EXPECT_EQ(ops.ComboCurrent(1065), -1);

    // A dialog without some lists: the others are still filled.
    QWidget other;
    DialogControls controls = BuildDialogControls(other);
    // Taken out of the map before the controls are moved into partial, so 1087 cannot be found
    // there by its id.
    controls.byId.erase(1087);
    QtControlOps partial(other, std::move(controls));
    FillOptionLists(partial);
    EXPECT_EQ(partial.ComboCount(1087), 0);
    EXPECT_EQ(partial.ComboCount(1280), 256);
}

// The dialog fills each list in one step: the same entries as filling them
// one by one, after what a list held already, with nothing selected.
TEST_F(OptionListsTest, FillingAtOnceHoldsTheSameEntries)
{
    QWidget other;
    QtControlOps atOnce(other, BuildDialogControls(other));
    // One entry held beforehand moves those filled in later down by one: entry 0 of ops matches
    // entry 1 here.
    AddOption(atOnce, 1085, "before", 77);
    atOnce.FillOptionListsAtOnce();
    EXPECT_EQ(atOnce.ComboGetItemData(1085, 0), 77);
    for (const OptionListSpec& list : kOptionLists) {
        const int before = list.id == 1085 ? 1 : 0;
        ASSERT_EQ(atOnce.ComboCount(list.id), ops.ComboCount(list.id) + before) << list.id;
        EXPECT_EQ(atOnce.ComboCurrent(list.id), -1) << list.id;
        for (int i = 0; i < ops.ComboCount(list.id); ++i) {
            ops.ComboSelect(list.id, i);
            atOnce.ComboSelect(list.id, i + before);
            EXPECT_EQ(atOnce.GetText(list.id), ops.GetText(list.id)) << list.id << " " << i;
            EXPECT_EQ(atOnce.ComboGetItemData(list.id, i + before), ops.ComboGetItemData(list.id, i)) << list.id;
        }
    }

    // An entry filled at once takes new data as any other does, and the
    // list's model, which its popup draws from, gives its text and data.
    atOnce.ComboSetItemData(1066, 2, -5);
    EXPECT_EQ(atOnce.ComboGetItemData(1066, 2), -5);
    // The list came with 8 entries whose data start at 0 and end at 7, so finding -5 at 2 means
    // that the new data is used.
    EXPECT_EQ(atOnce.ComboFind(1066, -5), 2);
    EXPECT_EQ(atOnce.ComboFind(1085, 77), 0);
    auto* list = qobject_cast<QComboBox*>(atOnce.Widget(1066));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->findData(QVariant::fromValue<qint32>(-5)), 2);
    EXPECT_EQ(list->model()->index(2, 0).data(Qt::DisplayRole).toString(), QStringLiteral("MAX-6dB"));
    EXPECT_EQ(list->findText(QStringLiteral("MAX-9dB")), 3);
}

}  // namespace
