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

void CQVLDlg::OnDeviceChange(DeviceEventKind event) { m_life.DeviceChanged(event); }

void CQVLDlg::DetectUnits() { m_life.DetectionAsked(); }

OperationHost::Count CQVLDlg::CountUnits()
{
    const UnitDetection found = DetectConnectedUnits();
    m_units = found.units;
    m_nInterfacesPerUnit = found.interfacesPerUnit;
    m_controls.SetText(kConnectionStateId, ConnectionLineText(found.unitCount));
    // An automatic read that follows clears it; its own failure then speaks.
    if (!found.inaccessiblePaths.empty()) ShowStatus(InaccessibleNodeText(found.inaccessiblePaths.front()));
    return {found.unitCount, m_units.slots[0]};
}

void CQVLDlg::StartArrivalTimer()
{
    // A timer, so the window keeps painting meanwhile.
    m_arrivalTimer.start(TimerIntervalFor(kArrivalWait));
}

void CQVLDlg::StartReadTimer()
{
    // The buttons stay disabled and the busy cursor shows through the wait;
    // the window keeps painting, and the unit is first addressed after it.
    m_automaticReadTimer.start(TimerIntervalFor(kAutomaticReadWait));
}
