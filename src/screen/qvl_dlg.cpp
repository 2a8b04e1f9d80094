#include "screen/qvl_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QSocketNotifier>
#include <QThread>
#include <chrono>

#include "block/data_exchange.h"
#include "block/sync_block_and_screen.h"
#include "common/clock.h"
#include "screen/app_icon.h"
#include "form/item_enabling.h"
#include "form/option_lists.h"

namespace {

// Enabled only with exactly one unit and no operation running.
constexpr int kOperationButtons[] = {kReadButtonId, kWriteButtonId, kFileToScreenButtonId,
                                     kDefaultsButtonId, kFunctionResetButtonId};

// Lets a running operation notice the stop flag before the dialog closes.
constexpr std::chrono::milliseconds kExitWait{500};

}  // namespace

CQVLDlg::CQVLDlg()
    : QDialog(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_block(UnreadPropertyBlock()),
      m_hIcon(ApplicationIcon()),
      m_controls(*this, BuildDialogControls(*this))
{
    setWindowTitle(QString());  // set by the initialisation
    setModal(true);
    WireMessageMap();
}

CQVLDlg::~CQVLDlg()
{
    if (m_busyCursorShown) QApplication::restoreOverrideCursor();
    UnregisterDeviceNotification();
}

int CQVLDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

bool CQVLDlg::OnInitDialog()
{
    DoDataExchange();
    setWindowIcon(m_hIcon);
    setWindowTitle(QString::fromUtf8(kDialogCaption));
    m_block.fill(0xFF);
    FillOptionLists();
    // Unit detection joins here once the operations exist.
    DataExchange exchange(m_controls, false, m_bUnitBlockRead != 0);
    SyncBlockAndScreen(exchange, m_block, true);
    UpdateItemEnabling(m_controls, m_block);
    m_controls.SetFocus(kExitButtonId);
    return false;
}

void CQVLDlg::DoDataExchange()
{
    m_btnRead = qobject_cast<QPushButton*>(m_controls.Widget(kReadButtonId));
    m_btnWrite = qobject_cast<QPushButton*>(m_controls.Widget(kWriteButtonId));
    m_status = qobject_cast<QLabel*>(m_controls.Widget(kStatusLineId));
    m_btnFileToScreen = qobject_cast<QPushButton*>(m_controls.Widget(kFileToScreenButtonId));
    m_btnScreenToFile = qobject_cast<QPushButton*>(m_controls.Widget(kScreenToFileButtonId));
    m_btnDefaults = qobject_cast<QPushButton*>(m_controls.Widget(kDefaultsButtonId));
}

void CQVLDlg::FillOptionLists() { ::FillOptionLists(m_controls); }

void CQVLDlg::ShowStatus(const std::string& text)
{
    // The control operations repaint the status line at once.
    m_controls.SetText(kStatusLineId, text);
}

void CQVLDlg::SetBusy(bool busy)
{
    m_bBusy = busy ? 1 : 0;
    // The unit count belongs to the dialog's thread; read it there.
    RunOnDialogThread([this] { RefreshOperationButtons(); });
    QCoreApplication::postEvent(this, new QEvent(WM_REFRESH_CURSOR));
}

void CQVLDlg::RefreshOperationButtons()
{
    const bool enable = m_nUnitCount == 1 && m_bBusy == 0;
    for (int id : kOperationButtons) m_controls.EnableControl(id, enable);
}

void CQVLDlg::RunOnDialogThread(const std::function<void()>& step) { m_controls.RunOnDialogThread(step); }

void CQVLDlg::UnregisterDeviceNotification()
{
    m_devNotifySocket.reset();
    m_hDevNotify.reset();
}

void CQVLDlg::OnRefreshCursor()
{
    // An override cursor takes effect at once, over every control, whether
    // or not the mouse moves.
    const bool busy = m_bBusy != 0;
    if (busy && !m_busyCursorShown) {
        QApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
        m_busyCursorShown = true;
    } else if (!busy && m_busyCursorShown) {
        QApplication::restoreOverrideCursor();
        m_busyCursorShown = false;
    }
}

void CQVLDlg::OnExitButton()
{
    m_bStop = 1;
    SleepFor(kExitWait);
    UnregisterDeviceNotification();
    m_ending = true;
    done(0);
}

bool CQVLDlg::event(QEvent* event)
{
    if (event->type() == WM_REFRESH_CURSOR) {
        OnRefreshCursor();
        return true;
    }
    return QDialog::event(event);
}

void CQVLDlg::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Enter:
    case Qt::Key_Return:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CQVLDlg::closeEvent(QCloseEvent* event)
{
    // The caption bar offers no way out; only button 1003 ends the dialog.
    if (m_ending) {
        event->accept();
    } else {
        event->ignore();
    }
}
