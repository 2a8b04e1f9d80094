// The settings dialog program. Without options it works on the units plugged
// into this PC. --bus DIR works on the virtual HID bus in DIR instead;
// --simulate also serves one simulated unit on a private bus of its own for
// as long as the program runs.

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "link/device_watcher.h"
#include "link/hid_device.h"
#include "link/hidraw_backend.h"
#include "link/virtual_bus_backend.h"
#include "screen/qvl_app.h"
#include "version.h"

#if __has_include("unitsim/simulator.h")
#include "unitsim/simulator.h"
#define UNITSETTER_HAS_SIMULATOR 1
#endif

namespace {

struct Options {
    std::optional<std::string> busDir;
    bool simulate = false;
    bool help = false;
    bool version = false;
};

void PrintUsage(std::FILE* to)
{
    std::fprintf(to, "usage: unitsetter [--bus DIR | --simulate]\n"
                     "       unitsetter --help | --version\n");
}

// The options of this port; anything else is refused.
bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--bus") == 0 && i + 1 < argc) {
            options.busDir = argv[++i];
        } else if (std::strcmp(argv[i], "--simulate") == 0) {
            options.simulate = true;
        } else if (std::strcmp(argv[i], "--help") == 0) {
            options.help = true;
        } else if (std::strcmp(argv[i], "--version") == 0) {
            options.version = true;
        } else {
            return false;
        }
    }
    return !(options.busDir && options.simulate);
}

void UseVirtualBus(const std::string& busDir)
{
    InstallHidBackend(MakeVirtualBusBackend(busDir));
    theApp.m_makeDeviceWatcher = [busDir] { return MakeVirtualBusWatcher(busDir); };
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        PrintUsage(stderr);
        return 2;
    }
    // Answered before Qt starts, so they work without a display.
    if (options.help) {
        PrintUsage(stdout);
        return 0;
    }
    if (options.version) {
        std::printf("unitsetter %s\n", kProjectVersion);
        return 0;
    }
    QApplication app(argc, argv);
    // Ties the window to its desktop entry (icon and name in the task bar).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.unitsetter.UnitSetter"));

#ifdef UNITSETTER_HAS_SIMULATOR
    std::unique_ptr<QTemporaryDir> privateBus;
    std::unique_ptr<unitsim::Simulator> simulator;
    if (options.simulate) {
        privateBus = std::make_unique<QTemporaryDir>();
        if (!privateBus->isValid()) {
            std::fprintf(stderr, "cannot create a bus directory for the simulated unit\n");
            return 1;
        }
        const std::string busDir = privateBus->path().toStdString();
        simulator = std::make_unique<unitsim::Simulator>(busDir);
        std::string error;
        if (simulator->AddUnit(unitsim::UnitConfig{}, &error).empty()) {
            std::fprintf(stderr, "cannot serve a simulated unit: %s\n", error.c_str());
            return 1;
        }
        options.busDir = busDir;
    }
#else
    if (options.simulate) {
        std::fprintf(stderr, "this build has no unit simulator\n");
        return 1;
    }
#endif

    if (options.busDir) UseVirtualBus(*options.busDir);
    else InstallHidBackend(MakeHidrawBackend());

    theApp.InitInstance();
    return 0;
}
