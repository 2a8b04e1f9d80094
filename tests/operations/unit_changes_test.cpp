// Units plugged and pulled, saves and exits while an operation, the automatic
// read's wait or a file dialog runs: no data reaches a unit other than the
// one read, or a file other than the screen shown, and no click is lost.

#include <algorithm>

#include "files/property_file_texts.h"
#include "files/property_file_writer.h"
#include "operations/dialog_on_bus.h"
#include "operations/operation_texts.h"
#include "support/temp_dir.h"

namespace ops_test {
namespace {

constexpr char kOneUnit[] = "1 個のユニットが存在します。 *** 書換可 ***";
constexpr char kTwoUnits[] = "2 個のユニットが存在します。 (書換不可)";

class UnitChangesTest : public DialogOnBus {
protected:
    // Unit A, read at start.
    void OpenWithUnit(std::unique_ptr<CQVLDlg> made = nullptr)
    {
        OpenDialog(std::move(made));
        ASSERT_TRUE(RunUntilIdle());
        ASSERT_EQ(Text(kStatusLineId), kReadSucceededText);
        sim.ClearRequests(a);
        QObject::connect(dlg.get(), &QDialog::finished, [this](int result) { finishedWith = result; });
    }

    // Clicks the write and holds its worker at the pause after its first
    // written piece, with the unit held, until gate is released.
    void StartWriteHeldAtItsFirstPiece()
    {
        clock.SetOnSleep([this](std::chrono::milliseconds pause) {
            if (pause != 200ms || held.exchange(true)) return;
            gate.Hold();
        });
        Click(kWriteButtonId);
        ASSERT_TRUE(RunUntil([&] { return gate.IsHeld(); }));
    }

    // Lets the dialog take in whatever the bus has told it.
    void TakeInBusChanges() { Settle(); }

    // While the next file dialog is open, A goes and then b comes, each
    // change taken in on its own; readWhileOpen tells whether b was addressed
    // before the dialog closed.
    void SwapUnitsInTheNextFileDialog(const std::string& b)
    {
        prompter.SetOnFileDialog([this, b] {
            prompter.SetOnFileDialog(nullptr);
            sim.Unplug(a);
            TakeInBusChanges();
            sim.Plug(b);
            TakeInBusChanges();
            readWhileOpen = !sim.Requests(b).empty();
            EXPECT_EQ(dlg->Life().State(), LifeState::FileDialog);
        });
    }

    std::string a = AddUnit("A1", 0x01);
    Gate gate;
    std::atomic<bool> held{false};  // the worker's
    TempDir dir;
    int finishedWith = -1;
    bool readWhileOpen = true;
};

// Fault 1: the held unit counts; a change is counted when the operation ends.
TEST_F(UnitChangesTest, AUnitPluggedDuringAWriteIsCountedWhenItEndsAndGetsNothing)
{
    OpenWithUnit();
    StartWriteHeldAtItsFirstPiece();
    const std::string b = AddUnit("B2", 0x02);
    TakeInBusChanges();
    // Our own worker holds A: still the one unit shown, nothing else counted.
    EXPECT_EQ(Text(kConnectionStateId), kOneUnit);
    gate.Release();
    ASSERT_TRUE(RunUntilIdle());

    EXPECT_EQ(Text(kStatusLineId), kWriteSucceededText);
    EXPECT_EQ(Text(kConnectionStateId), kTwoUnits);
    EXPECT_EQ(OperationButtonsEnabled(), std::vector<bool>(5, false));
    // Nothing reaches B, not even from a click that a disabled button cannot give.
    dlg->OnWriteButton();
    dlg->OnReadButton();
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(sim.Requests(b).empty());
}

TEST_F(UnitChangesTest, AForeignDevicePluggedAndPulledDuringAWriteStartsNoRead)
{
    OpenWithUnit();
    StartWriteHeldAtItsFirstPiece();
    unitsim::UnitConfig foreign;
    foreign.serial = "X9";
    foreign.vendorId = 0x1234;
    const std::string other = sim.AddUnit(foreign);
    TakeInBusChanges();
    gate.Release();
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(Text(kConnectionStateId), kOneUnit);
    EXPECT_EQ(OperationButtonsEnabled(), std::vector<bool>(5, true));

    // An edit after the write, then the foreign device goes: no unit came,
    // so no read takes the edit away.
    Choose(1087, 42);
    const std::size_t requests = sim.Requests(a).size();
    ASSERT_TRUE(sim.Unplug(other));
    TakeInBusChanges();
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(sim.Requests(a).size(), requests);
    EXPECT_EQ(Text(1087), "42");
    EXPECT_EQ(Text(kConnectionStateId), kOneUnit);
}

TEST_F(UnitChangesTest, AnotherUnitInPlaceOfTheOneWrittenIsReadByItselfBeforeAnyWrite)
{
    OpenWithUnit();
    const std::string b = AddUnit("B2", 0x02, std::nullopt, false);
    StartWriteHeldAtItsFirstPiece();
    ASSERT_TRUE(sim.Unplug(a));
    ASSERT_TRUE(sim.Plug(b));
    TakeInBusChanges();
    gate.Release();
    // The write fails on A's next piece; B, which came in A's place while
    // the write ran, is then read by itself after its wait.
    ASSERT_TRUE(RunUntil([&] { return sim.Requests(b).size() == 8u && dlg->m_bBusy == 0; }));
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(Text(kStatusLineId), kReadSucceededText);
    EXPECT_EQ(dlg->m_block, *sim.GetBlock(b));
    for (std::uint8_t command : Commands(b)) EXPECT_EQ(command, 0x11);
}

// Fault 2: what a save writes is fixed at its click; nothing starts while a
// file dialog is open.
TEST_F(UnitChangesTest, UnitsSwappedWhileTheSaveDialogIsOpenChangeNothingInTheFile)
{
    OpenWithUnit();
    const std::string b = AddUnit("B2", 0x02, std::nullopt, false);
    dlg->Controls().SetCheck(1006, true);
    Choose(1087, 42);
    const PropertyBlock shown = dlg->m_block;
    ASSERT_EQ(shown[0], 42);
    const std::string file = dir.File("unit-a.txt");
    prompter.SetNextFileName(file);
    SwapUnitsInTheNextFileDialog(b);
    Click(kScreenToFileButtonId);
    EXPECT_FALSE(readWhileOpen);
    EXPECT_EQ(ReadWholeFile(file), FormatPropertyFile(shown));

    // Then B, counted as the dialog closed, is read by itself.
    ASSERT_TRUE(RunUntil([&] { return sim.Requests(b).size() == 8u && dlg->m_bBusy == 0; }));
    EXPECT_EQ(dlg->m_block, *sim.GetBlock(b));
}

TEST_F(UnitChangesTest, UnitsSwappedWhileTheLoadDialogIsOpenAreTakenInAfterTheLoad)
{
    OpenWithUnit();
    const std::string b = AddUnit("B2", 0x01, std::nullopt, false);
    unitsim::Block fromFile = *sim.GetBlock(a);
    fromFile[0] = 42;
    const std::string file = dir.Write("unit.txt", FormatPropertyFile(fromFile));
    prompter.SetNextFileName(file);
    SwapUnitsInTheNextFileDialog(b);
    status->Clear();
    Click(kFileToScreenButtonId);
    EXPECT_FALSE(readWhileOpen);
    ASSERT_TRUE(RunUntil([&] { return sim.Requests(b).size() == 8u && dlg->m_bBusy == 0; }));
    // The load was shown in full before B's read began.
    const auto texts = status->Texts();
    const auto loaded = std::find(texts.begin(), texts.end(), std::string(kPropertyFileLoadedText));
    ASSERT_NE(loaded, texts.end()) << ::testing::PrintToString(texts);
    EXPECT_NE(std::find(loaded, texts.end(), std::string(kReadStartText)), texts.end());
    EXPECT_EQ(dlg->m_block, *sim.GetBlock(b));
}

// Fault 3: the automatic read reads the unit its wait began for, alone.
class AutomaticReadWaitTest : public UnitChangesTest {
protected:
    // Opens with A, and changes the units within the automatic read's wait,
    // before its timer runs; then runs the dialog until it rests.
    void ChangeUnitsWithinTheWait(bool pullA)
    {
        OpenDialog();
        ASSERT_EQ(clock.Timers(), std::vector<std::chrono::milliseconds>{2000ms});
        if (pullA) {
            ASSERT_TRUE(sim.Unplug(a));
            dlg->OnDeviceChange(DeviceEventKind::Left);
        }
        ASSERT_TRUE(sim.Plug(b));
        dlg->OnDeviceChange(DeviceEventKind::Arrived);
        ASSERT_TRUE(RunUntilIdle());
    }

    std::string b = AddUnit("B2", 0x02, std::nullopt, false);
};

TEST_F(AutomaticReadWaitTest, ASecondUnitArrivingStopsIt)
{
    ChangeUnitsWithinTheWait(false);
    EXPECT_EQ(Text(kConnectionStateId), kTwoUnits);
    EXPECT_TRUE(sim.Requests(a).empty());
    EXPECT_TRUE(sim.Requests(b).empty());
    EXPECT_EQ(OperationButtonsEnabled(), std::vector<bool>(5, false));
}

TEST_F(AutomaticReadWaitTest, AnotherUnitInPlaceOfTheFirstGetsAWaitAndARead)
{
    ChangeUnitsWithinTheWait(true);
    ASSERT_TRUE(RunUntil([&] { return sim.Requests(b).size() == 8u && dlg->m_bBusy == 0; }));
    EXPECT_EQ(Text(kConnectionStateId), kOneUnit);
    EXPECT_EQ(dlg->m_block, *sim.GetBlock(b));
    const auto timers = clock.Timers();
    EXPECT_EQ(std::count(timers.begin(), timers.end(), 2000ms), 2);
}

// Fault 4: a save clicked before the exit runs first.
TEST_F(UnitChangesTest, ASaveClickedBeforeTheExitRunsWhenTheOperationEndsThenTheExit)
{
    auto made = std::make_unique<DialogHeldAfterReading>(sim, a, gate);
    DialogHeldAfterReading& held = *made;
    OpenWithUnit(std::move(made));
    const unitsim::Block shown = *sim.GetBlock(a);
    unitsim::Block changed = shown;
    changed[0] = 7;
    ASSERT_TRUE(sim.SetBlock(a, changed));
    held.Arm();
    Click(kReadButtonId);
    ASSERT_TRUE(RunUntil([&] { return gate.IsHeld(); }));
    const std::string file = dir.File("before-exit.txt");
    prompter.SetNextFileName(file);
    Click(kScreenToFileButtonId);
    Click(kExitButtonId);
    EXPECT_TRUE(prompter.FileRequests().empty());
    EXPECT_EQ(finishedWith, -1);
    gate.Release();

    ASSERT_TRUE(RunUntil([&] { return finishedWith == 0; }));
    ASSERT_EQ(prompter.FileRequests().size(), 1u);
    // What the screen showed at the click, not what the read brought after.
    EXPECT_EQ(ReadWholeFile(file), FormatPropertyFile(shown));
    EXPECT_EQ(clock.Sleeps().back(), 500ms);
}

// Fault 5: the power/channel interlock follows a choice made during a write.
TEST_F(UnitChangesTest, ThePowerChannelInterlockFollowsAChoiceMadeDuringAWrite)
{
    OpenWithUnit();
    const auto channelOffered = [&](int channel) {
        auto* combo = qobject_cast<QComboBox*>(dlg->QtControls().Widget(kChannelComboId));
        return combo->findData(QVariant::fromValue<qint32>(channel)) >= 0;
    };
    ASSERT_FALSE(channelOffered(64));
    StartWriteHeldAtItsFirstPiece();
    const PropertyBlock before = dlg->m_block;
    Choose(kTransmitPowerComboId, 1);  // 1 mW
    EXPECT_TRUE(channelOffered(64));
    EXPECT_TRUE(channelOffered(75));
    // The block is the worker's meanwhile.
    EXPECT_EQ(dlg->m_block, before);
    gate.Release();
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(Text(kStatusLineId), kWriteSucceededText);
    EXPECT_EQ(dlg->m_block, *sim.GetBlock(a));
    EXPECT_TRUE(channelOffered(64));
}

}  // namespace
}  // namespace ops_test
