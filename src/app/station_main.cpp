// The station window of a provisioning line. What happens before the window
// opens lives in station_program.cpp, the window in src/station.

#include <QApplication>
#include <csignal>
#include <iostream>

#include "link/hid_device.h"
#include "link/unit_bus.h"
#include "station/station_app.h"
#include "station_program.h"

int main(int argc, char** argv)
{
    // A trace or a label at the file size limit fails alone instead of ending the station.
    std::signal(SIGXFSZ, SIG_IGN);
    StationProgram program;
    const int status = PrepareStationProgram({argv + 1, argv + argc}, program, std::cout, std::cerr);
    if (status != kStationGoOn) return status;
    QApplication app(argc, argv);
    // Ties the window to its desktop entry (icon and name in the task bar).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.unitsetter.UnitSetter.Station"));
    UnitBus bus = ChooseUnitBus(program.busDir);
    InstallHidBackend(std::move(bus.backend));
    return RunStation(program.settings, program.startAtOnce, std::move(bus.makeWatcher), program.singleInstance);
}
