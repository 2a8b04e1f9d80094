#pragma once
// The application object: one instance per graphical session, one dialog.

#include <atomic>
#include <functional>
#include <memory>

#include "link/device_watcher.h"

class CQVLDlg;
class QTranslator;

// Loads Qt's own Japanese texts (file dialogs, standard buttons, questions)
// into translator and installs it, as every text of the program is
// Japanese. False when they are not installed (the texts stay English).
bool InstallQtTranslations(QTranslator& translator);

// The name under which a running instance is found.
inline constexpr const char* kSingleInstanceName = "TR-8000 UnitSetter";

class CQVLApp {
public:
    // Runs the program: refuses a second instance (raising the first one's
    // window), else runs the dialog until it ends. Always false, as the
    // program then ends. A QApplication must exist.
    bool InitInstance();

    // The dialog while it runs; workers reach it through here.
    std::atomic<CQVLDlg*> m_pMainWnd{nullptr};

    // Makes the watcher through which the dialog hears of units arriving and
    // leaving; set once at start to match the HID backend in use.
    std::function<std::unique_ptr<DeviceWatcher>()> m_makeDeviceWatcher = MakeHidrawWatcher;

    // Whether a start refuses to run beside the dialog of its graphical
    // session. Off for a dialog on a simulated unit of its own, which
    // touches no unit that another dialog could be working on.
    bool m_bSingleInstance = true;
};

extern CQVLApp theApp;
