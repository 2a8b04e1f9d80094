// The built program's exit, driven by hand: a write to a unit that answers
// always gets every piece, and no exit waits for a click, whether it was
// asked for by the exit button or by a signal from outside.

#include <csignal>
#include <cstring>

#include "screen/prompter.h"
#include "screen_process/program_by_hand.h"

namespace {

using namespace by_hand;

// Long enough for the exchange's budget at the write's time-outs (25 waits
// of 220 ms) and the exit's own wait, under a loaded sanitizer build.
constexpr int kExitDeadlineMs = 30000;

class ProgramExit : public ProgramDrivenByHand {
protected:
    // Starts with A read, ticks every item and clicks the write; returns
    // once its first piece has reached A.
    void StartWrite()
    {
        ASSERT_NO_FATAL_FAILURE(StartWithA());
        Click(kAllItemsCheckId);
        sim.ClearRequests(a);
        Click(kWriteButtonId);
        ASSERT_TRUE(PollUntil([&] { return Writes(a) >= 1; }));
    }

    // The program ended with status 0, and no window but the dialog opened
    // on the way.
    void ExpectEndedWithoutAnotherWindow()
    {
        std::string other;
        EXPECT_TRUE(PollUntil(
            [&] {
                for (const auto& w : x.ViewableWindows(program->Pid()))
                    if (w != dialog) other = w;
                return !program->Running() || !other.empty();
            },
            kExitDeadlineMs));
        EXPECT_EQ(other, "") << "a box or file dialog opened";
        EXPECT_TRUE(program->Finish(kExitDeadlineMs).has_value()) << "not ended with status 0";
    }
};

TEST_F(ProgramExit, DuringAWriteToAUnitWithStrayAnswersLetsEveryPieceReachIt)
{
    // A foreign answer merged before each right one: a healthy unit.
    sim.SetFault(a, unitsim::Fault::MergedResponses, unitsim::FaultOn());
    ASSERT_NO_FATAL_FAILURE(StartWrite());
    // About a second into the write (its pieces go out 200 ms apart), with
    // time to spare before its last piece on a loaded machine.
    ASSERT_TRUE(PollUntil([&] { return Writes(a) >= 3; }));
    Click(kExitButtonId);
    ASSERT_LT(Writes(a), kPieces) << "the exit came after the write";
    ExpectEndedWithoutAnotherWindow();
    EXPECT_EQ(Writes(a), kPieces);
}

TEST_F(ProgramExit, DuringAWriteToAUnitGoneSilentEndsWithoutABox)
{
    const std::pair<const char*, std::function<void()>> requests[] = {
        {"exit button", [this] { Click(kExitButtonId); }},
        {"SIGTERM", [this] { ::kill(program->Pid(), SIGTERM); }},
    };
    for (const auto& [name, askToExit] : requests) {
        SCOPED_TRACE(name);
        sim.ClearFaults(a);
        sim.ClearRequests(a);
        dialog.clear();
        ASSERT_NO_FATAL_FAILURE(StartWrite());
        ASSERT_TRUE(PollUntil([&] { return Writes(a) >= 3; }));
        sim.SetFault(a, unitsim::Fault::Silent, unitsim::FaultOn());
        askToExit();
        ExpectEndedWithoutAnotherWindow();
        EXPECT_LT(Writes(a), kPieces);
    }
}

// A shutdown is not held by a file dialog, nor by a box shown from one.
TEST_F(ProgramExit, ASignalClosesAnOpenFileDialogOrBoxAndEnds)
{
    const std::string notAPropertyFile = files.Write("notes.txt", "no property image\n");
    const std::string saved = files.File("saved.txt");
    struct Case {
        const char* name;
        int signal;
        int button;
        std::string title;
        std::string typed;  // a file name typed and entered first
    };
    const Case cases[] = {
        {"save dialog, SIGTERM", SIGTERM, kScreenToFileButtonId, kSaveTitle, ""},
        {"load dialog, SIGHUP", SIGHUP, kFileToScreenButtonId, kLoadTitle, ""},
        {"load failure box, SIGTERM", SIGTERM, kFileToScreenButtonId, kLoadTitle, notAPropertyFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialog.clear();
        ASSERT_NO_FATAL_FAILURE(StartWithA());
        Click(c.button);
        const auto [fileDialog, title] = WaitForOtherWindow();
        ASSERT_EQ(title, c.title);
        if (!c.typed.empty()) {
            ASSERT_TRUE(Keys(fileDialog, {"Return"}, c.typed));
            // The box that tells why the file was refused.
            const std::string chooser = fileDialog;
            ASSERT_TRUE(PollUntil([&] {
                for (const auto& w : x.ViewableWindows(program->Pid())) {
                    const auto name = w == dialog || w == chooser ? std::nullopt : x.ReadName(w, "WM_NAME");
                    if (name && name->value == kApplicationName) return true;
                }
                return false;
            }));
        }
        ::kill(program->Pid(), c.signal);
        EXPECT_TRUE(program->Finish(kExitDeadlineMs).has_value()) << "not ended with status 0";
        EXPECT_TRUE(ReadWholeFile(saved).empty());
    }
}

}  // namespace
