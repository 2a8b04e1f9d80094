// The dialog's side of the read, write and function board reset operations:
// starting each worker, and the steps through which a worker reaches the
// dialog.

#include "operations/unit_operations.h"
#include "screen/qvl_dlg.h"

void CQVLDlg::OnReadButton() { StartOperation(kReadOperation); }

void CQVLDlg::OnWriteButton() { StartOperation(kWriteOperation); }

void CQVLDlg::OnFunctionResetButton() { StartOperation(kResetOperation); }

void CQVLDlg::StartOperation(const UnitOperation& operation)
{
    ShowStatus("");
    SetBusy(true);
    m_bStop = 0;
    StartWorker(operation, operation.threadFailureBox);
}

bool CQVLDlg::StartWorker(const UnitOperation& operation, bool failureBox)
{
    const auto worker = operation.worker;
    if (m_workers.Start([this, worker] { worker(WorkerContext{*this, m_bStop, m_pieceWrites}); })) {
        return true;
    }
    const std::string text(operation.threadFailedText);
    ShowStatus(text);
    if (failureBox) m_controls.ShowMessage(text, MessageIcon::Warning);
    SetBusy(false);
    OperationEnded();
    return false;
}

bool CQVLDlg::RunStep(const std::function<void(OperationScreen&)>& step)
{
    return RunOnDialogThread([&] { step(*this); });
}

UnitDetection CQVLDlg::Units() const { return {m_units, m_nUnitCount, m_nInterfacesPerUnit, {}}; }
