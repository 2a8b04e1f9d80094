#include "screen/qvl_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSocketNotifier>
#include <chrono>

#include "block/data_exchange.h"
#include "block/sync_block_and_screen.h"
#include "common/clock.h"
#include "form/item_enabling.h"
#include "form/option_lists.h"
#include "screen/app_icon.h"
#include "screen/prompter.h"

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
      m_surface(AddScrollingSurface(*this)),
      m_controls(*this, BuildDialogControls(m_surface))
{
    setWindowTitle(QString());  // set by the initialisation
    setModal(true);
    m_arrivalTimer.setSingleShot(true);
    connect(&m_arrivalTimer, &QTimer::timeout, this, [this] { m_life.ArrivalTimerFired(); });
    m_automaticReadTimer.setSingleShot(true);
    connect(&m_automaticReadTimer, &QTimer::timeout, this, [this] { m_life.ReadTimerFired(); });
    WireMessageMap();
}

CQVLDlg::~CQVLDlg()
{
    // The base class hides the controls after this object's members are
    // gone; no notification of theirs may reach a handler then.
    for (QObject* child : findChildren<QObject*>()) QObject::disconnect(child, nullptr, this, nullptr);
    // A worker still running gives up at its next exchange, and every step
    // it hands over from now on fails at once, so it ends soon.
    m_bStop = 1;
    m_controls.CloseDialogThread();
    m_workers.JoinAll();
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
    RegisterDeviceNotification();
    // A read started here waits for its timer, and a worker changes the block
    // and the screen only in steps on this thread: both come after the steps
    // below, never between them.
    DetectUnits();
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

void CQVLDlg::FillOptionLists() { m_controls.FillOptionListsAtOnce(); }

void CQVLDlg::ShowStatus(const std::string& text)
{
    // The control operations repaint the status line at once.
    m_controls.SetText(kStatusLineId, text);
}

void CQVLDlg::SetBusy(bool busy)
{
    m_bBusy = busy ? 1 : 0;
    // The unit count belongs to the dialog's thread; read it there. The
    // cursor refresh is posted from there too, where ThreadSanitizer can
    // follow the event to its handler.
    RunOnDialogThread([this] {
        RefreshOperationButtons();
        QCoreApplication::postEvent(this, new QEvent(WM_REFRESH_CURSOR));
    });
}

void CQVLDlg::RefreshOperationButtons()
{
    const bool enable = m_nUnitCount == 1 && m_bBusy == 0;
    for (int id : kOperationButtons) m_controls.EnableControl(id, enable);
}

bool CQVLDlg::RunOnDialogThread(const std::function<void()>& step) { return m_controls.RunOnDialogThread(step); }

void CQVLDlg::OnRefreshCursor() { ShowBusyCursor(m_bBusy != 0); }

void CQVLDlg::ShowBusyCursor(bool busy)
{
    if (busy == m_busyCursorShown) return;
    m_busyCursorShown = busy;
    // The dialog's cursor changes at once, mouse moved or not. Controls that
    // show a cursor of their own (an edit's I-beam) take the busy one while
    // it lasts; other windows, a box among them, keep theirs.
    if (busy) {
        for (QWidget* child : findChildren<QWidget*>()) {
            if (child->window() == this && child->testAttribute(Qt::WA_SetCursor)) {
                m_ownCursors.emplace_back(child, child->cursor());
                child->setCursor(Qt::BusyCursor);
            }
        }
        setCursor(Qt::BusyCursor);
    } else {
        for (auto& [child, cursor] : m_ownCursors) {
            if (child) child->setCursor(cursor);
        }
        m_ownCursors.clear();
        unsetCursor();
    }
}

void CQVLDlg::OnExitButton()
{
    // Held back while a write sends its pieces (a write cut between them
    // would leave the unit half new, half old) and behind a save clicked
    // before; decided by the operation life.
    m_life.ExitAsked(ExitRequest::ExitButton);
}

void CQVLDlg::OnEndSignal() { m_life.ExitAsked(ExitRequest::EndSignal); }

void CQVLDlg::ShowBusyAndCount(bool busy, int unitCount)
{
    m_nUnitCount = unitCount;
    SetBusy(busy);
}

void CQVLDlg::FinishExit()
{
    // No box or file dialog left open may hold the program: it goes as if
    // cancelled.
    CurrentPrompter().CloseOpenDialogs();
    m_bStop = 1;
    SleepFor(kExitWait);
    UnregisterDeviceNotification();
    // A worker still running is no longer served: what it hands over from
    // now on fails at once, without boxes.
    m_controls.CloseDialogThread();
    done(0);
}

void CQVLDlg::OperationEnded() { m_life.OperationEnded(); }

void CQVLDlg::Post(std::function<void()> step) { QTimer::singleShot(0, this, std::move(step)); }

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

void CQVLDlg::setVisible(bool visible)
{
    // Fitted once before the window is shown, so that a surface moved into a
    // scroll area is painted with the first exposure, not one update later;
    // and again once shown, when the window's frame is known.
    if (visible && !isVisible()) FitDialogToScreen(*this, m_surface);
    QDialog::setVisible(visible);
}

void CQVLDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FitDialogToScreen(*this, m_surface);
}

void CQVLDlg::closeEvent(QCloseEvent* event)
{
    // The caption bar offers no way out; only button 1003 ends the dialog.
    if (m_life.State() == LifeState::Ending) {
        event->accept();
    } else {
        event->ignore();
    }
}
