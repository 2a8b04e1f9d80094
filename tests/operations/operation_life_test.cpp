// The dialog's operation life on its own: every event in every state, then
// the sequences the faults of plugging, saving and exiting came from.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "operations/operation_life.h"

namespace {

// Records what the life has the screen do, as short words.
class RecordingHost : public OperationHost {
public:
    // A test plugs and unplugs by assigning units. The life learns of it only at its next call
    // here, which the word "count" marks in the record.
    Count CountUnits() override
    {
        Note("count");
        return units;
    }
    // Only the busy flag goes into the record. The count is kept apart in shownCount, so tables of
    // calls need not spell it out and it can be compared with life.UnitCount().
    void ShowBusyAndCount(bool busy, int unitCount) override
    {
        Note(busy ? "busy" : "idle");
        shownBusy = busy;
        shownCount = unitCount;
    }
    void BeginOperation() override { Note("begin"); }
    void StartArrivalTimer() override { Note("arrivalTimer"); }
    void StopArrivalTimer() override { Note("stopArrivalTimer"); }
    void StartReadTimer() override { Note("readTimer"); }
    void StopReadTimer() override { Note("stopReadTimer"); }
    // No thread runs here: a test plays the worker's end by calling OperationEnded itself. With
    // workerStarts false the life is told that no worker came up.
    bool StartWorker(const UnitOperation&, bool) override
    {
        Note("worker");
        return workerStarts;
    }
    // Each take stamps the next number into byte 0, so the first block taken carries 1, the second
    // 2. The saved list then tells which click's screen reached the file dialog.
    std::optional<PropertyBlock> TakeSaveBlock(bool intoBlock) override
    {
        Note(intoBlock ? "takeSave" : "takeSaveCopy");
        PropertyBlock block{};
        block[0] = ++screenShown;
        return block;
    }
    // duringDialog runs before this returns, so the events it fires reach the life while the
    // dialog still counts as open.
    void RunSaveDialog(const PropertyBlock& block) override
    {
        Note("saveDialog");
        saved.push_back(block[0]);
        if (duringDialog) duringDialog();
    }
    void RunLoadDialog() override
    {
        Note("loadDialog");
        if (duringDialog) duringDialog();
    }
    void CancelFileDialog() override { Note("cancelFileDialog"); }
    void FinishExit() override { Note("finishExit"); }
    // The step is only queued, so a test can look at the life between an operation's end and the
    // step that follows it. RunPosted plays the event loop's next turn.
    void Post(std::function<void()> step) override
    {
        Note("post");
        posted.push_back(std::move(step));
    }

    void RunPosted()
    {
        // The queue is emptied before the steps run, because a step may post another one: that
        // must not change the vector being walked, and it waits for the next RunPosted.
        auto steps = std::move(posted);
        posted.clear();
        for (auto& step : steps) step();
    }
    // Words are joined by single blanks, and no calls give an empty string, so a whole order of
    // calls is compared as one text.
    std::string Calls() const
    {
        std::string joined;
        for (const auto& call : calls) joined += (joined.empty() ? "" : " ") + call;
        return joined;
    }
    void Note(const std::string& call) { calls.push_back(call); }

    Count units{1, u"A"};
    // What the screen was last shown.
    bool shownBusy = false;
    // No test counts -1 units, so a life that never showed its count fails the comparison with
    // UnitCount().
    int shownCount = -1;
    bool workerStarts = true;
    std::uint8_t screenShown = 0;  // which screen a save took
    std::vector<std::uint8_t> saved;
    std::function<void()> duringDialog;
    std::vector<std::string> calls;
    std::vector<std::function<void()>> posted;
};

enum class Event {
    Arrived, Left, ArrivalTimer, ReadTimer, Operation, Defaults, Load, Save, Exit, Signal, OperationEnded,
};

void Fire(OperationLife& life, RecordingHost& host, Event event)
{
    switch (event) {
    case Event::Arrived: life.DeviceChanged(DeviceEventKind::Arrived); break;
    case Event::Left: life.DeviceChanged(DeviceEventKind::Left); break;
    case Event::ArrivalTimer: life.ArrivalTimerFired(); break;
    case Event::ReadTimer: life.ReadTimerFired(); break;
    case Event::Operation: life.OperationClicked(kWriteOperation); break;
    case Event::Defaults:
        // The life answers whether the defaults may be set and calls nothing on the host for it.
        // Noting a yes here makes the answer visible in the record, while a no leaves it empty.
        if (life.DefaultsClicked()) host.Note("defaults");
        break;
    case Event::Load: life.LoadClicked(); break;
    case Event::Save: life.SaveClicked(); break;
    case Event::Exit: life.ExitAsked(ExitRequest::ExitButton); break;
    case Event::Signal: life.ExitAsked(ExitRequest::EndSignal); break;
    case Event::OperationEnded: life.OperationEnded(); break;
    }
}

// Brings life into state with unit A alone and connected, then runs then()
// in it (for a file dialog: while it is open), with the record cleared.
void Reach(OperationLife& life, RecordingHost& host, LifeState state, const std::function<void()>& then)
{
    // The order matters: the read timer is ignored outside the automatic read's wait, and an
    // operation's end is ignored unless one runs. The host's single unit A makes the first
    // detection start that wait.
    const auto idle = [&] {
        life.DetectionAsked();  // 0 -> 1: the automatic read's wait
        life.ReadTimerFired();
        life.OperationEnded();
    };
    switch (state) {
    case LifeState::Idle: idle(); break;
    case LifeState::ArrivalWait: idle(); life.DeviceChanged(DeviceEventKind::Arrived); break;
    case LifeState::ReadWait: life.DetectionAsked(); break;
    case LifeState::Running: idle(); life.OperationClicked(kReadOperation); break;
    // A save clicked during the read is held, and the read's end posts the step that will run it.
    // RunPosted is not called, so the life stays between the two.
    case LifeState::AfterOperation:
        idle();
        life.OperationClicked(kReadOperation);
        life.SaveClicked();
        life.OperationEnded();
        break;
    // This state lasts only while RunLoadDialog has not returned, so then() has to run inside it.
    // The early return skips the common check below, since the life has left the state by then.
    case LifeState::FileDialog:
        idle();
        host.duringDialog = [&] {
            host.duringDialog = nullptr;
            host.calls.clear();
            then();
        };
        life.LoadClicked();
        return;
    case LifeState::Ending: idle(); life.ExitAsked(); break;
    }
    // A failed ASSERT leaves this function only: then() is not run, and the caller goes on to its
    // own checks with the values it started with.
    ASSERT_EQ(life.State(), state);
    host.calls.clear();
    then();
}

// One event fired in one state. The calls leave out those made on the way into the state, and for
// a file dialog both results are taken while it is still open.
struct Row {
    LifeState state;
    Event event;
    LifeState after;
    std::string calls;  // what the event had the screen do
};

constexpr auto I = LifeState::Idle;
constexpr auto AW = LifeState::ArrivalWait;
constexpr auto RW = LifeState::ReadWait;
constexpr auto R = LifeState::Running;
constexpr auto AO = LifeState::AfterOperation;
constexpr auto F = LifeState::FileDialog;
constexpr auto E = LifeState::Ending;
// Both timers are stopped whether or not one is running, so the text is the same from each state
// that exits at once. It has to be defined above kRows, which copies it during initialization in
// order of definition.
const std::string kExit = "stopArrivalTimer stopReadTimer finishExit";

// Idle and the arrival wait save with takeSave; the read wait, a running operation and the step
// after it only take a copy to hold. The read timer gives just "worker", because begin and busy
// were already called when its wait started.
const Row kRows[] = {
    {I, Event::Arrived, AW, "arrivalTimer"},
    {I, Event::Left, I, "count idle"},
    {I, Event::ArrivalTimer, I, ""},
    {I, Event::ReadTimer, I, ""},
    {I, Event::Operation, R, "begin busy worker"},
    {I, Event::Defaults, I, "defaults"},
    {I, Event::Load, I, "loadDialog"},
    {I, Event::Save, I, "takeSave saveDialog"},
    {I, Event::Exit, E, kExit},
    {I, Event::Signal, E, kExit},
    {I, Event::OperationEnded, I, ""},

    {AW, Event::Arrived, AW, "arrivalTimer"},
    {AW, Event::Left, AW, "count idle"},
    {AW, Event::ArrivalTimer, I, "count idle"},
    {AW, Event::ReadTimer, AW, ""},
    {AW, Event::Operation, R, "stopArrivalTimer begin busy worker"},
    {AW, Event::Defaults, AW, "defaults"},
    // The arrival is detected when the file dialog closes, and waited for again.
    {AW, Event::Load, AW, "stopArrivalTimer loadDialog count idle arrivalTimer"},
    {AW, Event::Save, AW, "takeSave stopArrivalTimer saveDialog count idle arrivalTimer"},
    {AW, Event::Exit, E, kExit},
    {AW, Event::Signal, E, kExit},
    {AW, Event::OperationEnded, AW, ""},

    {RW, Event::Arrived, RW, ""},
    {RW, Event::Left, RW, ""},
    {RW, Event::ArrivalTimer, RW, ""},
    {RW, Event::ReadTimer, R, "worker"},
    {RW, Event::Operation, RW, ""},
    {RW, Event::Defaults, RW, ""},
    {RW, Event::Load, RW, ""},
    {RW, Event::Save, RW, "takeSaveCopy"},
    {RW, Event::Exit, E, kExit},
    {RW, Event::Signal, E, kExit},
    {RW, Event::OperationEnded, RW, ""},

    {R, Event::Arrived, R, ""},
    {R, Event::Left, R, ""},
    {R, Event::ArrivalTimer, R, ""},
    {R, Event::ReadTimer, R, ""},
    {R, Event::Operation, R, ""},
    {R, Event::Defaults, R, ""},
    {R, Event::Load, R, ""},
    {R, Event::Save, R, "takeSaveCopy"},
    {R, Event::Exit, E, kExit},
    {R, Event::Signal, E, kExit},
    {R, Event::OperationEnded, I, "idle"},

    {AO, Event::Arrived, AO, ""},
    {AO, Event::Left, AO, ""},
    {AO, Event::ArrivalTimer, AO, ""},
    {AO, Event::ReadTimer, AO, ""},
    {AO, Event::Operation, AO, ""},
    {AO, Event::Defaults, AO, ""},
    {AO, Event::Load, AO, ""},
    {AO, Event::Save, AO, "takeSaveCopy"},
    {AO, Event::Exit, AO, ""},
    {AO, Event::Signal, AO, ""},
    {AO, Event::OperationEnded, AO, ""},

    {F, Event::Arrived, F, ""},
    {F, Event::Left, F, ""},
    {F, Event::ArrivalTimer, F, ""},
    {F, Event::ReadTimer, F, ""},
    {F, Event::Operation, F, ""},
    {F, Event::Defaults, F, ""},
    {F, Event::Load, F, ""},
    {F, Event::Save, F, ""},
    // Closed as cancelled; the exit follows as it closes.
    {F, Event::Exit, F, "cancelFileDialog"},
    {F, Event::Signal, F, "cancelFileDialog"},
    {F, Event::OperationEnded, F, ""},

    {E, Event::Arrived, E, ""},
    {E, Event::Left, E, ""},
    {E, Event::ArrivalTimer, E, ""},
    {E, Event::ReadTimer, E, ""},
    {E, Event::Operation, E, ""},
    {E, Event::Defaults, E, ""},
    {E, Event::Load, E, ""},
    {E, Event::Save, E, ""},
    {E, Event::Exit, E, ""},
    {E, Event::Signal, E, ""},
    {E, Event::OperationEnded, E, ""},
};
// Seven states times eleven events make 77 rows. A new state or event needs its factor changed
// here as well as its rows.
static_assert(std::size(kRows) == 7 * 11, "every event in every state");

TEST(OperationLife, EveryEventInEveryState)
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(testing::Message() << "state " << static_cast<int>(row.state) << ", event "
                                        << static_cast<int>(row.event));
        // Each row gets a host and a life of its own, so no row depends on what an earlier one
        // left behind.
        RecordingHost host;
        OperationLife life(host);
        LifeState after{};
        std::string calls;
        Reach(life, host, row.state, [&] {
            Fire(life, host, row.event);
            // State and calls are taken inside the callback, because an open file dialog closes
            // before Reach returns and the life then moves on.
            after = life.State();
            calls = host.Calls();
        });
        // For a file dialog the text taken inside the callback stands: by now the record also
        // holds what the life did as the dialog closed, such as the exit that follows a cancel.
        if (row.state != LifeState::FileDialog) calls = host.Calls();
        EXPECT_EQ(after, row.after);
        EXPECT_EQ(calls, row.calls);
        // Ending is left out because its busy flag depends on where the exit came from: leaving a
        // running operation never shows idle, while leaving from idle was not busy to begin with.
        if (after != E) {
            EXPECT_EQ(life.Busy(), after == RW || after == R);
        }
        // The screen shows what the life holds, whatever the path.
        EXPECT_EQ(host.shownBusy, life.Busy());
        EXPECT_EQ(host.shownCount, life.UnitCount());
        // Once asked for, the exit is under way or waits for something.
        EXPECT_EQ(life.Leaving(), after == E || row.event == Event::Exit || row.event == Event::Signal);
    }
}

// The sequences: with unit A read and alone at the start.
class LifeSequence : public ::testing::Test {
protected:
    LifeSequence()
    {
        life.DetectionAsked();
        life.ReadTimerFired();
        life.OperationEnded();
        // Drops the calls of the first read, so a test sees only its own. No save has been taken
        // yet, so the first one in a test carries 1.
        host.calls.clear();
    }
    RecordingHost host;
    // Has to stay below host: members are built in order of declaration, and the life is given the
    // host when it is built.
    OperationLife life{host};
};

// Both device events fall into the running write and are only remembered. At its end the new count
// is shown while still busy, and idle comes after it, so the buttons never come back with the old
// count. With B in place of A no idle comes at all, as the life goes straight into B's read wait.
TEST(OperationLife, ChangesDuringAnOperationAreCountedAtItsEndBeforeTheButtons)
{
    struct Case {
        int unitCount;  // after the operation
        const char16_t* firstUnit;
        std::string calls;
        LifeState after;
    };
    const Case cases[] = {
        // A second unit: the count, then the buttons (disabled by the count).
        {2, u"A", "count busy idle arrivalTimer", AW},
        // A foreign device, or our own unit seen again: no new unit, no read.
        {1, u"A", "count busy idle arrivalTimer", AW},
        // Another unit in place of A went through 0 unseen: read by itself.
        {1, u"B", "count busy begin readTimer", RW},
    };
    for (const Case& c : cases) {
        RecordingHost caseHost;
        OperationLife caseLife(caseHost);
        caseLife.DetectionAsked();
        caseLife.ReadTimerFired();
        caseLife.OperationEnded();
        caseLife.OperationClicked(kWriteOperation);
        caseLife.DeviceChanged(DeviceEventKind::Left);
        caseLife.DeviceChanged(DeviceEventKind::Arrived);
        // Set only after both events, so the expected result has to come from the count made at
        // the operation's end.
        caseHost.units = {c.unitCount, c.firstUnit};
        caseHost.calls.clear();
        caseLife.OperationEnded();
        EXPECT_EQ(caseHost.Calls(), c.calls);
        EXPECT_EQ(caseLife.State(), c.after);
    }
}

// Starting from no unit, the arrival of A is counted when its timer fires and begins the read
// wait. What is plugged in at the end of that wait then decides: A alone is read, two units or
// none end in idle, and B begins a new wait.
TEST(OperationLife, TheAutomaticReadStartsOnlyForTheUnitItsWaitBeganFor)
{
    struct Case {
        int unitCount;  // when the wait ends
        const char16_t* firstUnit;
        std::string calls;
        LifeState after;
    };
    const Case cases[] = {
        {1, u"A", "count busy worker", R},
        {2, u"A", "count busy idle", I},
        {0, u"", "count busy idle", I},
        {1, u"B", "count busy begin readTimer", RW},  // a wait of its own for B
    };
    for (const Case& c : cases) {
        RecordingHost caseHost;
        caseHost.units = {0, u""};
        OperationLife caseLife(caseHost);
        caseLife.DetectionAsked();
        caseHost.units = {1, u"A"};
        caseLife.DeviceChanged(DeviceEventKind::Arrived);
        caseLife.ArrivalTimerFired();
        ASSERT_EQ(caseLife.State(), RW);
        // Without a device event during the wait the read timer would start the worker with no new
        // count, as the kRows row shows.
        caseLife.DeviceChanged(DeviceEventKind::Left);
        caseHost.units = {c.unitCount, c.firstUnit};
        caseHost.calls.clear();
        caseLife.ReadTimerFired();
        EXPECT_EQ(caseHost.Calls(), c.calls);
        EXPECT_EQ(caseLife.State(), c.after);
    }
}

TEST_F(LifeSequence, ASaveHeldByAnOperationRunsBeforeTheExitWithWhatWasShownAtItsClick)
{
    life.OperationClicked(kReadOperation);
    life.SaveClicked();
    life.ExitAsked();
    // The held save keeps the read running: without one, the same request would end the life at
    // once.
    EXPECT_EQ(life.State(), R);
    host.calls.clear();
    life.OperationEnded();
    EXPECT_EQ(host.Calls(), "idle post");
    host.calls.clear();
    host.RunPosted();
    EXPECT_EQ(host.Calls(), "saveDialog " + kExit);
    EXPECT_EQ(host.saved, std::vector<std::uint8_t>{1});
    EXPECT_EQ(life.State(), E);
}

// A signal is not held up by a file dialog: the save clicked before it is
// given up, during an operation and during the automatic read's wait.
TEST_F(LifeSequence, ASignalGivesUpASaveHeldBeforeIt)
{
    // A read is stopped at once, as with no save held.
    life.OperationClicked(kReadOperation);
    life.SaveClicked();
    host.calls.clear();
    life.ExitAsked(ExitRequest::EndSignal);
    EXPECT_EQ(host.Calls(), kExit);
    // The operation's late end and any posted step must add nothing, so the record still holds the
    // exit exactly once.
    life.OperationEnded();
    host.RunPosted();
    EXPECT_EQ(host.Calls(), kExit);

    RecordingHost waitHost;
    OperationLife waitLife(waitHost);
    waitLife.DetectionAsked();
    ASSERT_EQ(waitLife.State(), RW);
    waitLife.SaveClicked();
    waitHost.calls.clear();
    waitLife.ExitAsked(ExitRequest::EndSignal);
    EXPECT_EQ(waitHost.Calls(), kExit);
    EXPECT_TRUE(host.saved.empty());
    EXPECT_TRUE(waitHost.saved.empty());
}

TEST_F(LifeSequence, ASaveHeldByTheAutomaticReadsWaitRunsAtOnceWhenTheExitComes)
{
    // In idle a Left event is counted at once. The first takes the count from 1 to 0, the second
    // finds B, and going from 0 to 1 starts the read wait without an arrival timer.
    host.units = {0, u""};
    life.DeviceChanged(DeviceEventKind::Left);
    host.units = {1, u"B"};
    life.DeviceChanged(DeviceEventKind::Left);
    ASSERT_EQ(life.State(), RW);
    life.SaveClicked();
    host.calls.clear();
    life.ExitAsked();
    // No worker runs yet, so there is no end to wait for: the read is dropped, and the save dialog
    // and the exit follow within the same call, with nothing posted.
    EXPECT_EQ(host.Calls(), "stopReadTimer idle saveDialog " + kExit);
}

TEST_F(LifeSequence, AnExitDuringAWritesPiecesWaitsForItsEnd)
{
    life.OperationClicked(kWriteOperation);
    // Plays the worker entering the phase that must not be cut. Before this point an exit would
    // end the life at once, even with the write running.
    ASSERT_TRUE(life.Pieces().BeginPieces());
    host.calls.clear();
    life.ExitAsked();
    EXPECT_EQ(life.State(), R);
    // Nothing stops the pieces: the write ends by itself, then the exit.
    EXPECT_EQ(host.Calls(), "");
    EXPECT_TRUE(life.Leaving());
    life.Pieces().EndPieces();
    host.calls.clear();
    life.OperationEnded();
    host.RunPosted();
    EXPECT_EQ(host.Calls(), "idle post " + kExit);
}

// The timers and the click fired inside the dialog are ignored, while the device events are
// remembered. Only the units present when it closes are counted, so the moment with none is never
// seen; B differs from A, and that alone starts the read.
TEST_F(LifeSequence, NothingStartsWhileAFileDialogIsOpenAndChangesAreTakenWhenItCloses)
{
    host.duringDialog = [&] {
        host.units = {0, u""};
        life.DeviceChanged(DeviceEventKind::Left);
        host.units = {1, u"B"};
        life.DeviceChanged(DeviceEventKind::Arrived);
        life.OperationClicked(kReadOperation);
        life.ReadTimerFired();
        life.ArrivalTimerFired();
    };
    life.SaveClicked();
    // The save wrote what was shown at its click; then B is counted, read by
    // itself after its wait, and its arrival waited for again.
    EXPECT_EQ(host.Calls(), "takeSave saveDialog count idle begin busy readTimer");
    EXPECT_EQ(host.saved, std::vector<std::uint8_t>{1});
    EXPECT_EQ(life.State(), RW);
    host.calls.clear();
    host.units = {1, u"B"};
    life.ReadTimerFired();
    EXPECT_EQ(host.Calls(), "count busy worker");
}

// The test never calls OperationEnded: the failed start alone must bring the life back to idle, or
// the dialog would stay busy with no worker left to end it.
TEST_F(LifeSequence, AWorkerThatCannotStartEndsItsOperation)
{
    host.workerStarts = false;
    life.OperationClicked(kResetOperation);
    EXPECT_EQ(host.Calls(), "begin busy worker idle");
    EXPECT_EQ(life.State(), I);
}

}  // namespace
