// Leaving the dialog while an operation runs: the stop flag and the 500 ms
// wait end a read, a write's pieces are never cut, no exit waits for a
// click, and no worker outlives the dialog or waits for it for ever.

#include <QApplication>
#include <filesystem>
#include <future>

#include "files/property_file_writer.h"
#include "operations/dialog_on_bus.h"
#include "operations/operation_texts.h"
#include "protocol/exchange.h"
#include "support/temp_dir.h"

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

    // Holds the write's worker at gate in the pause after its piece'th
    // written piece (running atPause first), until the gate is released.
    void HoldAtPiecePause(int piece, Gate& gate, std::function<void()> atPause = {})
    {
        piecePauses = 0;
        clock.SetOnSleep([this, piece, &gate, atPause](std::chrono::milliseconds pause) {
            if (pause != 200ms || ++piecePauses != piece) return;
            if (atPause) atPause();
            gate.Hold();
        });
    }

    // The exit's own wait of 500 ms, as the last pause taken.
    bool ExitWaited() const { return !clock.Sleeps().empty() && clock.Sleeps().back() == 500ms; }

    std::string unit;
    int finishedWith = -1;
    std::atomic<int> piecePauses{0};  // the worker's
    TempDir dir;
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

// Units that answer, one of them with an answer to another request before
// each of its own: an exit during the pieces lets every piece reach them.
struct AnsweringUnit {
    const char* name;
    std::optional<unitsim::Fault> fault;
};

void PrintTo(const AnsweringUnit& unit, std::ostream* os) { *os << unit.name; }

class ExitDuringPieces : public ExitTest, public ::testing::WithParamInterface<AnsweringUnit> {
};

TEST_P(ExitDuringPieces, WaitsForTheLastPiece)
{
    OpenWithUnit();
    if (GetParam().fault) sim.SetFault(unit, *GetParam().fault, unitsim::FaultOn());
    const unitsim::Block before = *sim.GetBlock(unit);
    dlg->Controls().SetCheck(1006, true);
    Choose(1087, 42);
    Gate gate;
    HoldAtPiecePause(4, gate);  // about a second into the write
    Click(kWriteButtonId);
    ASSERT_TRUE(RunUntil([&] { return gate.IsHeld(); }));

    Click(kExitButtonId);
    gate.Release();
    EXPECT_TRUE(dlg->isVisible());
    ASSERT_TRUE(RunUntil([&] { return finishedWith == 0; }));

    EXPECT_EQ(Text(kStatusLineId), kWriteSucceededText);
    EXPECT_TRUE(prompter.Boxes().empty());
    EXPECT_TRUE(ExitWaited());
    const unitsim::Block after = *sim.GetBlock(unit);
    EXPECT_EQ(after[0], 42);
    EXPECT_TRUE(std::equal(after.begin() + 1, after.begin() + 0x5A, before.begin() + 1));
    std::vector<std::uint8_t> expected(8, 0x11);
    expected.insert(expected.end(), 8, 0x12);
    EXPECT_EQ(Commands(unit), expected);
}

const AnsweringUnit kAnsweringUnits[] = {
    {"Healthy", std::nullopt},
    {"ForeignAnswerMergedBeforeEach", unitsim::Fault::MergedResponses},
    {"ForeignAnswerBeforeEach", unitsim::Fault::ForeignSequenceFirst},
};
INSTANTIATE_TEST_SUITE_P(Units, ExitDuringPieces, ::testing::ValuesIn(kAnsweringUnits),
                         [](const auto& info) { return std::string(info.param.name); });

// The user asked to exit by the button or from outside (a signal), and then
// the write fails: its failure shows in the status line only and the dialog
// closes once the worker has ended, with no box to click away.
struct AskToExit {
    const char* name;
    void (*ask)(CQVLDlg&);
};

void PrintTo(const AskToExit& request, std::ostream* os) { *os << request.name; }

class FailureAfterTheExit : public ExitTest, public ::testing::WithParamInterface<AskToExit> {
};

TEST_P(FailureAfterTheExit, IsToldWithoutABox)
{
    OpenWithUnit();
    clock.SetIoTimeout(5ms);
    dlg->Controls().SetCheck(1006, true);
    Gate gate;
    // The unit falls silent before the fourth piece.
    HoldAtPiecePause(3, gate, [&] { sim.SetFault(unit, unitsim::Fault::Silent, unitsim::FaultOn()); });
    Click(kWriteButtonId);
    ASSERT_TRUE(RunUntil([&] { return gate.IsHeld(); }));
    GetParam().ask(*dlg);
    gate.Release();
    ASSERT_TRUE(RunUntil([&] { return finishedWith == 0; }));
    EXPECT_EQ(Text(kStatusLineId), kExchangeFailedText);
    EXPECT_TRUE(prompter.Boxes().empty());
    EXPECT_TRUE(ExitWaited());
    EXPECT_EQ(Commands(unit).size(), 8u + 4u);
}

const AskToExit kExitRequests[] = {
    {"Button", [](CQVLDlg& d) { d.OnExitButton(); }},
    {"Signal", [](CQVLDlg& d) { d.OnEndSignal(); }},
};
INSTANTIATE_TEST_SUITE_P(Requests, FailureAfterTheExit, ::testing::ValuesIn(kExitRequests),
                         [](const auto& info) { return std::string(info.param.name); });

// A signal while the save or load file dialog is open: the file dialog
// closes as cancelled, nothing is saved or loaded, and the dialog closes.
TEST_F(ExitTest, ASignalWhileAFileDialogIsOpenCancelsItAndCloses)
{
    OpenWithUnit();
    const PropertyBlock shown = dlg->m_block;
    PropertyBlock other = shown;
    other[0] = static_cast<std::uint8_t>(shown[0] + 1);
    const std::string loadable = dir.Write("other.txt", FormatPropertyFile(other));
    const std::string saved = dir.File("saved.txt");
    for (const auto& [button, file] : {std::pair{kFileToScreenButtonId, loadable}, {kScreenToFileButtonId, saved}}) {
        SCOPED_TRACE(button);
        prompter.SetNextFileName(file);
        prompter.SetOnFileDialog([this] {
            prompter.SetOnFileDialog(nullptr);
            dlg->OnEndSignal();
        });
        Click(button);
        ASSERT_TRUE(RunUntil([&] { return finishedWith == 0; }));
        EXPECT_EQ(dlg->m_block, shown);
        EXPECT_FALSE(std::filesystem::exists(saved));
        EXPECT_TRUE(prompter.Boxes().empty());
        EXPECT_TRUE(ExitWaited());
        // The next round on a dialog of its own.
        finishedWith = -1;
        status.reset();
        OpenDialog();
        ASSERT_TRUE(RunUntilIdle());
        QObject::connect(dlg.get(), &QDialog::finished, [this](int result) { finishedWith = result; });
    }
}

TEST_F(ExitTest, WhileAFailureBoxIsUpClosesWithoutWaitingForTheWorker)
{
    OpenWithUnit();
    sim.Unplug(unit);
    prompter.SetOnMessage([&] { dlg->OnExitButton(); });
    Click(kReadButtonId);
    ASSERT_TRUE(RunUntil([&] { return finishedWith == 0; }));
    EXPECT_EQ(prompter.Boxes().size(), 1u);
    EXPECT_EQ(prompter.Closes(), 1) << "the box is closed by the exit, not left for a click";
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
