// What the user does on the screen while a worker holds the unit: value
// changes, item boxes, the all-items box and the defaults command neither race
// with the worker nor undo what it brings (run under ThreadSanitizer too).

#include "operations/dialog_on_bus.h"
#include "operations/operation_texts.h"

namespace ops_test {
namespace {

class ConcurrencyTest : public DialogOnBus {
protected:
    void OpenWithUnit(std::unique_ptr<CQVLDlg> made = nullptr)
    {
        OpenDialog(std::move(made));
        ASSERT_TRUE(RunUntilIdle());
        ASSERT_EQ(Text(kStatusLineId), kReadSucceededText);
        sim.ClearRequests(unit);
    }

    // Everything a user can do on the settings while an operation runs.
    void ActOnTheScreen()
    {
        Choose(1087, 42);
        Choose(1089, 40);
        Click(1006);
        Click(kAllItemsCheckId);
        Click(kAllItemsCheckId);
        dlg->OnDefaultsButton();
    }

    std::string unit = AddUnit("A1");
    Gate gate;
};

TEST_F(ConcurrencyTest, ScreenChangesDuringAReadLeaveTheUnitsValues)
{
    auto made = std::make_unique<DialogHeldAfterReading>(sim, unit, gate);
    DialogHeldAfterReading& held = *made;
    OpenWithUnit(std::move(made));
    held.Arm();
    unitsim::Block changed = *sim.GetBlock(unit);
    changed[0] = 7;
    ASSERT_TRUE(sim.SetBlock(unit, changed));
    Click(kReadButtonId);
    ASSERT_TRUE(RunUntil([&] { return gate.IsHeld(); }));
    ActOnTheScreen();
    // The block is the worker's alone until its step.
    EXPECT_NE(dlg->m_block, changed);
    gate.Release();

    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(Text(kStatusLineId), kReadSucceededText);
    EXPECT_EQ(dlg->m_block, changed);
    EXPECT_EQ(Text(1087), "7");
    EXPECT_EQ(Text(1089), std::to_string(changed[2]));
}

TEST_F(ConcurrencyTest, ScreenChangesDuringAWriteLeaveWhatTheUnitAnswered)
{
    OpenWithUnit();
    const unitsim::Block before = *sim.GetBlock(unit);
    // Held at the pause after the fourth written piece.
    int pieces = 0;
    clock.SetOnSleep([&](std::chrono::milliseconds pause) {
        if (pause == 200ms && ++pieces == 4) gate.Hold();
    });
    Click(kWriteButtonId);
    ASSERT_TRUE(RunUntil([&] { return gate.IsHeld(); }));
    ActOnTheScreen();
    gate.Release();

    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(Text(kStatusLineId), kWriteSucceededText);
    const unitsim::Block after = *sim.GetBlock(unit);
    EXPECT_EQ(dlg->m_block, after);
    // Nothing was checked when the items were taken: only the stamp changed.
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 0x5A, before.begin()));
}

}  // namespace
}  // namespace ops_test
