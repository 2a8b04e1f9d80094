/*
 * Drives QtControlOps over a newly built dialog, by control id, and checks the outcome through the
 * same interface or on the Qt widget behind it. The tests pin down what an absent id answers,
 * which state belongs to the control and not to its dialog, which changes stay silent, and how
 * texts, list data and addresses are converted. Focus steps and calls from a second thread need a
 * live dialog, so those tests show it or pump its events. A RecordingPrompter created in a test
 * collects the messages shown after it. The last test needs no dialog and converts a file filter
 * string.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <limits>
#include <thread>

#include "screen/control_widgets.h"
#include "screen/dialog_builder.h"
#include "screen/qt_control_ops.h"
#include "screen/recording_prompter.h"

namespace {

// GoogleTest builds a new fixture for each test, so lists start empty and no check or text carries
// over.
class ControlOpsTest : public ::testing::Test {
protected:
    ControlOpsTest() : ops(dialog, BuildDialogControls(dialog)) {}

    // Reaches Qt state that the ops interface does not expose; null when the widget is not a T.
    template <typename T>
    T* Get(int id) { return qobject_cast<T*>(ops.Widget(id)); }

    // Declared before ops, which is constructed from it and so is also destroyed first.
    QWidget dialog;
    QtControlOps ops;
};

constexpr int kMissing = 1002;  // the dialog has no control 1002
constexpr int kCheck = 1006;
constexpr int kList = 1087;
constexpr int kEdit = 1022;    // digits
constexpr int kPlainEdit = 1228;
constexpr int kIp = 1028;
constexpr int kLabel = 1091;
constexpr int kButton = 1004;

TEST_F(ControlOpsTest, MissingControlIsSkippedAndAnswersEmpty)
{
    // The calls without a result have to return quietly; the checks after them cover the answers.
    ops.ShowControl(kMissing, true);
    ops.EnableControl(kMissing, false);
    ops.SetCheck(kMissing, true);
    ops.SetText(kMissing, "x");
    ops.SetFocus(kMissing);
    ops.SelectAllText(kMissing);
    ops.ComboReset(kMissing);
    ops.ComboSetItemData(kMissing, 0, 5);
    ops.ComboSelect(kMissing, 0);
    ops.SetIpAddress(kMissing, 1);
    EXPECT_FALSE(ops.HasControl(kMissing));
    EXPECT_FALSE(ops.IsControlVisible(kMissing));
    // An absent control is neither visible nor disabled, so "not disabled" does not prove that it
    // exists.
    EXPECT_FALSE(ops.IsControlDisabled(kMissing));
    EXPECT_FALSE(ops.IsEdit(kMissing));
    EXPECT_FALSE(ops.IsChecked(kMissing));
    EXPECT_EQ(ops.GetText(kMissing), "");
    EXPECT_EQ(ops.ComboAdd(kMissing, "a"), -1);
    EXPECT_EQ(ops.ComboCount(kMissing), 0);
    EXPECT_EQ(ops.ComboCurrent(kMissing), -1);
    EXPECT_EQ(ops.ComboGetItemData(kMissing, 0), -1);
    EXPECT_EQ(ops.ComboFind(kMissing, 0), -1);
    // Zero is also the answer of a blank address control; HasControl tells the two cases apart.
    EXPECT_EQ(ops.GetIpAddress(kMissing), 0u);
    EXPECT_TRUE(ops.HasControl(kCheck));
}

TEST_F(ControlOpsTest, VisibleAndDisabledAreTheControlsOwnStyles)
{
    // The dialog itself is never shown here: the answers must not depend on it.
    EXPECT_FALSE(ops.IsControlVisible(kCheck));
    // QWidget::isVisible() would be false for both controls while the dialog is not shown, so the
    // answer has to rest on the control's own hidden state.
    EXPECT_TRUE(ops.IsControlVisible(1003));
    ops.ShowControl(kCheck, true);
    EXPECT_TRUE(ops.IsControlVisible(kCheck));
    ops.ShowControl(kCheck, false);
    EXPECT_FALSE(ops.IsControlVisible(kCheck));

    // Qt's isEnabled() turns false for the children of a disabled parent; IsControlDisabled must
    // not follow it.
    dialog.setEnabled(false);
    EXPECT_FALSE(ops.IsControlDisabled(kList));
    ops.EnableControl(kList, false);
    EXPECT_TRUE(ops.IsControlDisabled(kList));
    // Enabling the dialog again does not undo a disable made on the control itself.
    dialog.setEnabled(true);
    EXPECT_TRUE(ops.IsControlDisabled(kList));
    ops.EnableControl(kList, true);
    EXPECT_FALSE(ops.IsControlDisabled(kList));
}

TEST_F(ControlOpsTest, CheckOnlyAffectsCheckBoxes)
{
    ops.SetCheck(kCheck, true);
    EXPECT_TRUE(ops.IsChecked(kCheck));
    ops.SetCheck(kCheck, false);
    EXPECT_FALSE(ops.IsChecked(kCheck));

    ops.SetCheck(kButton, true);
    EXPECT_FALSE(ops.IsChecked(kButton));
    // Looks at the button too, since IsChecked could answer false for a button that had in fact
    // been checked.
    EXPECT_FALSE(Get<QAbstractButton>(kButton)->isChecked());
    EXPECT_TRUE(ops.IsEdit(kEdit));
    EXPECT_TRUE(ops.IsEdit(1090));
    EXPECT_FALSE(ops.IsEdit(kList));
}

TEST_F(ControlOpsTest, ChangesMadeByCodeRaiseNoNotification)
{
    // The spies are connected before the first change. In plain Qt, setChecked, setCurrentIndex
    // and setText emit toggled, currentIndexChanged and textChanged, so ops has to keep these
    // quiet.
    QSignalSpy clicked(Get<QCheckBox>(kCheck), &QCheckBox::clicked);
    QSignalSpy toggled(Get<QCheckBox>(kCheck), &QCheckBox::toggled);
    QSignalSpy activated(Get<DropDownList>(kList), &QComboBox::activated);
    QSignalSpy indexChanged(Get<DropDownList>(kList), &QComboBox::currentIndexChanged);
    QSignalSpy textChanged(Get<QLineEdit>(kEdit), &QLineEdit::textChanged);

    ops.SetCheck(kCheck, true);
    // A QComboBox selects the first item added to an empty list by itself, which would raise
    // currentIndexChanged here.
    ops.ComboAdd(kList, "0");
    ops.ComboAdd(kList, "1");
    ops.ComboSelect(kList, 1);
    ops.ComboSelect(kList, -1);
    ops.ComboReset(kList);
    ops.SetText(kEdit, "12");

    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(toggled.count(), 0);
    EXPECT_EQ(activated.count(), 0);
    EXPECT_EQ(indexChanged.count(), 0);
    EXPECT_EQ(textChanged.count(), 0);

    // A user's click does notify.
    Get<QCheckBox>(kCheck)->click();
    // Proves that the spy works and that signals are not left blocked after the changes made by
    // code.
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(ControlOpsTest, OnlyTheFirst63CharactersOfATextCount)
{
    const std::string sixtyThree(63, '7');
    // 65 characters go in, and the last two are cut.
    ops.SetText(kPlainEdit, sixtyThree + "89");
    EXPECT_EQ(ops.GetText(kPlainEdit), sixtyThree);

    // Counted in UTF-16 units, not bytes: 63 kana are 189 bytes of UTF-8.
    std::string kana;
    for (int i = 0; i < 70; ++i) kana += "ア";
    ops.SetText(kPlainEdit, kana);
    EXPECT_EQ(ops.GetText(kPlainEdit), kana.substr(0, 63 * 3));

    // A character outside the BMP straddling the limit is dropped whole.
    ops.SetText(kPlainEdit, std::string(62, 'a') + "\xF0\x9F\x98\x80" + "b");
    // The emoji is a surrogate pair in units 63 and 64. Cutting at 63 would leave half of it, so
    // 62 characters remain, and the "b" does not move up into the gap.
    EXPECT_EQ(ops.GetText(kPlainEdit), std::string(62, 'a'));

    ops.SetText(kPlainEdit, "");
    EXPECT_EQ(ops.GetText(kPlainEdit), "");
}

TEST_F(ControlOpsTest, TextsOfEveryKind)
{
    // Line ends are CR LF on the ops side and a single LF in the Qt widget, so text is converted
    // on the way in and out.
    EXPECT_EQ(ops.GetText(kButton), "再読込み\r\n(全項目)");
    EXPECT_EQ(Get<QAbstractButton>(kButton)->text(), QStringLiteral("再読込み\n(全項目)"));
    EXPECT_EQ(ops.GetText(kLabel), "再送回数");
    ops.SetText(kLabel, "a\r\nb");
    EXPECT_EQ(ops.GetText(kLabel), "a\r\nb");
    ops.SetText(kStatusLineId, "状態");
    EXPECT_EQ(ops.GetText(kStatusLineId), "状態");
    ops.SetText(kIp, "10.0.0.255");
    EXPECT_EQ(ops.GetIpAddress(kIp), 0x0A0000FFu);
    EXPECT_EQ(ops.GetText(kIp), "10.0.0.255");
}

TEST_F(ControlOpsTest, DigitsEditFiltersTypingButNotCode)
{
    auto* edit = Get<QLineEdit>(kEdit);
    // The letter, sign, space and point are dropped one by one while the digits around them stay.
    QTest::keyClicks(edit, "1a2-3 .4");
    EXPECT_EQ(edit->text(), QStringLiteral("1234"));
    // Editing keys have to pass the digit filter.
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QStringLiteral("123"));

    // Text set by code bypasses the filter, so a reader of this control cannot count on digits.
    ops.SetText(kEdit, "-5x");
    EXPECT_EQ(ops.GetText(kEdit), "-5x");

    auto* plain = Get<QLineEdit>(kPlainEdit);
    QTest::keyClicks(plain, "-1.5");
    EXPECT_EQ(plain->text(), QStringLiteral("-1.5"));
}

TEST_F(ControlOpsTest, ComboItemsKeepSigned32BitData)
{
    EXPECT_EQ(ops.ComboCount(kList), 0);
    EXPECT_EQ(ops.ComboAdd(kList, ""), 0);
    EXPECT_EQ(ops.ComboAdd(kList, "min"), 1);
    EXPECT_EQ(ops.ComboAdd(kList, "max"), 2);
    EXPECT_EQ(ops.ComboCurrent(kList), -1);  // adding selects nothing
    // -1 is valid item data and also the answer for an index out of range, as for index 3 below;
    // ComboCount tells them apart.
    ops.ComboSetItemData(kList, 0, -1);
    // The two ends of the range show that nothing is narrowed or loses its sign in storage.
    ops.ComboSetItemData(kList, 1, std::numeric_limits<std::int32_t>::min());
    ops.ComboSetItemData(kList, 2, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(ops.ComboGetItemData(kList, 0), -1);
    EXPECT_EQ(ops.ComboGetItemData(kList, 1), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(ops.ComboGetItemData(kList, 2), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(ops.ComboGetItemData(kList, 3), -1);
    EXPECT_EQ(ops.ComboCount(kList), 3);
    EXPECT_EQ(ops.ComboFind(kList, std::numeric_limits<std::int32_t>::max()), 2);
    EXPECT_EQ(ops.ComboFind(kList, -1), 0);
    // None of the three entries holds 0 yet; the entry added next does, and is then found at index
    // 3.
    EXPECT_EQ(ops.ComboFind(kList, 0), -1);
    EXPECT_EQ(ops.ComboAdd(kList, "no data"), 3);  // an entry given no data holds 0
    EXPECT_EQ(ops.ComboGetItemData(kList, 3), 0);
    EXPECT_EQ(ops.ComboFind(kList, 0), 3);

    ops.ComboSelect(kList, 2);
    EXPECT_EQ(ops.ComboCurrent(kList), 2);
    EXPECT_EQ(ops.GetText(kList), "max");
    ops.ComboSelect(kList, 7);  // out of range clears, as the system list does
    EXPECT_EQ(ops.ComboCurrent(kList), -1);
    // Selects an entry first, so that selecting -1 has something to clear.
    ops.ComboSelect(kList, 1);
    ops.ComboSelect(kList, -1);
    EXPECT_EQ(ops.ComboCurrent(kList), -1);
    EXPECT_EQ(ops.GetText(kList), "");

    ops.ComboReset(kList);
    EXPECT_EQ(ops.ComboCount(kList), 0);
    // Indexes start at 0 again after a reset, and the old selection does not come back.
    EXPECT_EQ(ops.ComboAdd(kList, "again"), 0);
    EXPECT_EQ(ops.ComboCurrent(kList), -1);
}

TEST_F(ControlOpsTest, IpAddressTakesBlankFieldsAsZero)
{
    EXPECT_EQ(ops.GetIpAddress(kIp), 0u);
    ops.SetIpAddress(kIp, 0xC0A80A01u);
    EXPECT_EQ(ops.GetIpAddress(kIp), 0xC0A80A01u);
    auto* ip = Get<IpAddressControl>(kIp);
    ASSERT_NE(ip, nullptr);
    EXPECT_EQ(ip->Field(0)->text(), QStringLiteral("192"));
    EXPECT_EQ(ip->Field(3)->text(), QStringLiteral("1"));

    ip->Field(1)->clear();
    ip->Field(3)->clear();
    // Fields 1 and 3 are blank and count as 0: 192.0.10.0.
    EXPECT_EQ(ops.GetIpAddress(kIp), 0xC0000A00u);

    // Typed digits run on into the next field; no field exceeds 255.
    ip->Clear();
    QTest::keyClicks(ip->Field(0), "10");
    QTest::keyClick(ip->Field(0), Qt::Key_Period);
    QTest::keyClicks(ip->Field(1), "999");
    // 10 is 0x0A, the typed 999 ends as 255 or 0xFF, and the two blank fields give 0.
    EXPECT_EQ(ops.GetIpAddress(kIp), 0x0AFF0000u);

    // A field takes digits only, three at most.
    QTest::keyClicks(ip->Field(2), "1a2-b34");
    // The letters and the sign are dropped; 1, 2 and 3 fill the field, so the 4 does not lengthen
    // it.
    EXPECT_EQ(ip->Field(2)->text(), QStringLiteral("123"));
}

TEST_F(ControlOpsTest, SelectAllAndFocusPrevious)
{
    dialog.show();
    dialog.activateWindow();
    ops.SetText(kPlainEdit, "abc");
    ops.SelectAllText(kPlainEdit);
    EXPECT_EQ(Get<QLineEdit>(kPlainEdit)->selectedText(), QStringLiteral("abc"));

    // Order 83 is 1005, 82 is 1004, 81 the version field 1090 (a read-only
    // edit is still a tab stop).
    ops.SetFocus(kWriteButtonId);
    // QWidget::focusWidget() names the focus child of this window even while the window is not
    // active, so the test need not wait for activation.
    EXPECT_EQ(dialog.focusWidget(), ops.Widget(kWriteButtonId));
    ops.FocusPreviousControl();
    EXPECT_EQ(dialog.focusWidget(), ops.Widget(kReadButtonId));
    // With the read button disabled, the same step back from the write button has to pass over it
    // and land on the version field.
    ops.EnableControl(kReadButtonId, false);
    ops.SetFocus(kWriteButtonId);
    ops.FocusPreviousControl();
    EXPECT_EQ(dialog.focusWidget(), ops.Widget(kVersionFieldId));
    // Hidden controls are passed over: order 85 is the hidden check box 1006.
    ops.SetFocus(kAllItemsCheckId);  // order 157; 156 is 1040
    ops.FocusPreviousControl();
    EXPECT_EQ(dialog.focusWidget(), ops.Widget(kScreenToFileButtonId));
}

TEST_F(ControlOpsTest, MessagesGoThroughThePrompter)
{
    // Has to exist before the first message; ops is not handed the prompter.
    RecordingPrompter prompter;
    ops.ShowMessage("書込みに失敗しました。");
    ops.ShowMessage("error", MessageIcon::Error);
    const auto boxes = prompter.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "書込みに失敗しました。");
    // A message given no icon is recorded with None.
    EXPECT_EQ(boxes[0].icon, MessageIcon::None);
    EXPECT_EQ(boxes[1].icon, MessageIcon::Error);
}

TEST_F(ControlOpsTest, WorkerCallsRunOnTheDialogThread)
{
    RecordingPrompter prompter;
    // Atomic because both threads use it at once; text and added are read after the join and need
    // no lock.
    std::atomic<bool> done{false};
    std::string text;
    // ComboAdd answers -1 or an index, so -2 would show that the worker never stored a result.
    int added = -2;
    std::thread worker([&] {
        ops.ShowControl(kCheck, true);
        ops.SetText(kPlainEdit, "worker");
        text = ops.GetText(kPlainEdit);
        added = ops.ComboAdd(kList, "x");
        ops.ShowMessage("from worker");
        // Set last, so that the loop below keeps serving the worker until its final call has
        // returned.
        done = true;
    });
    // The dialog's thread keeps its events running while the worker waits.
    while (!done) QApplication::processEvents(QEventLoop::AllEvents, 10);
    // Joining before the loop would hang: the worker's calls wait for this thread to process its
    // events.
    worker.join();
    EXPECT_TRUE(ops.IsControlVisible(kCheck));
    EXPECT_EQ(text, "worker");
    EXPECT_EQ(added, 0);
    ASSERT_EQ(prompter.Boxes().size(), 1u);
    EXPECT_EQ(prompter.Boxes()[0].text, "from worker");
}

TEST(PrompterFilters, MfcFilterBecomesQtNameFilters)
{
    // The string holds pairs of label and patterns separated by "|", and "||" ends it. Patterns
    // inside a pair are split at ";", with or without a space after it.
    const QStringList filters = QtNameFilters(
        "All Property Files (*.txt;*.srec)|*.txt; *.srec|MSP430-txt Files (*.txt)|*.txt|"
        "Motorola S-files (*.srec)|*.srec|All Files (*.*)|*.*||");
    // Four pairs give four filters; the closing "||" adds no empty one.
    ASSERT_EQ(filters.size(), 4);
    // The pattern list in the label is replaced, not repeated after it.
    EXPECT_EQ(filters[0], QStringLiteral("All Property Files (*.txt *.srec)"));
    EXPECT_EQ(filters[2], QStringLiteral("Motorola S-files (*.srec)"));
    // As a wildcard "*.*" asks for a dot in the name, so it becomes "*" to match names without one
    // too.
    EXPECT_EQ(filters[3], QStringLiteral("All Files (*)"));
}

}  // namespace
