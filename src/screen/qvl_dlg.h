#pragma once
// The settings dialog: the program's one window and the owner of everything
// that lives longer than one call.

#include "block/property_block.h"
#include "link/device_watcher.h"
#include "link/unit_link.h"
#include "operations/operation_life.h"
#include "operations/operation_screen.h"
#include "operations/unit_operations.h"
#include "operations/worker_threads.h"
#include "screen/qt_control_ops.h"

#include <QDialog>
#include <QEvent>
#include <QCursor>
#include <QIcon>
#include <QPointer>
#include <QTimer>
#include <vector>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QSocketNotifier;

// The caption; a second instance looks for it. U+3000 stands before "Ver.".
inline constexpr const char* kDialogCaption = "ユニットセッタ　Ver. 3.7.0";

// Posted (never sent) to the dialog so that the cursor follows the busy state
// on the dialog's thread, whichever thread changed it.
inline const QEvent::Type WM_REFRESH_CURSOR = static_cast<QEvent::Type>(QEvent::User + 1);

// The operations' workers reach it as their screen, one step at a time on
// the dialog's thread. Its operation life (m_life) decides every event that
// starts, holds back or ends an operation, a file dialog or the exit.
class CQVLDlg : public QDialog, public OperationScreen, public ScreenHandOff, private OperationHost {
    Q_OBJECT
public:
    CQVLDlg();
    // Stops and waits for a worker still running; once the hand-off is
    // closed none of them waits for this thread any more.
    ~CQVLDlg() override;

    // Initialises and runs the dialog until button 1003 ends it.
    int DoModal();

    // Called once before the dialog is first shown; false: it set the focus.
    bool OnInitDialog();
    void DoDataExchange();
    void FillOptionLists();

    // Callable from any thread.
    void ShowStatus(const std::string& text) override;
    // Sets m_bBusy and the enabling of the operation buttons for busy and
    // m_nUnitCount; the operation life's state, shown by ShowBusyAndCount.
    void SetBusy(bool busy);

    // The control operations on this dialog's controls; callable from any thread.
    ControlOps& Controls() override { return m_controls; }
    QtControlOps& QtControls() { return m_controls; }

    // Runs step on the dialog's thread and waits for it; runs it at once when
    // called there. False once the dialog has ended.
    bool RunOnDialogThread(const std::function<void()>& step);

    // Registers for unit interfaces arriving and leaving, through the
    // application's watcher.
    void RegisterDeviceNotification();
    // Drops the arrival/removal registration.
    void UnregisterDeviceNotification();

    // Counts the connected units, shows the count, applies the button
    // enabling and reads a first unit by itself (held back while an
    // operation or a file dialog runs).
    void DetectUnits();

    // What the operations' workers see (on the dialog's thread).
    bool RunStep(const std::function<void(OperationScreen&)>& step) override;
    PropertyBlock& Block() override { return m_block; }
    bool UnitBlockRead() const override { return m_bUnitBlockRead != 0; }
    void SetUnitBlockRead() override { m_bUnitBlockRead = 1; }
    UnitDetection Units() const override;
    void OperationEnded() override;

    // How workers' threads are created (tests make it fail).
    WorkerThreads& Workers() { return m_workers; }

    // Where the operation life stands.
    const OperationLife& Life() const { return m_life; }

    // Message handlers. OnExitButton and OnEndSignal are the one way out:
    // the user asked to exit (button 1003), or a signal asked the program to
    // end (SIGTERM, SIGHUP, SIGINT), which nothing on the screen may hold up.
    void OnExitButton();
    void OnEndSignal();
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
    void OnDeviceChange(DeviceEventKind event);
    void OnRefreshCursor();
    QIcon OnQueryDragIcon() const { return m_hIcon; }

    UnitList m_units;
    int m_nUnitCount = 0;
    int m_nInterfacesPerUnit = 0;
    std::unique_ptr<DeviceWatcher> m_hDevNotify;
    std::unique_ptr<QSocketNotifier> m_devNotifySocket;  // watches m_hDevNotify's descriptor
    std::atomic<int> m_bStop{0};
    std::atomic<int> m_bBusy{0};
    std::atomic<int> m_bUnitBlockRead{0};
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
    // Fits the dialog to its screen each time it is shown.
    void setVisible(bool visible) override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void WireMessageMap();
    void RefreshOperationButtons();

    // What the operation life has the dialog do (OperationHost).
    Count CountUnits() override;
    void ShowBusyAndCount(bool busy, int unitCount) override;
    void BeginOperation() override;
    void StartArrivalTimer() override;
    void StopArrivalTimer() override { m_arrivalTimer.stop(); }
    void StartReadTimer() override;
    void StopReadTimer() override { m_automaticReadTimer.stop(); }
    bool StartWorker(const UnitOperation& operation, bool failureBox) override;
    std::optional<PropertyBlock> TakeSaveBlock(bool intoBlock) override;
    void RunSaveDialog(const PropertyBlock& block) override;
    void RunLoadDialog() override;
    void CancelFileDialog() override;
    void FinishExit() override;
    void Post(std::function<void()> step) override;

    void ShowBusyCursor(bool busy);
    // The save or load file dialog, started in the folder of the property
    // file last chosen; the chosen file's full path.
    std::optional<std::string> AskPropertyFileName(bool save);
    // The text in the status line and in a warning box.
    void ReportFileFailure(const char* text);

    // The controls lie on it, inside a scroll area filling the dialog.
    QWidget& m_surface;
    QtControlOps m_controls;
    OperationLife m_life{*this};
    WorkerThreads m_workers;
    QTimer m_arrivalTimer;
    QTimer m_automaticReadTimer;
    // Controls that show a cursor of their own, with it, while the busy
    // cursor covers them.
    std::vector<std::pair<QPointer<QWidget>, QCursor>> m_ownCursors;
    bool m_busyCursorShown = false;
    // Kept for the run only: the program reads no configuration.
    std::string m_propertyFileFolder;
};
