// The built program driven by hand: units plugged during a write and
// swapped while the save dialog is open put no data on a unit other than the
// one read, nor in a file other than the screen shown.

#include <QThread>

#include "screen_process/program_by_hand.h"

namespace {

using namespace by_hand;

TEST_F(ProgramDrivenByHand, AUnitPluggedDuringAWriteIsCountedAndGetsNothingOfTheUnitWritten)
{
    ASSERT_NO_FATAL_FAILURE(StartWithA());
    Click(kAllItemsCheckId);
    sim.ClearRequests(a);
    Click(kWriteButtonId);
    // The write reads A first, then sends its pieces 200 ms apart.
    ASSERT_TRUE(PollUntil([&] { return Writes(a) >= 1; }));
    ASSERT_TRUE(sim.Plug(b));
    ASSERT_LT(Writes(a), kPieces) << "B was plugged after the write";
    ASSERT_TRUE(PollUntil([&] { return Writes(a) == kPieces; }));

    // Two units, once the write has ended: read and write clicked then
    // reach no unit, and the load's dialog does not open.
    Click(kScreenToFileButtonId);
    const auto [held, heldTitle] = WaitForOtherWindow();
    ASSERT_EQ(heldTitle, kSaveTitle);
    ASSERT_TRUE(Dismiss(held, "Escape"));
    const std::size_t requestsOfA = sim.Requests(a).size();
    Click(kReadButtonId);
    Click(kWriteButtonId);
    EXPECT_EQ(LoadOpens(), std::optional<bool>(false));
    EXPECT_EQ(sim.Requests(a).size(), requestsOfA);
    EXPECT_TRUE(sim.Requests(b).empty());

    // B alone: read by itself, then written with its own screen.
    ASSERT_TRUE(sim.Unplug(a));
    ASSERT_TRUE(WaitUntilOperationsEnabled());
    Click(kReadButtonId);
    ASSERT_TRUE(PollUntil([&] { return Commands(b).size() >= kPieces; }));
    ASSERT_TRUE(WaitUntilOperationsEnabled());
    Click(kWriteButtonId);
    ASSERT_TRUE(PollUntil([&] { return Writes(b) == kPieces; }));
    ASSERT_TRUE(WaitUntilOperationsEnabled());
    const auto commands = Commands(b);
    EXPECT_EQ(std::vector<std::uint8_t>(commands.begin(), commands.begin() + kPieces),
              std::vector<std::uint8_t>(kPieces, kReadCommand));
    // The unit ID is where A and B differ.
    const auto written = sim.GetBlock(b);
    ASSERT_TRUE(written);
    EXPECT_EQ((*written)[0], bBlock[0]);
}

TEST_F(ProgramDrivenByHand, UnitsSwappedWhileTheSaveDialogIsOpenLeaveTheReadUnitInTheFile)
{
    // What the command line reads from A, before the dialog starts.
    const auto readByCli = RunTool({UNITSETTER_CLI_PROGRAM, "--bus", bus.Path(), "read"});
    ASSERT_TRUE(readByCli);
    ASSERT_NO_FATAL_FAILURE(StartWithA());
    sim.ClearRequests(a);

    Click(kScreenToFileButtonId);
    const auto [save, title] = WaitForOtherWindow();
    ASSERT_EQ(title, kSaveTitle);
    // The user's hands: A out, a moment, then B in.
    ASSERT_TRUE(sim.Unplug(a));
    QThread::msleep(1000);
    ASSERT_TRUE(sim.Plug(b));
    // The user takes longer to type than an arrival's and a read's waits.
    EXPECT_FALSE(PollUntil([&] { return !sim.Requests(b).empty(); }, 3500)) << "B was read behind the file dialog";
    const std::string file = files.Path() + "/unit-a.txt";
    ASSERT_TRUE(Keys(save, {"Return"}, file));

    // The file is written as the dialog closes (in place, all at once); then
    // B is read by itself.
    ASSERT_TRUE(PollUntil([&] { return !ReadWholeFile(file).empty(); }));
    EXPECT_EQ(ReadWholeFile(file), *readByCli);
    ASSERT_TRUE(PollUntil([&] { return Commands(b).size() >= kPieces; }));
    EXPECT_EQ(Commands(b), std::vector<std::uint8_t>(kPieces, kReadCommand));
    EXPECT_TRUE(sim.Requests(a).empty());
}

}  // namespace
