#pragma once
// The application object: one instance per user session, one dialog.

#include <atomic>

class CQVLDlg;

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
};

extern CQVLApp theApp;
