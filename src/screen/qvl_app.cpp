#include "screen/qvl_app.h"

#include "screen/qvl_dlg.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QProcessEnvironment>
#include <QTranslator>
#include <iostream>
#include <optional>

#include "screen/prompter.h"
#include "screen/single_instance.h"
#include "screen/termination_signals.h"

CQVLApp theApp;

namespace {

constexpr const char* kAlreadyRunningRaised = "unitsetter is already running; its window was brought to the front.";
constexpr const char* kAlreadyRunningNotRaised =
    "unitsetter is already running; its window could not be brought to the front.";

}  // namespace

bool InstallQtTranslations(QTranslator& translator)
{
    if (!translator.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    return QCoreApplication::installTranslator(&translator);
}

bool CQVLApp::InitInstance()
{
    // No application display name: Qt would append it to every window title,
    // and the dialog's title must be its caption alone. Message boxes name
    // the application themselves.

    QTranslator qtTexts;
    InstallQtTranslations(qtTexts);

    std::optional<SingleInstance> instance;
    if (m_bSingleInstance) {
        instance.emplace(QString::fromUtf8(kSingleInstanceName), QString(),
                         GraphicalSession(QGuiApplication::platformName(), QProcessEnvironment::systemEnvironment()));
        if (!instance->TryBecomeFirst()) {
            std::cerr << (instance->AskFirstToRaise() ? kAlreadyRunningRaised : kAlreadyRunningNotRaised) << '\n';
            return false;
        }
    }

    CQVLDlg dialog;
    if (instance) {
        instance->SetRaiseHandler([&dialog] {
            if (dialog.windowTitle() != QString::fromUtf8(kDialogCaption)) return;
            dialog.setWindowState(dialog.windowState() & ~Qt::WindowMinimized);
            dialog.show();
            dialog.raise();
            dialog.activateWindow();
        });
    }
    // Ended from outside (a logout, kill), the dialog leaves through its own
    // exit: a write finishes its pieces, an open file dialog or box closes,
    // and the private bus is removed.
    const TerminationSignals endRequests([&dialog] { dialog.OnEndSignal(); });
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
    return false;
}
