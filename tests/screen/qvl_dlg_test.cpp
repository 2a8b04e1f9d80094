/*
 * Runs the dialog inside the test process and checks its fields, its controls by id and its window
 * state. Every test builds a fresh dialog and calls OnInitDialog before it uses the controls.
 * Button states are checked straight after SetBusy, while the cursor follows through a refresh
 * posted to the event loop, so those checks come after RunPostedEvents. Two tests also call the
 * dialog from a second thread, once while it is open and once after its exit.
 */
#include "screen/qvl_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "support/recording_clock.h"

namespace {

// A watcher with no descriptor and no events. It reports its own destruction through the caller's
// flag, which is how the exit test sees that the dialog let go of it.
class NullWatcher final : public DeviceWatcher {
public:
    explicit NullWatcher(bool& destroyed) : m_destroyed(destroyed) {}
    ~NullWatcher() override { m_destroyed = true; }
    int EventFd() const override { return -1; }
    std::vector<DeviceEvent> TakeEvents() override { return {}; }

private:
    bool& m_destroyed;
};

// The buttons that depend on the unit count and the busy state; 1040 and 1003 are checked
// separately because they stay enabled throughout.
constexpr int kOperationButtons[] = {1004, 1005, 1041, 1042, 1281};

// Handles what is already pending, for at most 50 ms, and returns early when nothing is left.
void RunPostedEvents() { QApplication::processEvents(QEventLoop::AllEvents, 50); }

TEST(QvlDlg, InitialisationShowsTheFixedFrame)
{
    CQVLDlg dlg;
    EXPECT_TRUE(dlg.windowTitle().isEmpty());
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowSystemMenuHint);
    // Zeroed first, so the 0xFF bytes checked below can only come from OnInitDialog.
    dlg.m_block.fill(0);

    EXPECT_FALSE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("ユニットセッタ　Ver. 3.7.0"));
    // The name takes indexes 0 to 6, so index 7 is the separator: a full-width space, easily
    // mistaken for the ASCII one before the version number.
    EXPECT_EQ(dlg.windowTitle().at(7), QChar(0x3000));
    EXPECT_FALSE(dlg.windowIcon().isNull());
    for (std::uint8_t byte : dlg.m_block) ASSERT_EQ(byte, 0xFF);
    EXPECT_EQ(dlg.Controls().ComboCount(1087), 255);
    EXPECT_EQ(dlg.Controls().ComboCurrent(1087), -1);
    EXPECT_EQ(dlg.m_btnRead, dlg.QtControls().Widget(1004));
    EXPECT_EQ(dlg.m_btnDefaults, dlg.QtControls().Widget(1042));
    EXPECT_NE(dlg.m_status, nullptr);
    EXPECT_EQ(dlg.m_nUnitCount, 0);
    EXPECT_EQ(dlg.m_bStop, 0);
    EXPECT_EQ(dlg.m_bBusy, 0);
    EXPECT_EQ(dlg.m_bUnitBlockRead, 0);

    dlg.show();
    dlg.activateWindow();
    RunPostedEvents();
    EXPECT_EQ(dlg.focusWidget(), dlg.QtControls().Widget(kExitButtonId));
    EXPECT_TRUE(dlg.Controls().IsControlVisible(1004));
    EXPECT_FALSE(dlg.Controls().IsControlVisible(1042));
    EXPECT_FALSE(dlg.Controls().IsControlVisible(1006));
    // The unread block is on the screen: no function reset for type 0xFF,
    // its values selected, no version shown.
    EXPECT_FALSE(dlg.Controls().IsControlVisible(1281));
    EXPECT_EQ(dlg.Controls().GetText(1085), "7回");
    EXPECT_EQ(dlg.Controls().GetText(1090), "");
}

TEST(QvlDlg, OperationButtonsNeedExactlyOneUnitAndNoOperation)
{
    struct Case {
        int units;
        bool busy;
        bool enabled;
    };
    // Counts 0, 1 and 2, each idle and busy; of the six, only one unit while idle enables the
    // buttons.
    const Case cases[] = {{0, false, false}, {1, false, true}, {2, false, false},
                          {1, true, false},  {0, true, false}, {2, true, false}};
    CQVLDlg dlg;
    dlg.OnInitDialog();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.units << " units, busy " << c.busy);
        dlg.m_nUnitCount = c.units;
        // The count is a plain field, so it is set first and SetBusy then brings the buttons in
        // line with both values.
        dlg.SetBusy(c.busy);
        EXPECT_EQ(dlg.m_bBusy, c.busy ? 1 : 0);
        for (int id : kOperationButtons) EXPECT_EQ(!dlg.Controls().IsControlDisabled(id), c.enabled) << id;
        EXPECT_FALSE(dlg.Controls().IsControlDisabled(1040));
        EXPECT_FALSE(dlg.Controls().IsControlDisabled(1003));
    }
    // Lets refreshes posted by the loop run while the dialog still exists.
    RunPostedEvents();
}

TEST(QvlDlg, BusyCursorCoversTheDialogOnlyAndFollowsTheBusyStateFromAnyThread)
{
    CQVLDlg dlg;
    dlg.OnInitDialog();
    // With one unit the buttons are enabled when idle, so button 1004 is disabled below by the
    // busy state alone.
    dlg.m_nUnitCount = 1;
    QWidget* edit = dlg.QtControls().Widget(1022);
    // The edit field has a cursor of its own that hides the dialog's, so the busy cursor must
    // reach it too and the I-beam must come back afterwards.
    ASSERT_EQ(edit->cursor().shape(), Qt::IBeamCursor);
    QMessageBox box(&dlg);
    // Keeps the GUI thread handling events until the worker is through. Joining at once would
    // block that thread and hang a worker call that waits for it.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        dlg.SetBusy(true);
        dlg.ShowStatus("読込み中...");
        done = true;
    });
    while (!done) RunPostedEvents();
    worker.join();
    // Picks up what was posted after the loop's last pass.
    RunPostedEvents();
    EXPECT_EQ(dlg.cursor().shape(), Qt::BusyCursor);
    EXPECT_EQ(edit->cursor().shape(), Qt::BusyCursor);
    // Other windows, a box among them, and other programs' windows keep theirs.
    EXPECT_EQ(box.cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(dlg.Controls().IsControlDisabled(1004));
    EXPECT_EQ(dlg.Controls().GetText(kStatusLineId), "読込み中...");

    dlg.SetBusy(false);
    // Only the posted refresh puts the arrow back.
    EXPECT_EQ(dlg.cursor().shape(), Qt::BusyCursor);
    RunPostedEvents();
    EXPECT_EQ(dlg.cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(edit->cursor().shape(), Qt::IBeamCursor);
    EXPECT_FALSE(dlg.Controls().IsControlDisabled(1004));
}

TEST(QvlDlg, EnterEscapeAndCloseLeaveTheDialogOpen)
{
    CQVLDlg dlg;
    dlg.OnInitDialog();
    // Shows the dialog modally but returns at once, unlike exec, so the test can go on to send
    // keys.
    dlg.open();
    RunPostedEvents();
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QTest::keyClick(&dlg, Qt::Key_Return);
    QTest::keyClick(dlg.QtControls().Widget(kExitButtonId), Qt::Key_Enter);
    dlg.accept();
    dlg.reject();
    EXPECT_FALSE(dlg.close());
    RunPostedEvents();
    EXPECT_TRUE(dlg.isVisible());
    dlg.done(0);
}

TEST(QvlDlg, ExitButtonStopsWaitsUnregistersAndCloses)
{
    RecordingClock clock;
    CQVLDlg dlg;
    dlg.OnInitDialog();
    bool watcherGone = false;
    // The dialog owns the watcher from here on.
    dlg.m_hDevNotify = std::make_unique<NullWatcher>(watcherGone);
    // Not a result the exit gives, so the 0 below proves that finished was emitted.
    int finishedWith = -1;
    QObject::connect(&dlg, &QDialog::finished, [&](int result) { finishedWith = result; });
    dlg.open();
    RunPostedEvents();

    // The click runs the whole exit before it returns, so the checks need no event loop.
    qobject_cast<QPushButton*>(dlg.QtControls().Widget(kExitButtonId))->click();

    EXPECT_EQ(dlg.m_bStop, 1);
    ASSERT_EQ(clock.Count(), 1u);
    EXPECT_EQ(clock.Sleeps()[0], std::chrono::milliseconds(500));
    EXPECT_TRUE(watcherGone);
    EXPECT_EQ(dlg.m_hDevNotify, nullptr);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(finishedWith, 0);

    // A worker that reaches for the dialog after the exit is no longer
    // served, and does not wait for it.
    std::thread late([&] {
        dlg.SetBusy(false);
        dlg.ShowStatus("too late");
    });
    // No events are handled during this join, so a late call that waited for the GUI thread would
    // hang here.
    late.join();
    EXPECT_EQ(dlg.Controls().GetText(kStatusLineId), "");
}

}  // namespace
