// The dialog's side of the read, write and function board reset operations:
// starting each worker, and the steps through which a worker reaches the
// dialog.

#include "operations/unit_operations.h"
#include "screen/qvl_dlg.h"

void CQVLDlg::OnReadButton() { m_life.OperationClicked(kReadOperation); }

void CQVLDlg::OnWriteButton() { m_life.OperationClicked(kWriteOperation); }

void CQVLDlg::OnFunctionResetButton() { m_life.OperationClicked(kResetOperation); }

void CQVLDlg::BeginOperation()
{
    ShowStatus("");
    m_bStop = 0;
}

bool CQVLDlg::StartWorker(const UnitOperation& operation, bool failureBox)
{
    const auto worker = operation.worker;
    if (m_workers.Start([this, worker] { worker(WorkerContext{*this, m_bStop, m_life.Pieces()}); })) {
        return true;
    }
    const std::string text(operation.threadFailedText);
    ShowStatus(text);
    if (failureBox) m_controls.ShowMessage(text, MessageIcon::Warning);
    return false;
}

bool CQVLDlg::RunStep(const std::function<void(OperationScreen&)>& step)
{
    return RunOnDialogThread([&] {
        // Once the exit has been asked for, a worker's failure is told in the
        // status line only: no box may keep the program from ending.
        const bool leaving = m_life.Leaving();
        if (leaving) m_controls.SetMessagesShown(false);
        step(*this);
        if (leaving) m_controls.SetMessagesShown(true);
    });
}

UnitDetection CQVLDlg::Units() const { return {m_units, m_nUnitCount, m_nInterfacesPerUnit, {}, {}}; }
