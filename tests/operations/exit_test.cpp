// Leaving the dialog while an operation runs: the stop flag and the 500 ms
// wait end a read, a write's pieces are never cut, and no worker outlives the
// dialog or waits for it for ever.

#include <QApplication>
#include <future>

#include "operations/dialog_on_bus.h"
#include "operations/operation_texts.h"

namespace ops_test {
namespace {

class ExitTest : public DialogOnBus {
protected:
    void OpenWithUnit()
    {
        unit = AddUnit("A1");
        OpenDialog();
        ASSERT_TRUE(RunUntilIdle());
        QObject::connect(dlg.get(), &QDialog::finished, [this](int result) { finishedWith = result; });
        sim.ClearRequests(unit);
        clock.Clear();
    }

    // The exit's own wait of 500 ms, as the last pause taken.
    bool ExitWaited() const { return !clock.Sleeps().empty() && clock.Sleeps().back() == 500ms; }

    std::string unit;
    int finishedWith = -1;
};

TEST_F(ExitTest, DuringAReadStopsItAndClosesAfterTheWait)
{
    OpenWithUnit();
    sim.SetFault(unit, unitsim::Fault::Silent, unitsim::FaultOn());
    clock.SetIoTimeout(100ms);
    Click(kReadButtonId);
    ASSERT_TRUE(RunUntilRequests(unit, 1));

    Click(kExitButtonId);
    EXPECT_EQ(dlg->m_bStop, 1);
    EXPECT_TRUE(ExitWaited());
    EXPECT_EQ(finishedWith, 0);
    EXPECT_FALSE(dlg->isVisible());
    // The worker gives up at its next attempt and ends; nothing waits for ever.
    const auto started = std::chrono::steady_clock::now();
    dlg.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_EQ(sim.Requests(unit).size(), 1u);
}

TEST_F(ExitTest, DuringAWritesReadPhaseSendsNothing)
{
    OpenWithUnit();
    sim.SetFault(unit, unitsim::Fault::Silent, unitsim::FaultOn());
    clock.SetIoTimeout(100ms);
    dlg->Controls().SetCheck(1006, true);
    Click(kWriteButtonId);
    ASSERT_TRUE(RunUntilRequests(unit, 1));
    Click(kExitButtonId);
    EXPECT_TRUE(ExitWaited());
    EXPECT_EQ(finishedWith, 0);
    dlg.reset();
    for (const auto& request : sim.Requests(unit)) EXPECT_EQ(request.frame.at(0), 0x11);
}

TEST_F(ExitTest, DuringAWritesPiecesWaitsForTheLastPiece)
{
    OpenWithUnit();
    const unitsim::Block before = *sim.GetBlock(unit);
    dlg->Controls().SetCheck(1006, true);
    Choose(1087, 42);
    // The worker holds at the pause after its first written piece until the
    // exit has been pressed.
    std::promise<void> atFirstPiece;
    std::promise<void> exitPressed;
    std::shared_future<void> released = exitPressed.get_future().share();
    bool first = true;
    clock.SetOnSleep([&](std::chrono::milliseconds pause) {
        if (pause != 200ms || !first) return;
        first = false;
        atFirstPiece.set_value();
        released.wait();
    });
    Click(kWriteButtonId);
    auto reached = atFirstPiece.get_future();
    ASSERT_TRUE(RunUntil([&] { return reached.wait_for(0s) == std::future_status::ready; }));

    Click(kExitButtonId);
    exitPressed.set_value();
    // Raised at once, so a flood would end the write; a unit that answers
    // still gets every piece.
    EXPECT_EQ(dlg->m_bStop, 1);
    EXPECT_TRUE(dlg->isVisible());
    ASSERT_TRUE(RunUntil([&] { return finishedWith == 0; }));

    EXPECT_EQ(Text(kStatusLineId), kWriteSucceededText);
    EXPECT_EQ(dlg->m_bStop, 1);
    EXPECT_TRUE(ExitWaited());
    const unitsim::Block after = *sim.GetBlock(unit);
    EXPECT_EQ(after[0], 42);
    EXPECT_TRUE(std::equal(after.begin() + 1, after.begin() + 0x5A, before.begin() + 1));
    std::vector<std::uint8_t> expected(8, 0x11);
    expected.insert(expected.end(), 8, 0x12);
    EXPECT_EQ(Commands(unit), expected);
}

TEST_F(ExitTest, WhileAFailureBoxIsUpClosesWithoutWaitingForTheWorker)
{
    OpenWithUnit();
    sim.Unplug(unit);
    prompter.SetOnMessage([&] { dlg->OnExitButton(); });
    Click(kReadButtonId);
    ASSERT_TRUE(RunUntil([&] { return finishedWith == 0; }));
    EXPECT_EQ(prompter.Boxes().size(), 1u);
    // What the worker hands over after the box fails at once: the status
    // line keeps the box's text and the busy state is never ended.
    Settle();
    EXPECT_EQ(Text(kStatusLineId), kOpenFailedText);
    EXPECT_EQ(dlg->m_bBusy, 1);
    dlg.reset();
}

TEST_F(ExitTest, DuringTheWaitBeforeTheAutomaticReadStartsNoWorker)
{
    unit = AddUnit("A1");
    dlg = std::make_unique<CQVLDlg>();
    dlg->OnInitDialog();
    ASSERT_EQ(clock.Timers(), std::vector<std::chrono::milliseconds>{2000ms});
    dlg->OnExitButton();
    Settle();
    EXPECT_TRUE(sim.Requests(unit).empty());
    EXPECT_EQ(Text(kStatusLineId), "");
    dlg.reset();
    EXPECT_TRUE(sim.Requests(unit).empty());
}

}  // namespace
}  // namespace ops_test
