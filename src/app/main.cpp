// The settings dialog program. Without options it works on the units plugged
// into this PC. --bus DIR works on the virtual HID bus in DIR instead;
// --simulate also serves one simulated unit on a private bus of its own for
// as long as the program runs. What happens before the window opens lives in
// dialog_program.cpp.

#include <QApplication>
#include <csignal>
#include <iostream>

#include "dialog_program.h"
#include "screen/qvl_app.h"

int main(int argc, char** argv)
{
    // A trace at the file size limit loses its lines instead of ending the dialog.
    std::signal(SIGXFSZ, SIG_IGN);
    DialogProgram program;
    const int status = PrepareDialogProgram({argv + 1, argv + argc}, program, std::cout, std::cerr);
    if (status != kDialogGoOn) {
        return status;
    }
    QApplication app(argc, argv);
    // Ties the window to its desktop entry (icon and name in the task bar).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.unitsetter.UnitSetter"));
    InstallDialogBackend(program);
    theApp.m_bSingleInstance = program.singleInstance;
    theApp.InitInstance();
    return 0;
}
