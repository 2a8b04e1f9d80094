#include "operations/operation_life.h"

namespace {

// A detection can run, and an operation or a file dialog can start.
bool AtRest(LifeState state) { return state == LifeState::Idle || state == LifeState::ArrivalWait; }

// A worker may own the unit and the screen's block.
bool IsBusyState(LifeState state) { return state == LifeState::ReadWait || state == LifeState::Running; }

}  // namespace

void OperationLife::DetectionAsked()
{
    if (AtRest(m_state)) {
        Detect();
        if (m_readDue) LeaveArrivalWait();
        ToRest();
    } else if (m_state != LifeState::Ending) {
        m_changeRemembered = true;
    }
}

void OperationLife::DeviceChanged(DeviceEventKind kind)
{
    switch (m_state) {
    case LifeState::Idle:
    case LifeState::ArrivalWait:
        if (kind == DeviceEventKind::Arrived) {
            // An arriving interface is left 500 ms before it is counted.
            Enter(LifeState::ArrivalWait);
            m_host.StartArrivalTimer();
        } else {
            DetectionAsked();
        }
        break;
    case LifeState::ReadWait:
    case LifeState::Running:
    case LifeState::AfterOperation:
    case LifeState::FileDialog:
        // Our own worker holds its unit, which a detection now would not
        // count, and nothing may start meanwhile: decided when it ends.
        Remember(kind);
        break;
    case LifeState::Ending:
        break;
    }
}

void OperationLife::ArrivalTimerFired()
{
    if (m_state != LifeState::ArrivalWait) return;
    Enter(LifeState::Idle);
    DetectionAsked();
}

void OperationLife::ReadTimerFired()
{
    if (m_state != LifeState::ReadWait) return;
    const bool arrival = DetectRemembered();
    // Only the unit the wait began for, and only while it is the only one.
    if (m_unitCount == 1 && m_firstUnit == m_readFor) {
        m_readDue.reset();
        Enter(LifeState::Running);
        if (!m_host.StartWorker(kReadOperation, false)) OperationEnded();
    } else {
        ToRest();
    }
    if (arrival) DeviceChanged(DeviceEventKind::Arrived);
}

void OperationLife::OperationClicked(const UnitOperation& operation)
{
    // The operation buttons are disabled in every other state.
    if (!AtRest(m_state) || m_unitCount != 1) return;
    LeaveArrivalWait();
    StartOperation(operation, operation.threadFailureBox);
}

bool OperationLife::DefaultsClicked() const { return AtRest(m_state); }

void OperationLife::LoadClicked()
{
    if (!AtRest(m_state)) return;
    LeaveArrivalWait();
    Enter(LifeState::FileDialog);
    m_host.RunLoadDialog();
    FileDialogClosed();
}

void OperationLife::SaveClicked()
{
    switch (m_state) {
    case LifeState::Idle:
    case LifeState::ArrivalWait:
        if (const auto block = m_host.TakeSaveBlock(true)) {
            LeaveArrivalWait();
            ShowSaveDialog(*block);
        }
        break;
    case LifeState::ReadWait:
    case LifeState::Running:
    case LifeState::AfterOperation:
        // The worker's steps own the screen's block: what the screen shows
        // now is fixed on a copy, and its file dialog opens at the end.
        if (const auto block = m_host.TakeSaveBlock(false)) m_heldSave = *block;
        break;
    case LifeState::FileDialog:
    case LifeState::Ending:
        break;
    }
}

void OperationLife::ExitAsked(ExitRequest request)
{
    // An end asked from outside is not held up by a file dialog: a save
    // clicked before is given up.
    if (request == ExitRequest::EndSignal) m_heldSave.reset();
    switch (m_state) {
    case LifeState::Idle:
    case LifeState::ArrivalWait:
        Exit();
        break;
    case LifeState::ReadWait:
        if (m_heldSave) {
            // No worker yet: the save clicked before runs now, then the exit.
            m_host.StopReadTimer();
            m_exitHeld = true;
            m_readDue.reset();
            RunFollowUps();
        } else {
            Exit();
        }
        break;
    case LifeState::Running:
        // A save clicked before runs first, when the operation ends; a write
        // sending its pieces is let finish them (the unit would be left half
        // new, half old).
        if (m_heldSave || !m_pieces.AskExit()) {
            m_exitHeld = true;
        } else {
            Exit();
        }
        break;
    case LifeState::AfterOperation:
        m_exitHeld = true;
        break;
    case LifeState::FileDialog:
        m_exitHeld = true;
        m_host.CancelFileDialog();
        break;
    case LifeState::Ending:
        break;
    }
}

void OperationLife::OperationEnded()
{
    if (m_state != LifeState::Running) return;
    // The units as they are now that the worker has let its unit go, before
    // the buttons come back.
    const bool arrival = DetectRemembered();
    if (m_heldSave || m_exitHeld) {
        Enter(LifeState::AfterOperation);
        // Not inside the worker's step, which is still waiting.
        m_host.Post([this] { RunFollowUps(); });
    } else {
        ToRest();
    }
    if (arrival) DeviceChanged(DeviceEventKind::Arrived);
}

void OperationLife::Enter(LifeState state)
{
    m_state = state;
    // The exit leaves the busy state as it found it: a worker still running
    // is ended by the exit's own steps.
    if (state == LifeState::Ending || IsBusyState(state) == m_busy) return;
    m_busy = IsBusyState(state);
    ShowBusyAndCount();
}

void OperationLife::ShowBusyAndCount() { m_host.ShowBusyAndCount(m_busy, m_unitCount); }

void OperationLife::Detect()
{
    const int previousCount = m_unitCount;
    const std::u16string previousUnit = m_firstUnit;
    const OperationHost::Count count = m_host.CountUnits();
    m_unitCount = count.unitCount;
    m_firstUnit = count.firstUnit;
    // The enabling for the new count, the busy state unchanged.
    ShowBusyAndCount();
    // A first unit (0 to 1). Another unit in place of the one counted
    // before went through 0 unseen, while the changes were held.
    const bool newUnit =
        m_unitCount == 1 && (previousCount == 0 || (previousCount == 1 && m_firstUnit != previousUnit));
    if (newUnit) {
        m_readDue = m_firstUnit;
    } else if (m_readDue && (m_unitCount != 1 || m_firstUnit != *m_readDue)) {
        m_readDue.reset();
    }
}

bool OperationLife::DetectRemembered()
{
    if (!m_changeRemembered) return false;
    const bool arrival = m_arrivalRemembered;
    m_changeRemembered = false;
    m_arrivalRemembered = false;
    Detect();
    return arrival;
}

void OperationLife::Remember(DeviceEventKind kind)
{
    m_changeRemembered = true;
    if (kind == DeviceEventKind::Arrived) m_arrivalRemembered = true;
}

void OperationLife::LeaveArrivalWait()
{
    if (m_state != LifeState::ArrivalWait) return;
    m_host.StopArrivalTimer();
    Remember(DeviceEventKind::Arrived);
    Enter(LifeState::Idle);
}

void OperationLife::ToRest()
{
    if (m_readDue) {
        const std::u16string unit = *m_readDue;
        m_readDue.reset();
        BeginReadWait(unit);
        return;
    }
    Enter(m_state == LifeState::ArrivalWait ? LifeState::ArrivalWait : LifeState::Idle);
}

void OperationLife::BeginReadWait(const std::u16string& unit)
{
    // The busy state through the wait; the unit is first addressed after it.
    m_host.BeginOperation();
    m_readFor = unit;
    Enter(LifeState::ReadWait);
    m_host.StartReadTimer();
}

void OperationLife::StartOperation(const UnitOperation& operation, bool failureBox)
{
    m_host.BeginOperation();
    Enter(LifeState::Running);
    if (!m_host.StartWorker(operation, failureBox)) OperationEnded();
}

void OperationLife::RunFollowUps()
{
    if (m_state != LifeState::AfterOperation && m_state != LifeState::ReadWait) return;
    if (m_heldSave) {
        const PropertyBlock block = *m_heldSave;
        m_heldSave.reset();
        ShowSaveDialog(block);
    } else if (m_exitHeld) {
        Exit();
    } else {
        ToRest();
    }
}

void OperationLife::ShowSaveDialog(const PropertyBlock& block)
{
    Enter(LifeState::FileDialog);
    m_host.RunSaveDialog(block);
    FileDialogClosed();
}

void OperationLife::FileDialogClosed()
{
    if (m_state != LifeState::FileDialog) return;
    Enter(LifeState::Idle);
    if (m_exitHeld) {
        Exit();
        return;
    }
    const bool arrival = DetectRemembered();
    ToRest();
    if (arrival) DeviceChanged(DeviceEventKind::Arrived);
}

void OperationLife::Exit()
{
    Enter(LifeState::Ending);
    m_exitHeld = false;
    m_host.StopArrivalTimer();
    m_host.StopReadTimer();
    m_host.FinishExit();
}
