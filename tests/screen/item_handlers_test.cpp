// The dialog's own handlers, driven through its controls' notifications.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <set>
#include <string>

#include "block/block_items.h"
#include "block/data_exchange.h"
#include "block/sync_block_and_screen.h"
#include "screen/control_widgets.h"
#include "screen/qvl_dlg.h"
#include "screen/recording_prompter.h"
#include "form/dialog_template.h"
#include "form/item_enabling.h"
#include "form/unit_layout.h"
#include "support/control_expectations.h"

namespace {

// Drives the dialog as a user would: ShowUnit puts a unit on the screen, Click and Pick act on its
// widgets, and the tests read the outcome from dlg.m_block, the controls and the focus. dlg is
// declared before ops, which refers into it, and the constructor fills the lists before anything
// selects in them.
class HandlersTest : public ::testing::Test {
protected:
    HandlersTest() : ops(dlg.Controls()) { dlg.FillOptionLists(); }

    QWidget* Widget(int id) { return dlg.QtControls().Widget(id); }

    // The control that has the keyboard focus, 0 for none of the table's.
    int FocusedControl()
    {
        // focusWidget() is the dialog's own record of the focus and does not need the window to be
        // active, which an offscreen run may not give.
        for (const ControlTemplate& control : kDialogTemplate) {
            if (control.id != kUnnamedControl && Widget(control.id) == dlg.focusWidget())
                return control.id;
        }
        return 0;
    }

    // click() toggles a check box and emits its signals as a user's click does, but leaves the
    // focus where it is and does nothing on a disabled button.
    void Click(int id) { qobject_cast<QAbstractButton*>(Widget(id))->click(); }

    // What the list reports when the user picks an entry.
    void Pick(int combo, int index)
    {
        // Qt emits activated for a user's choice but not when the program sets the selection, so
        // it is emitted by hand, after the selection that the handler will read.
        ops.ComboSelect(combo, index);
        Q_EMIT qobject_cast<DropDownList*>(Widget(combo))->activated(index);
    }

    int IndexOf(int combo, std::int32_t data)
    {
        for (int i = 0; i < ops.ComboCount(combo); ++i) {
            if (ops.ComboGetItemData(combo, i) == data)
                return i;
        }
        return -1;
    }

    std::int32_t SelectedData(int combo)
    {
        const int current = ops.ComboCurrent(combo);
        return current < 0 ? -2 : ops.ComboGetItemData(combo, current);
    }

    // Lays out a unit of the type and shows a block that passes every check.
    void ShowUnit(std::uint8_t type, std::uint8_t channel, std::uint8_t power)
    {
        dlg.m_block.fill(0);
        dlg.m_block[kUnitTypeOffset] = type;
        dlg.m_block[2] = channel;
        dlg.m_block[3] = power;
        // A port is two bytes, low byte first, so 80 here and the 0 after it make 80. Port 0,
        // which fill(0) leaves, would fail the check.
        for (std::size_t port : {48, 50, 52})
            dlg.m_block[port] = 80;
        ApplyUnitLayout(ops, type);
        // The channels on offer depend on the power byte: with power 1 the list goes on past 60,
        // so it is rebuilt before the exchange selects the block's channel.
        RebuildChannelList(ops, dlg.m_block);
        DataExchange exchange(ops, false);
        ASSERT_TRUE(SyncBlockAndScreen(exchange, dlg.m_block, true));
    }

    RecordingPrompter prompter;
    CQVLDlg dlg;
    ControlOps& ops;
};

TEST_F(HandlersTest, ValueChangesReachExactlyTheValueControls)
{
    std::set<int> expected;
    for (int id = 1072; id <= 1085; ++id)
        expected.insert(id);
    // The loop gives 14 ids and this insert 37, which makes 51; the next one adds 16. The size
    // check below would catch an id entered twice.
    expected.insert({1065, 1066, 1087, 1088, 1089, 1105, 1115, 1116, 1126, 1129, 1194, 1195, 1196, 1226, 1237,
                     1241, 1242, 1244, 1245, 1246, 1251, 1252, 1255, 1256, 1257, 1261, 1262, 1263, 1264, 1265,
                     1266, 1268, 1272, 1274, 1276, 1278, 1283});
    expected.insert({1067, 1068, 1069, 1070, 1071, 1130, 1131, 1132, 1133, 1184, 1185, 1186, 1187, 1188, 1270,
                     1271});
    ASSERT_EQ(expected.size(), 51u + 16u);

    // Item boxes and the all-items box switch the enabling instead of a value, so they are kept
    // out of the clicks below.
    std::set<int> items = {kAllItemsCheckId};
    for (const BlockItem& item : kBlockItems)
        items.insert(item.checkBox);

    std::set<int> reached;
    for (const ControlTemplate& control : kDialogTemplate) {
        const bool list = control.kind == ControlKind::List;
        const bool valueBox = control.kind == ControlKind::CheckBox && !items.count(control.id);
        if (!list && !valueBox)
            continue;
        // A rebuilt channel list shows that the handler ran.
        ops.ComboReset(1089);
        // The marker leaves the list at one entry. The handler rebuilds the list with more than
        // that, so a count other than 1 afterwards means the control is connected to it.
        ops.ComboAdd(1089, "marker");
        if (list)
            Pick(control.id, ops.ComboCount(control.id) > 0 ? 0 : -1);
        else
            Click(control.id);
        if (ops.ComboCount(1089) != 1)
            reached.insert(control.id);
    }
    EXPECT_EQ(reached, expected);
}

TEST_F(HandlersTest, PickingLowPowerOffersTheHighChannelsAtOnce)
{
    ShowUnit(0, 40, 0);
    ASSERT_EQ(ops.ComboGetItemData(1089, ops.ComboCount(1089) - 1), 60);

    // Power 0 ends the channel list at 60; picking power 1 rebuilds it up to 75 within the same
    // handler call and keeps channel 40 selected.
    Pick(1065, IndexOf(1065, 1));
    EXPECT_EQ(dlg.m_block[3], 1);
    EXPECT_EQ(ops.ComboGetItemData(1089, ops.ComboCount(1089) - 1), 75);
    EXPECT_EQ(SelectedData(1089), 40);
    EXPECT_EQ(SelectedData(1065), 1);

    // A channel above 60 takes 20 mW off the power list.
    Pick(1089, IndexOf(1089, 70));
    EXPECT_EQ(dlg.m_block[2], 70);
    EXPECT_EQ(IndexOf(1065, 0), -1);
    EXPECT_EQ(SelectedData(1065), 1);
    EXPECT_TRUE(prompter.Boxes().empty());
}

TEST_F(HandlersTest, ListsFollowTheBlockEvenWhenTheCopyStops)
{
    ShowUnit(254, 40, 0);
    ops.SetText(1036, "0");  // the port number check fails on any value change
    Pick(1065, IndexOf(1065, 1));
    ASSERT_EQ(prompter.Boxes().size(), 1u);
    // Bytes before the failing item were taken, and the lists follow them.
    EXPECT_EQ(dlg.m_block[3], 1);
    EXPECT_EQ(ops.ComboGetItemData(1089, ops.ComboCount(1089) - 1), 75);
}

TEST_F(HandlersTest, ItemClicksAndTheAllItemsBoxUpdateTheEnabling)
{
    ShowUnit(0, 40, 0);
    // Ticking item 1021 enables its list 1074, and unticking disables it again; the later tests
    // use this click to switch that list.
    Click(1021);
    EXPECT_TRUE(ops.IsChecked(1021));
    EXPECT_FALSE(ops.IsControlDisabled(1074));
    Click(1021);
    EXPECT_TRUE(ops.IsControlDisabled(1074));

    Click(kAllItemsCheckId);
    EXPECT_TRUE(ops.IsChecked(1006));
    EXPECT_TRUE(ops.IsChecked(1229));
    EXPECT_FALSE(ops.IsControlDisabled(1087));
    Click(kAllItemsCheckId);
    EXPECT_FALSE(ops.IsChecked(1006));
    EXPECT_TRUE(ops.IsControlDisabled(1087));
}

TEST_F(HandlersTest, ClosingAValueListMovesTheFocusToTheUnitTypeField)
{
    dlg.show();
    const std::set<int> closeUpLists = {1065, 1066, 1072, 1073, 1074, 1075, 1076, 1077, 1078, 1079,
                                        1080, 1081, 1082, 1083, 1084, 1085, 1087, 1088, 1089, 1105};
    for (const ControlTemplate& control : kDialogTemplate) {
        if (control.kind != ControlKind::List)
            continue;
        // Put back for each list, or the move made by one would be taken for the next one's.
        ops.SetFocus(kExitButtonId);
        ASSERT_EQ(dlg.focusWidget(), Widget(kExitButtonId));
        Q_EMIT qobject_cast<DropDownList*>(Widget(control.id))->closedUp();
        const int expected = closeUpLists.count(control.id) ? kUnitTypeFieldId : kExitButtonId;
        EXPECT_EQ(dlg.focusWidget(), Widget(expected)) << control.id;
    }
    dlg.hide();
}

// Qt asks a list to close its popup whenever the list is hidden or disabled;
// with nothing dropped down, that is no close-up.
TEST_F(HandlersTest, HidingOrDisablingAListIsNoCloseUp)
{
    dlg.show();
    ShowUnit(0, 40, 0);
    auto* list = qobject_cast<DropDownList*>(Widget(1074));
    ops.SetFocus(kExitButtonId);
    // List 1074 is one of those whose close-up moves the focus, so focus still on the exit button
    // shows that no close-up was reported.
    const auto focusStays = [&](const char* step) {
        EXPECT_EQ(FocusedControl(), kExitButtonId) << step;
    };

    Click(1021);
    ASSERT_TRUE(list->isEnabled());
    Click(1021);
    ASSERT_FALSE(list->isEnabled());
    focusStays("item box ticked and unticked");

    Click(kAllItemsCheckId);
    Click(kAllItemsCheckId);
    focusStays("all-items box ticked and unticked");

    ASSERT_TRUE(list->isVisible());
    ApplyUnitLayout(ops, 254);
    ASSERT_FALSE(list->isVisible());
    focusStays("layout change");

    ApplyUnitLayout(ops, 0);
    Click(1021);
    list->setEnabled(false);
    list->setEnabled(true);
    list->hide();
    list->show();
    focusStays("disabled and hidden directly");
    dlg.hide();
}

TEST_F(HandlersTest, OnlyAListThatWasDroppedDownReportsItsCloseUp)
{
    dlg.show();
    ShowUnit(0, 40, 0);
    Click(1021);
    auto* list = qobject_cast<DropDownList*>(Widget(1074));
    // The popup is a window of its own round the list's view, so its visibility is tested apart
    // from the list's.
    QWidget* popup = list->view()->window();

    ops.SetFocus(kExitButtonId);
    list->showPopup();
    ASSERT_TRUE(popup->isVisible());
    list->hidePopup();
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(FocusedControl(), kUnitTypeFieldId);

    // Dropped down, then disabled while open: it closed, so it reports.
    ops.SetFocus(kExitButtonId);
    list->showPopup();
    Click(1021);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(FocusedControl(), kUnitTypeFieldId);

    // Closed behind the list's back (the window lost the focus): a later
    // disabling is still no close-up.
    Click(1021);
    list->showPopup();
    // Hiding the window does not go through hidePopup(), so a mark set when the list dropped down
    // would be out of date here; the list has to go by whether the popup is really open.
    popup->hide();
    ops.SetFocus(kExitButtonId);
    Click(1021);
    EXPECT_EQ(FocusedControl(), kExitButtonId);

    // An empty list drops nothing down.
    Click(1021);
    list->clear();
    list->showPopup();
    EXPECT_FALSE(popup->isVisible());
    list->hidePopup();
    EXPECT_EQ(FocusedControl(), kExitButtonId);
    dlg.hide();
}

TEST_F(HandlersTest, DefaultsForAnEthernetBase)
{
    // Channel 70 and power 1 differ from the defaults, 60 and 0, so the test sees both replaced.
    ShowUnit(254, 70, 1);
    dlg.OnDefaultsButton();

    // Each address is stored with its lowest byte first: 0x00, 0xFF, 0xFF, 0xFF at bytes 40 to 43
    // is 0xFFFFFF00 in control 1032.
    const std::uint8_t network[] = {0x0A, 0x00, 0xA8, 0xC0, 0xFE, 0x00, 0xA8, 0xC0, 0x00, 0xFF, 0xFF, 0xFF};
    for (std::size_t i = 0; i < std::size(network); ++i)
        EXPECT_EQ(dlg.m_block[32 + i], network[i]) << 32 + i;
    // Low byte first: 0x80 and 0x3E make 0x3E80, which is 16000, and 0x50 and 0x00 make 80.
    const std::uint8_t ports[] = {0x80, 0x3E, 0x50, 0x00};
    for (std::size_t i = 0; i < std::size(ports); ++i)
        EXPECT_EQ(dlg.m_block[48 + i], ports[i]) << 48 + i;

    EXPECT_EQ(ops.GetIpAddress(1028), 0xC0A8000Au);
    EXPECT_EQ(ops.GetIpAddress(1030), 0xC0A800FEu);
    EXPECT_EQ(ops.GetIpAddress(1032), 0xFFFFFF00u);
    EXPECT_EQ(ops.GetText(1036), "16000");
    EXPECT_EQ(ops.GetText(1038), "80");
    EXPECT_EQ(SelectedData(1087), 250);
    EXPECT_EQ(SelectedData(1088), 101);
    // Channel 60 at 20 mW: the lists were rebuilt for the new bytes.
    EXPECT_EQ(SelectedData(1089), 60);
    EXPECT_EQ(SelectedData(1065), 0);

    EXPECT_TRUE(ops.IsChecked(kAllItemsCheckId));
    ExpectChecked(ops, {1006, 1008, 1010, 1012, 1029, 1031, 1033, 1037, 1039, 1061, 1007});
    ExpectChecked(ops, {1025}, false);  // not shown for this type
    ExpectEnabled(ops, {1028, 1036});
}

TEST_F(HandlersTest, DefaultsForAModbusRtuNode)
{
    ShowUnit(35, 40, 0);
    // Set after ShowUnit, so all five low bits are on in the block; the defaults have to turn bit
    // 0 off, 0x1F becoming 0x1E.
    dlg.m_block[5] = 0x1F;
    dlg.OnDefaultsButton();
    EXPECT_EQ(dlg.m_block[5], 0x1E);
    EXPECT_EQ(dlg.m_block[20], 0x03);
    EXPECT_EQ(dlg.m_block[22], 0x00);
    EXPECT_EQ(SelectedData(1075), 3);
    ExpectChecked(ops, {1067}, false);
    ExpectChecked(ops, {1068, 1025});
    ExpectEnabled(ops, {1075});
    ExpectEnabled(ops, {1076}, false);
}

TEST_F(HandlersTest, DefaultsOnANeverReadBlockTakeTheRs232cBaseEntries)
{
    // No unit read: no layout applied, every byte 0xFF.
    dlg.OnDefaultsButton();
    // The type stays 0xFF: the defaults are chosen by it and do not replace it.
    EXPECT_EQ(dlg.m_block[kUnitTypeOffset], 0xFF);
    EXPECT_EQ(dlg.m_block[0], 0xFA);
    EXPECT_EQ(dlg.m_block[20], 0x07);
    EXPECT_EQ(dlg.m_block[21], 0x00);
    EXPECT_EQ(dlg.m_block[22], 0xFF);
    EXPECT_TRUE(ops.IsChecked(kAllItemsCheckId));
    // Hidden items stay off except those the all-items box sets regardless.
    EXPECT_FALSE(ops.IsChecked(1006));
    EXPECT_TRUE(ops.IsChecked(1225));
    EXPECT_TRUE(ops.IsChecked(1007));
}

}  // namespace
