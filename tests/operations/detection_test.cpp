// Units plugged in and pulled out while the dialog runs: the count, the
// connection line, the buttons, and the read a first unit starts by itself.

#include "operations/dialog_on_bus.h"

namespace ops_test {
namespace {

constexpr char kOneUnit[] = "1 個のユニットが存在します。 *** 書換可 ***";
constexpr char kNoUnit[] = "0 個のユニットが存在します。 (書換不可)";
constexpr char kTwoUnits[] = "2 個のユニットが存在します。 (書換不可)";
constexpr char kReadSucceeded[] = "プロパティの読込みに成功しました。";

class DetectionTest : public DialogOnBus {};

TEST_F(DetectionTest, StartingWithOneUnitReadsItByItself)
{
    const std::string unit = AddUnit("A1");
    OpenDialog();
    EXPECT_EQ(Text(kConnectionStateId), kOneUnit);
    // The buttons are disabled through the wait; the unit is first addressed after it.
    EXPECT_EQ(dlg->m_bBusy, 1);
    EXPECT_EQ(OperationButtonsEnabled(), std::vector<bool>(5, false));
    EXPECT_TRUE(sim.Requests(unit).empty());
    ASSERT_EQ(clock.Timers(), std::vector<std::chrono::milliseconds>{2000ms});

    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(status->Texts(), (std::vector<std::string>{"", "プロパティの読込みを開始します。", kReadSucceeded}));
    EXPECT_EQ(Text(kUnitTypeFieldId), "*TR-867*-1202 温度・湿度センサノード (0x01)");
    EXPECT_EQ(Text(kVersionFieldId), "1.07012034");
    EXPECT_EQ(dlg->m_bUnitBlockRead, 1);
    EXPECT_EQ(dlg->m_block, *sim.GetBlock(unit));
    EXPECT_EQ(OperationButtonsEnabled(), std::vector<bool>(5, true));
    EXPECT_TRUE(prompter.Boxes().empty());
    // The type's layout is on the screen: its transmit interval, no CO2 item.
    EXPECT_TRUE(dlg->Controls().IsControlVisible(1021));
    EXPECT_FALSE(dlg->Controls().IsControlVisible(1227));
    EXPECT_EQ(dlg->focusWidget(), dlg->QtControls().Widget(kExitButtonId));
}

TEST_F(DetectionTest, StartingWithoutUnitsLeavesTheOperationsDisabled)
{
    OpenDialog();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Text(kConnectionStateId), kNoUnit);
    EXPECT_EQ(OperationButtonsEnabled(), std::vector<bool>(5, false));
    EXPECT_TRUE(Enabled(kScreenToFileButtonId));
    EXPECT_TRUE(Enabled(kExitButtonId));
    EXPECT_TRUE(clock.Timers().empty());
    for (std::uint8_t byte : dlg->m_block) ASSERT_EQ(byte, 0xFF);
    EXPECT_EQ(Text(kStatusLineId), "");
}

TEST_F(DetectionTest, PluggingAndPullingUnitsUpdatesCountButtonsAndReads)
{
    const std::string first = AddUnit("A1", 0x01, std::nullopt, false);
    const std::string second = AddUnit("B2", 0x02, std::nullopt, false);
    OpenDialog();
    ASSERT_TRUE(Settle());

    // A first unit: detected after the arrival wait, then read by itself.
    ASSERT_TRUE(sim.Plug(first));
    ASSERT_TRUE(RunUntil([&] { return Text(kStatusLineId) == kReadSucceeded && dlg->m_bBusy == 0; }));
    EXPECT_EQ(Text(kConnectionStateId), kOneUnit);
    EXPECT_EQ(clock.Timers(), (std::vector<std::chrono::milliseconds>{500ms, 2000ms}));
    EXPECT_EQ(sim.Requests(first).size(), 8u);

    // A second unit: nothing can be written, nothing is read.
    clock.Clear();
    ASSERT_TRUE(sim.Plug(second));
    ASSERT_TRUE(RunUntil([&] { return Text(kConnectionStateId) == kTwoUnits; }));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(OperationButtonsEnabled(), std::vector<bool>(5, false));
    EXPECT_EQ(clock.Timers(), std::vector<std::chrono::milliseconds>{500ms});
    EXPECT_TRUE(sim.Requests(second).empty());
    EXPECT_EQ(sim.Requests(first).size(), 8u);

    // Pulling one of two: the operations come back, but no read starts.
    ASSERT_TRUE(sim.Unplug(second));
    ASSERT_TRUE(RunUntil([&] { return Text(kConnectionStateId) == kOneUnit; }));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(OperationButtonsEnabled(), std::vector<bool>(5, true));
    EXPECT_EQ(sim.Requests(first).size(), 8u);
    EXPECT_EQ(dlg->m_bBusy, 0);

    // Out and back in: through the count 0, so it is read again.
    ASSERT_TRUE(sim.Unplug(first));
    ASSERT_TRUE(RunUntil([&] { return Text(kConnectionStateId) == kNoUnit; }));
    EXPECT_EQ(OperationButtonsEnabled(), std::vector<bool>(5, false));
    ASSERT_TRUE(sim.Plug(first));
    ASSERT_TRUE(RunUntil([&] { return sim.Requests(first).size() == 16u && dlg->m_bBusy == 0; }));
    EXPECT_EQ(Text(kStatusLineId), kReadSucceeded);
}

// A unit another program holds is not counted, and its being let go brings
// no device change. Any HID device coming or going (a mouse, a keyboard)
// counts again: the unit let go is then found, and read by itself.
TEST_F(DetectionTest, AnyHidDeviceComingOrGoingCountsTheUnitsAgain)
{
    const std::string unit = AddUnit("A1");
    sim.SetFault(unit, unitsim::Fault::HeldExclusively, unitsim::FaultOn());
    unitsim::UnitConfig foreign;
    foreign.serial = "KB";
    foreign.vendorId = 0x1234;
    foreign.plugged = false;
    const std::string keyboard = sim.AddUnit(foreign);
    OpenDialog();
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Text(kConnectionStateId), kNoUnit);

    sim.ClearFaults(unit);
    ASSERT_TRUE(sim.Plug(keyboard));
    ASSERT_TRUE(RunUntil([&] { return Text(kStatusLineId) == kReadSucceeded && dlg->m_bBusy == 0; }));
    EXPECT_EQ(Text(kConnectionStateId), kOneUnit);
    EXPECT_EQ(sim.Requests(unit).size(), 8u);
    EXPECT_TRUE(sim.Requests(keyboard).empty());

    // Held again, then the keyboard leaves: the count follows, nothing is read.
    sim.SetFault(unit, unitsim::Fault::HeldExclusively, unitsim::FaultOn());
    ASSERT_TRUE(sim.Unplug(keyboard));
    ASSERT_TRUE(RunUntil([&] { return Text(kConnectionStateId) == kNoUnit; }));
    EXPECT_EQ(OperationButtonsEnabled(), std::vector<bool>(5, false));
    EXPECT_EQ(sim.Requests(unit).size(), 8u);
}

}  // namespace
}  // namespace ops_test
