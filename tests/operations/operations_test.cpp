// The read, write and function board reset operations of the dialog against
// simulated units: their status texts, boxes, buttons, the block and what
// reaches the unit, on success and on every failure path.

#include <system_error>

#include "files/property_file_writer.h"
#include "operations/dialog_on_bus.h"
#include "operations/operation_texts.h"
#include "protocol/exchange.h"
#include "support/temp_dir.h"

namespace ops_test {
namespace {

// The write stamps six bytes from here, offsets 90 to 95. They are the last six of the third
// 32-byte piece, so a write cut after three pieces has already sent them. Comparisons of a block
// before and after a write have to skip them.
constexpr std::size_t kStampOffset = 0x5A;

class OperationsTest : public DialogOnBus {
protected:
    // One unit of type 0x01, read at start.
    void OpenWithUnit(std::optional<unitsim::Block> block = std::nullopt)
    {
        // The unit has to be on the bus before the dialog opens, so that the read at start finds
        // it. An assertion that fails in here ends this helper but not the test that called it.
        unit = AddUnit("A1", 0x01, block);
        OpenDialog();
        ASSERT_TRUE(RunUntilIdle());
        ASSERT_EQ(Text(kStatusLineId), kReadSucceededText);
        // From here on the records show the tested operation alone and not the automatic read. The
        // prompter's boxes are not cleared, so their number is remembered for NewBoxes().
        status->Clear();
        sim.ClearRequests(unit);
        boxesBefore = prompter.Boxes().size();
    }

    // Works on a copy of the prompter's list and returns the part added since OpenWithUnit(). It
    // relies on the list only growing after that, otherwise the start would lie past the end.
    std::vector<RecordingPrompter::Box> NewBoxes() const
    {
        const auto boxes = prompter.Boxes();
        return {boxes.begin() + static_cast<std::ptrdiff_t>(boxesBefore), boxes.end()};
    }

    // Runs an operation from its button to its end.
    void RunOperation(int button)
    {
        // Click() only sets the operation going. Waiting for idle takes in its worker, its final
        // status text and any box, so callers can check the results straight away.
        Click(button);
        ASSERT_TRUE(RunUntilIdle());
    }

    std::string unit;
    std::size_t boxesBefore = 0;
};

TEST_F(OperationsTest, ReadShowsTheUnitAgain)
{
    OpenWithUnit();
    unitsim::Block changed = *sim.GetBlock(unit);
    // The change is made in the unit behind the dialog's back, so 42 can reach the block and the
    // field only through a new read. Eight requests of 0x11 make up that one read.
    changed[0] = 42;  // unit ID
    ASSERT_TRUE(sim.SetBlock(unit, changed));
    RunOperation(kReadButtonId);
    EXPECT_EQ(status->Texts(), (std::vector<std::string>{"", std::string(kReadStartText),
                                                         std::string(kReadSucceededText)}));
    EXPECT_EQ(dlg->m_block, changed);
    EXPECT_EQ(Text(1087), "42");
    EXPECT_EQ(Commands(unit), std::vector<std::uint8_t>(8, 0x11));
    EXPECT_TRUE(NewBoxes().empty());
}

TEST_F(OperationsTest, WriteTakesOnlyTheCheckedItemsAndStampsTheDate)
{
    OpenWithUnit();
    const unitsim::Block before = *sim.GetBlock(unit);
    // Guards the test itself: if the unit already held 42, the write of the unit ID would prove
    // nothing.
    ASSERT_NE(before[0], 42);
    // Unit ID checked and changed; group ID changed on the screen only.
    dlg->Controls().SetCheck(1006, true);
    Choose(1087, 42);
    // Picks a value that differs from the unit's own, 151 if that is 150 and 150 otherwise. Were
    // an unchecked item written after all, offset 1 would then differ in the loop below.
    Choose(1088, before[1] == 150 ? 151 : 150);

    RunOperation(kWriteButtonId);
    EXPECT_EQ(status->Texts(),
              (std::vector<std::string>{"", std::string(kReadStartText), std::string(kReadSucceededText),
                                        std::string(kWritingText), std::string(kWriteSucceededText)}));
    const unitsim::Block after = *sim.GetBlock(unit);
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (i >= kStampOffset && i < kStampOffset + 6) continue;
        EXPECT_EQ(after[i], i == 0 ? 42 : before[i]) << "offset " << i;
    }
    EXPECT_NE(std::vector<std::uint8_t>(after.begin() + kStampOffset, after.begin() + kStampOffset + 6),
              std::vector<std::uint8_t>(before.begin() + kStampOffset, before.begin() + kStampOffset + 6));
    // The block holds what the unit answered, the stamp included.
    EXPECT_EQ(dlg->m_block, after);
    // A write first reads the unit's whole block and then sends all of it back, eight requests
    // each way. The bytes of unchecked items therefore come from the unit and not from the screen.
    std::vector<std::uint8_t> expected(8, 0x11);
    expected.insert(expected.end(), 8, 0x12);
    EXPECT_EQ(Commands(unit), expected);
    EXPECT_TRUE(NewBoxes().empty());
    EXPECT_EQ(OperationButtonsEnabled(), std::vector<bool>(5, true));
}

TEST_F(OperationsTest, WriteWithNothingCheckedChangesOnlyTheStamp)
{
    OpenWithUnit();
    const unitsim::Block before = *sim.GetBlock(unit);
    // The new unit ID is chosen but its box stays unchecked, so offset 0 must come back unchanged
    // even though the write runs through to success.
    Choose(1087, 42);
    RunOperation(kWriteButtonId);
    EXPECT_EQ(Text(kStatusLineId), kWriteSucceededText);
    const unitsim::Block after = *sim.GetBlock(unit);
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (i >= kStampOffset && i < kStampOffset + 6) continue;
        EXPECT_EQ(after[i], before[i]) << "offset " << i;
    }
}

TEST_F(OperationsTest, RejectedEntryWritesNothing)
{
    OpenWithUnit();
    const unitsim::Block before = *sim.GetBlock(unit);
    // Unit ID converted first, then the humidity offset refused.
    dlg->Controls().SetCheck(1006, true);
    Choose(1087, 42);
    dlg->Controls().SetCheck(1230, true);
    // The value lies outside the range of -50 to 50 named in the box. Both items are checked,
    // because an unchecked one would not be converted and so could not be refused.
    dlg->Controls().SetText(1233, "99");
    RunOperation(kWriteButtonId);

    EXPECT_EQ(Text(kStatusLineId), kInvalidEntryText);
    ASSERT_EQ(NewBoxes().size(), 1u);
    EXPECT_EQ(NewBoxes()[0].text, "-50～50の値を指定してください。");
    EXPECT_EQ(*sim.GetBlock(unit), before);
    // The entries are converted between the two halves of the write: its eight reads have gone
    // out, but not one piece with command 0x12.
    EXPECT_EQ(Commands(unit), std::vector<std::uint8_t>(8, 0x11));
    // The unit's block with the items converted before the refused one.
    unitsim::Block expected = before;
    expected[0] = 42;
    EXPECT_EQ(dlg->m_block, expected);
}

TEST_F(OperationsTest, ResetIsConfirmedOrRefusedInTheStatusLineOnly)
{
    OpenWithUnit();
    RunOperation(kFunctionResetButtonId);
    EXPECT_EQ(status->Texts(),
              (std::vector<std::string>{"", std::string(kResetStartText), std::string(kResetDoneText)}));
    EXPECT_EQ(Commands(unit), std::vector<std::uint8_t>{0x31});

    // Set after the first reset has been confirmed, so one test sees both answers of the unit. A
    // refusal appears in the status line and the buttons come back, as after a success.
    sim.SetFault(unit, unitsim::Fault::RefuseReset, unitsim::FaultOn());
    RunOperation(kFunctionResetButtonId);
    EXPECT_EQ(Text(kStatusLineId), "ファンクションボードのリセットに失敗しました。");
    EXPECT_TRUE(NewBoxes().empty());
    EXPECT_EQ(OperationButtonsEnabled(), std::vector<bool>(5, true));
}

// Each failure: the operation, how the unit fails, the status text, whether
// a warning box says the same, and whether the block then holds only 0xFF.
struct FailureCase {
    const char* name;
    int button;
    // Applied after the dialog has read the unit and just before the button is pressed. Set any
    // earlier, the fault would already break the read at start that OpenWithUnit() insists on.
    std::function<void(unitsim::Simulator&, const std::string&)> fail;
    // A view that does not own its characters, so it has to point at text that outlives the table,
    // such as the constants used below.
    std::string_view text;
    bool box;
};

// GoogleTest finds this overload through the namespace of the type and prints the case by its
// name. Without it a failure would show the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// The interface adds GetParam() without a second test base class, which the fixture already brings
// along.
class OperationFailureTest : public OperationsTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(OperationFailureTest, IsToldAndLeavesTheUnitAsItWas)
{
    const FailureCase& c = GetParam();
    OpenWithUnit();
    clock.SetIoTimeout(20ms);  // a silent unit gives up quickly
    const unitsim::Block unitBefore = *sim.GetBlock(unit);
    // A checked and changed item gives the write cases something to send, so the unit's unchanged
    // block at the end is a real result. The read and reset cases do not use it.
    dlg->Controls().SetCheck(1006, true);
    Choose(1087, 42);
    // The buttons stay disabled while a failure box is up.
    std::vector<std::vector<bool>> buttonsAtBoxes;
    // Takes a snapshot of the five buttons each time a box comes up. The comparison further down
    // then also requires that there was exactly one box, with all five disabled.
    prompter.SetOnMessage([&] { buttonsAtBoxes.push_back(OperationButtonsEnabled()); });
    c.fail(sim, unit);

    RunOperation(c.button);
    EXPECT_EQ(Text(kStatusLineId), c.text);
    if (c.box) {
        ASSERT_EQ(NewBoxes().size(), 1u);
        EXPECT_EQ(NewBoxes()[0].text, c.text);
        EXPECT_EQ(NewBoxes()[0].icon, MessageIcon::Warning);
        EXPECT_EQ(buttonsAtBoxes, std::vector<std::vector<bool>>{std::vector<bool>(5, false)});
    } else {
        EXPECT_TRUE(NewBoxes().empty());
    }
    // True for the held and the silent unit. Their block must be untouched and the dialog must
    // have left its busy state, failure or not.
    if (sim.IsPlugged(unit)) {
        EXPECT_EQ(*sim.GetBlock(unit), unitBefore);
        EXPECT_EQ(dlg->m_bBusy, 0);
    }
}

void Unplug(unitsim::Simulator& sim, const std::string& unit) { sim.Unplug(unit); }
void Hold(unitsim::Simulator& sim, const std::string& unit)
{
    sim.SetFault(unit, unitsim::Fault::HeldExclusively, unitsim::FaultOn());
}
void Silence(unitsim::Simulator& sim, const std::string& unit)
{
    sim.SetFault(unit, unitsim::Fault::Silent, unitsim::FaultOn());
}

// The text shows how far the operation got: a unit that is gone fails at opening, a held one at
// sending, and a silent one in the exchange. A reset tells the same three in the status line
// without a box.
const FailureCase kFailures[] = {
    {"ReadUnitGone", kReadButtonId, Unplug, kOpenFailedText, true},
    {"ReadUnitHeld", kReadButtonId, Hold, kSendFailedText, true},
    {"ReadUnitSilent", kReadButtonId, Silence, kExchangeFailedText, true},
    {"WriteUnitGone", kWriteButtonId, Unplug, kOpenFailedText, true},
    {"WriteUnitHeld", kWriteButtonId, Hold, kSendFailedText, true},
    {"WriteUnitSilent", kWriteButtonId, Silence, kExchangeFailedText, true},
    {"ResetUnitGone", kFunctionResetButtonId, Unplug, kOpenFailedText, false},
    {"ResetUnitHeld", kFunctionResetButtonId, Hold, kSendFailedText, false},
    {"ResetUnitSilent", kFunctionResetButtonId, Silence, kExchangeFailedText, false},
};

// The name becomes part of the test's name, so it has to be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Paths, OperationFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OperationsTest, ReadOfATypeWithoutRecordNamesItUnknown)
{
    OpenWithUnit();
    unitsim::Block block = *sim.GetBlock(unit);
    // The shown type follows this byte of the block just read. Having no record for it does not
    // fail the read; the field falls back to the number itself.
    block[kUnitTypeOffset] = 0x1A;
    ASSERT_TRUE(sim.SetBlock(unit, block));
    RunOperation(kReadButtonId);
    EXPECT_EQ(Text(kStatusLineId), kReadSucceededText);
    EXPECT_EQ(Text(kUnitTypeFieldId), "不明 (0x1A)");
}

TEST_F(OperationsTest, ReadOfAHeldUnitLeavesOnlyUnreadBytes)
{
    OpenWithUnit();
    Hold(sim, unit);
    RunOperation(kReadButtonId);
    // A held unit can still be opened and fails at the first send. By then the block has been
    // reset to its unread state, while the screen is not refilled because the read did not
    // succeed.
    EXPECT_EQ(dlg->m_block, UnreadPropertyBlock());
    // The screen still shows the unit read before.
    EXPECT_EQ(Text(kUnitTypeFieldId), "*TR-867*-1202 温度・湿度センサノード (0x01)");
}

TEST_F(OperationsTest, ReadOfAGoneUnitLeavesTheBlockAsItWas)
{
    OpenWithUnit();
    const PropertyBlock before = dlg->m_block;
    sim.Unplug(unit);
    RunOperation(kReadButtonId);
    // Unlike with a held unit, opening already fails here, and that comes before the block is
    // reset.
    EXPECT_EQ(dlg->m_block, before);
}

TEST_F(OperationsTest, UnitPulledMidReadLeavesThePiecesRead)
{
    OpenWithUnit();
    const unitsim::Block unitBlock = *sim.GetBlock(unit);
    sim.SetFault(unit, unitsim::Fault::UnplugAfter, unitsim::FaultOn(3));
    RunOperation(kReadButtonId);
    const std::string text = Text(kStatusLineId);
    // Either text is right, since the loss of the unit may be noticed while sending the next
    // request or while waiting for its answer.
    EXPECT_TRUE(text == kExchangeFailedText || text == kSendFailedText) << text;
    ASSERT_EQ(NewBoxes().size(), 1u);
    EXPECT_EQ(NewBoxes()[0].text, text);
    PropertyBlock expected = UnreadPropertyBlock();
    // Three answered requests of 32 bytes fill offsets 0 to 95. The rest keeps the unread pattern
    // set before the first request.
    std::copy_n(unitBlock.begin(), 3 * 32, expected.begin());
    EXPECT_EQ(dlg->m_block, expected);
}

TEST_F(OperationsTest, UnitPulledMidWriteKeepsThePiecesWritten)
{
    OpenWithUnit();
    const unitsim::Block before = *sim.GetBlock(unit);
    dlg->Controls().SetCheck(1006, true);
    Choose(1087, 42);
    // Eight reads and three written pieces, then the unit is gone.
    sim.SetFault(unit, unitsim::Fault::UnplugAfter, unitsim::FaultOn(11));
    RunOperation(kWriteButtonId);
    const std::string text = Text(kStatusLineId);
    EXPECT_TRUE(text == kExchangeFailedText || text == kSendFailedText) << text;
    ASSERT_EQ(NewBoxes().size(), 1u);
    EXPECT_EQ(NewBoxes()[0].text, text);
    const unitsim::Block after = *sim.GetBlock(unit);
    EXPECT_EQ(after[0], 42);
    // The three pieces sent cover offsets 0 to 95, which include the new unit ID and the stamp.
    // From 96 on the unit must still hold its old bytes, as a broken write is not undone.
    EXPECT_TRUE(std::equal(after.begin() + 96, after.end(), before.begin() + 96));
}

TEST_F(OperationsTest, AbnormalBlockIsToldAfterTheReadAndKeepsWritingDisabled)
{
    unitsim::Block abnormal{};
    abnormal.fill(0x00);
    abnormal[0] = 0x01;
    abnormal[1] = 0x01;
    abnormal[2] = 0x19;
    abnormal[5] = 0x68;
    abnormal[16] = 0xFF;
    // Added without OpenWithUnit(), so the box raised by the automatic read is counted from zero.
    // The read itself counts as a success, and the box comes on top of it.
    unit = AddUnit("A1", 0x01, abnormal);
    OpenDialog();
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(Text(kStatusLineId), kReadSucceededText);
    ASSERT_EQ(prompter.Boxes().size(), 1u);
    EXPECT_EQ(prompter.Boxes()[0].text, "プロパティ値が異常です。\r営業担当者に相談して下さい。");
    EXPECT_EQ(prompter.Boxes()[0].icon, MessageIcon::Error);
    EXPECT_EQ(OperationButtonsEnabled(), (std::vector<bool>{true, false, false, true, true}));

    // Every later read of it disables them again.
    RunOperation(kReadButtonId);
    EXPECT_EQ(prompter.Boxes().size(), 2u);
    EXPECT_EQ(OperationButtonsEnabled(), (std::vector<bool>{true, false, false, true, true}));
}

TEST_F(OperationsTest, SaveClickedDuringAnOperationRunsWhenItEnds)
{
    unit = AddUnit("A1");
    TempDir dir;
    const std::string file = dir.File("unit.txt");
    prompter.SetNextFileName(file);
    OpenDialog();
    // During the wait before the automatic read.
    Click(kScreenToFileButtonId);
    // The click is accepted during the wait but no file name is asked for yet. The save is held
    // until the automatic read has ended, which RunUntilIdle() includes.
    EXPECT_TRUE(prompter.FileRequests().empty());
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_EQ(prompter.FileRequests().size(), 1u);
    EXPECT_EQ(Text(kStatusLineId), "プロパティのファイル出力が完了しました。");
    // What was saved is what the screen showed at the click: nothing read yet.
    EXPECT_EQ(ReadWholeFile(file), FormatPropertyFile(UnreadPropertyBlock()));
}

TEST_F(OperationsTest, AWorkerThatCannotStartIsTold)
{
    struct Case {
        int button;
        std::string_view text;
        bool box;
    };
    const Case cases[] = {{kReadButtonId, kReadThreadFailedText, true},
                          {kWriteButtonId, kWriteThreadFailedText, true},
                          {kFunctionResetButtonId, kResetThreadFailedText, false}};
    OpenWithUnit();
    // Throws what std::thread throws when the system cannot create a thread. The replacement stays
    // in place for all three cases, so no operation in the loop gets a worker.
    dlg->Workers().SetThreadStarter([](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Counted anew for each case, because the boxes of the earlier ones stay in the prompter's
        // list.
        const std::size_t boxes = prompter.Boxes().size();
        RunOperation(c.button);
        EXPECT_EQ(Text(kStatusLineId), c.text);
        EXPECT_EQ(prompter.Boxes().size(), boxes + (c.box ? 1 : 0));
        EXPECT_EQ(OperationButtonsEnabled(), std::vector<bool>(5, true));
    }
    // The operations ended before any exchange, so the unit has seen no request from any of the
    // three.
    EXPECT_TRUE(sim.Requests(unit).empty());
}

TEST_F(OperationsTest, AutomaticReadThatCannotStartIsToldInTheStatusLineOnly)
{
    unit = AddUnit("A1");
    dlg = std::make_unique<CQVLDlg>();
    // The dialog is built by hand here, because the starter has to be replaced before
    // OnInitDialog() sets the automatic read going. The text is the same as for the read button,
    // but nobody pressed anything and no box appears.
    dlg->Workers().SetThreadStarter([](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    dlg->OnInitDialog();
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(Text(kStatusLineId), kReadThreadFailedText);
    EXPECT_TRUE(prompter.Boxes().empty());
    EXPECT_EQ(OperationButtonsEnabled(), std::vector<bool>(5, true));
}

}  // namespace
}  // namespace ops_test
