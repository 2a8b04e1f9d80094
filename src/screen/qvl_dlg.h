#pragma once
// The settings dialog: the program's one window and the owner of everything
// that lives longer than one call.

#include "block/property_block.h"
#include "link/device_watcher.h"
#include "link/unit_link.h"
#include "screen/qt_control_ops.h"

#include <QDialog>
#include <QEvent>
#include <QIcon>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QPushButton;
class QSocketNotifier;

// The caption; a second instance looks for it. U+3000 stands before "Ver.".
inline constexpr const char* kDialogCaption = "ユニットセッタ　Ver. 3.7.0";

// Posted (never sent) to the dialog so that the cursor follows the busy state
// on the dialog's thread, whichever thread changed it.
inline const QEvent::Type WM_REFRESH_CURSOR = static_cast<QEvent::Type>(QEvent::User + 1);

class CQVLDlg : public QDialog {
    Q_OBJECT
public:
    CQVLDlg();
    ~CQVLDlg() override;

    // Initialises and runs the dialog until button 1003 ends it.
    int DoModal();

    // Called once before the dialog is first shown; false: it set the focus.
    bool OnInitDialog();
    void DoDataExchange();
    void FillOptionLists();

    // Callable from any thread.
    void ShowStatus(const std::string& text);
    void SetBusy(bool busy);

    // The control operations on this dialog's controls; callable from any thread.
    ControlOps& Controls() { return m_controls; }
    QtControlOps& QtControls() { return m_controls; }

    // Runs step on the dialog's thread and waits for it; runs it at once when
    // called there.
    void RunOnDialogThread(const std::function<void()>& step);

    // Drops the arrival/removal registration.
    void UnregisterDeviceNotification();

    // Message handlers.
    void OnExitButton();
    void OnReadButton();
    void OnWriteButton();
    void OnItemCheckClicked();
    void OnValueChanged();
    void OnLoadPropertyFile();
    void OnSavePropertyFile();
    void OnAllItemsClicked();
    void OnDefaultsButton();
    void OnComboCloseUp();
    void OnFunctionResetButton();
    void OnDeviceChange();
    void OnRefreshCursor();
    QIcon OnQueryDragIcon() const { return m_hIcon; }

    // Runs a save that was clicked while an operation ran, as if clicked
    // now; does nothing when none waits. Called when an operation ends.
    void RunPendingSave();

    UnitList m_units;
    int m_nUnitCount = 0;
    int m_nInterfacesPerUnit = 0;
    std::unique_ptr<DeviceWatcher> m_hDevNotify;
    std::unique_ptr<QSocketNotifier> m_devNotifySocket;  // watches m_hDevNotify's descriptor
    std::atomic<int> m_bStop{0};
    std::atomic<int> m_bBusy{0};
    std::atomic<int> m_bUnitBlockRead{0};
    bool m_bSavePending = false;  // dialog's thread only
    PropertyBlock m_block;
    QIcon m_hIcon;
    QPushButton* m_btnRead = nullptr;
    QPushButton* m_btnWrite = nullptr;
    QPushButton* m_btnFileToScreen = nullptr;
    QPushButton* m_btnScreenToFile = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_btnDefaults = nullptr;

    // Enter and Escape end nothing; only button 1003 closes the dialog.
    void accept() override {}
    void reject() override {}

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void WireMessageMap();
    void RefreshOperationButtons();
    // The text in the status line and in a warning box.
    void ReportFileFailure(const char* text);

    QtControlOps m_controls;
    bool m_ending = false;
    bool m_busyCursorShown = false;
};
