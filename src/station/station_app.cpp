#include "station/station_app.h"

#include <QApplication>
#include <QProcessEnvironment>
#include <QTranslator>
#include <iostream>
#include <optional>

#include "screen/qvl_app.h"
#include "screen/single_instance.h"
#include "screen/termination_signals.h"
#include "station/station_texts.h"
#include "station/station_window.h"

namespace {

constexpr char kAlreadyRunningRaised[] = "unitsetter-station is already running; its window was brought to the front.";
constexpr char kAlreadyRunningNotRaised[] =
    "unitsetter-station is already running; its window could not be brought to the front.";

}  // namespace

int RunStation(const StationSettings& settings, bool startAtOnce, WatcherMaker makeWatcher, bool singleInstance)
{
    QTranslator qtTexts;
    InstallQtTranslations(qtTexts);
    std::optional<SingleInstance> instance;
    if (singleInstance) {
        instance.emplace(QString::fromUtf8(kStationInstanceName), QString(),
                         GraphicalSession(QGuiApplication::platformName(), QProcessEnvironment::systemEnvironment()));
        if (!instance->TryBecomeFirst()) {
            std::cerr << (instance->AskFirstToRaise() ? kAlreadyRunningRaised : kAlreadyRunningNotRaised) << '\n';
            return 0;
        }
    }
    StationWindow window(settings, startAtOnce, std::move(makeWatcher));
    if (instance) {
        instance->SetRaiseHandler([&window] {
            window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
            window.show();
            window.raise();
            window.activateWindow();
        });
    }
    // Ended from outside (a logout, kill), the station stops as its close
    // does: the writes in hand end and are recorded first.
    const TerminationSignals endRequests([&window] { window.EndRequested(); });
    window.show();
    return QApplication::exec();
}
