#pragma once
// The application object: one instance per user session, one dialog.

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
};

extern CQVLApp theApp;
