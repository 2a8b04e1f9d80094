#include "screen/qvl_app.h"

#include "screen/qvl_dlg.h"

#include <QApplication>

#include "screen/prompter.h"
#include "screen/single_instance.h"

CQVLApp theApp;

bool CQVLApp::InitInstance()
{
    QApplication::setApplicationDisplayName(QString::fromUtf8(kApplicationName));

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
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
    return false;
}
