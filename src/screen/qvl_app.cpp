#include "screen/qvl_app.h"

#include "screen/qvl_dlg.h"

#include <QApplication>

#include "screen/prompter.h"
#include "screen/single_instance.h"
#include "screen/termination_signals.h"

CQVLApp theApp;

bool CQVLApp::InitInstance()
{
    // No application display name: Qt would append it to every window title,
    // and the dialog's title must be its caption alone. Message boxes name
    // the application themselves.

    SingleInstance instance(QString::fromUtf8(kSingleInstanceName));
    if (!instance.TryBecomeFirst()) {
        instance.AskFirstToRaise();
        return false;
    }

    CQVLDlg dialog;
    instance.SetRaiseHandler([&dialog] {
        if (dialog.windowTitle() != QString::fromUtf8(kDialogCaption)) return;
        dialog.setWindowState(dialog.windowState() & ~Qt::WindowMinimized);
        dialog.show();
        dialog.raise();
        dialog.activateWindow();
    });
    // Ended from outside (a logout, kill), the dialog leaves as by its exit
    // button: a write finishes its pieces and the private bus is removed.
    const TerminationSignals endRequests([&dialog] { dialog.OnExitButton(); });
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
    return false;
}
