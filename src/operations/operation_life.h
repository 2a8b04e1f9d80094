#pragma once
// The dialog's operation life, owned in one place: whether the screen is idle,
// waiting (the arrival's 500 ms, the automatic read's 2 s), running an
// operation, following one up (a save clicked or an exit asked during it),
// showing a file dialog or ending. Every event that can change that is decided
// here, per state; the screen only carries the decisions out (OperationHost).
// Everything here runs on the screen's thread.

#include <optional>
#include <string>

#include "block/property_block.h"
#include "link/device_watcher.h"
#include "operations/unit_operations.h"

enum class LifeState {
    Idle,
    ArrivalWait,     // an interface arrived: detection after 500 ms
    ReadWait,        // a first unit: the automatic read after 2 s (busy)
    Running,         // an operation's worker runs (busy)
    AfterOperation,  // the worker has ended; a save or an exit it held back follows
    FileDialog,      // the save or load file dialog is open
    Ending,          // the exit is under way
};

// Who asked for the exit: the user, with the exit button, or the session
// from outside (SIGTERM, SIGHUP), which nothing on the screen may hold up.
enum class ExitRequest { ExitButton, EndSignal };

// What the screen does for the operation life.
class OperationHost {
public:
    virtual ~OperationHost() = default;

    // Counts the units and shows the connection line. Returns the count and
    // slot 0 of the list.
    struct Count {
        int unitCount = 0;
        std::u16string firstUnit;
    };
    virtual Count CountUnits() = 0;
    // Shows the life's busy state and unit count: the busy flag, the cursor
    // and the enabling of the operation buttons.
    virtual void ShowBusyAndCount(bool busy, int unitCount) = 0;
    // The start of an operation: clears the status line and the stop flag.
    virtual void BeginOperation() = 0;
    virtual void StartArrivalTimer() = 0;  // restarts it when running
    virtual void StopArrivalTimer() = 0;
    virtual void StartReadTimer() = 0;
    virtual void StopReadTimer() = 0;
    // Starts the operation's worker; false when its thread could not be
    // created (told then, with a box when failureBox; the busy state stays).
    virtual bool StartWorker(const UnitOperation& operation, bool failureBox) = 0;
    // The block a save writes: the screen's checked items laid over the
    // block (into the screen's own block when intoBlock, as a save at rest
    // does; else over a copy). nullopt when an entry was refused.
    virtual std::optional<PropertyBlock> TakeSaveBlock(bool intoBlock) = 0;
    // The save file dialog and the file.
    virtual void RunSaveDialog(const PropertyBlock& block) = 0;
    // The load file dialog and the load (button 1041).
    virtual void RunLoadDialog() = 0;
    // Closes the open file dialog, and a box shown from it, as cancelled.
    virtual void CancelFileDialog() = 0;
    // The exit's own steps: stop flag, 500 ms, unregistering, closing.
    virtual void FinishExit() = 0;
    // Runs step later on the screen's thread, after the current event.
    virtual void Post(std::function<void()> step) = 0;
};

class OperationLife {
public:
    explicit OperationLife(OperationHost& host) : m_host(host) {}
    OperationLife(const OperationLife&) = delete;
    OperationLife& operator=(const OperationLife&) = delete;

    // The events.
    void DetectionAsked();  // the dialog's first detection
    void DeviceChanged(DeviceEventKind kind);
    void ArrivalTimerFired();
    void ReadTimerFired();
    void OperationClicked(const UnitOperation& operation);
    // True when the defaults may be applied now.
    bool DefaultsClicked() const;
    void LoadClicked();
    void SaveClicked();
    // The user asked to exit (button 1003), or a signal asked the program
    // to end. A save clicked before runs first only for the button; an open
    // file dialog closes as cancelled.
    void ExitAsked(ExitRequest request = ExitRequest::ExitButton);
    // The worker's last step, or a worker that could not start.
    void OperationEnded();

    LifeState State() const { return m_state; }
    // While set, a worker may own the unit and the screen's block is its to
    // change (ReadWait, Running; the exit keeps what it found).
    bool Busy() const { return m_busy; }
    // The units the last detection counted.
    int UnitCount() const { return m_unitCount; }
    // The exit has been asked for: it waits for something, or is under way.
    // No failure of an operation may then wait for a click.
    bool Leaving() const { return m_exitHeld || m_state == LifeState::Ending; }
    // Shared with the write's worker.
    PieceWriteGuard& Pieces() { return m_pieces; }

private:
    // Every change of state goes through here; the busy state follows from
    // the state, and the screen is shown it whenever it changes.
    void Enter(LifeState state);
    // Shows the screen the busy state and the unit count.
    void ShowBusyAndCount();
    // A detection now. A new unit (the count went to 1 from 0, or stayed at
    // 1 with another unit) is due for the automatic read.
    void Detect();
    // The detection of changes remembered while busy or in a file dialog;
    // true when an arrival was among them (its own wait then runs again).
    bool DetectRemembered();
    void Remember(DeviceEventKind kind);
    // Leaves the arrival's wait for another state; its detection is then
    // remembered.
    void LeaveArrivalWait();
    // No operation and no file dialog any more: the read that is due, else idle.
    void ToRest();
    void BeginReadWait(const std::u16string& unit);
    void StartOperation(const UnitOperation& operation, bool failureBox);
    // The save held back by an operation, then the exit held back.
    void RunFollowUps();
    void ShowSaveDialog(const PropertyBlock& block);
    void FileDialogClosed();
    void Exit();

    OperationHost& m_host;
    PieceWriteGuard m_pieces;
    LifeState m_state = LifeState::Idle;
    bool m_busy = false;  // set by Enter only
    // The last detection.
    int m_unitCount = 0;
    std::u16string m_firstUnit;
    // Device changes seen while a detection could not run.
    bool m_changeRemembered = false;
    bool m_arrivalRemembered = false;
    // The unit that the automatic read is due for, and the one the running
    // wait began for.
    std::optional<std::u16string> m_readDue;
    std::u16string m_readFor;
    // What a save clicked while busy writes, fixed at the click.
    std::optional<PropertyBlock> m_heldSave;
    bool m_exitHeld = false;
};
