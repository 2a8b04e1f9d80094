// Units arriving and leaving: the registration with the device watcher, the
// detection, and the read that a first unit starts by itself.

#include <QSocketNotifier>
#include <chrono>

#include "common/clock.h"
#include "link/access_check.h"
#include "operations/unit_detection.h"
#include "screen/qvl_app.h"
#include "screen/qvl_dlg.h"

namespace {

// An arriving interface may not answer at once.
constexpr std::chrono::milliseconds kArrivalWait{500};
// A unit just plugged in is left to settle before it is first addressed.
constexpr std::chrono::milliseconds kAutomaticReadWait{2000};

}  // namespace

void CQVLDlg::RegisterDeviceNotification()
{
    m_hDevNotify = theApp.m_makeDeviceWatcher ? theApp.m_makeDeviceWatcher() : nullptr;
    if (!m_hDevNotify || m_hDevNotify->EventFd() < 0) return;
    m_devNotifySocket = std::make_unique<QSocketNotifier>(m_hDevNotify->EventFd(), QSocketNotifier::Read);
    connect(m_devNotifySocket.get(), &QSocketNotifier::activated, this, [this] {
        for (const DeviceEvent& event : m_hDevNotify->TakeEvents()) OnDeviceChange(event.kind);
    });
}

void CQVLDlg::UnregisterDeviceNotification()
{
    m_devNotifySocket.reset();
    m_hDevNotify.reset();
}

void CQVLDlg::OnDeviceChange(DeviceEventKind event)
{
    switch (event) {
    case DeviceEventKind::Arrived:
        // A timer, so the window keeps painting meanwhile.
        QTimer::singleShot(TimerIntervalFor(kArrivalWait), this, [this] {
            if (!m_ending) DetectUnits();
        });
        break;
    case DeviceEventKind::Left:
        DetectUnits();
        break;
    }
}

void CQVLDlg::DetectUnits()
{
    const int previousCount = m_nUnitCount;
    const UnitDetection found = DetectConnectedUnits();
    m_units = found.units;
    m_nUnitCount = found.unitCount;
    m_nInterfacesPerUnit = found.interfacesPerUnit;
    m_controls.SetText(kConnectionStateId, ConnectionLineText(m_nUnitCount));
    SetBusy(m_bBusy != 0);
    if (StartsAutomaticRead(previousCount, m_nUnitCount, m_bBusy != 0)) StartAutomaticRead();
    // After the automatic read's start, which clears the status line.
    if (!found.inaccessiblePaths.empty()) ShowStatus(InaccessibleNodeText(found.inaccessiblePaths.front()));
}

void CQVLDlg::StartAutomaticRead()
{
    ShowStatus("");
    SetBusy(true);
    m_bStop = 0;
    // The buttons stay disabled and the busy cursor shows through the wait;
    // the window keeps painting, and the unit is first addressed after it.
    m_automaticReadTimer.start(TimerIntervalFor(kAutomaticReadWait));
}

void CQVLDlg::OnAutomaticReadTimer()
{
    if (m_ending) return;
    StartWorker(kReadOperation, false);
}
