#pragma once
// The dialog program's start before any window opens: its options, the bus
// it works on, the simulated unit it may serve, and the frame trace. Apart
// from main so that tests can run it.

#include <QTemporaryDir>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "protocol/frame_trace.h"
#include "unitsim/simulator.h"

struct DialogProgram {
    std::string busDir;  // the virtual bus to work on; empty for the units on USB
    std::unique_ptr<QTemporaryDir> privateBus;
    std::unique_ptr<unitsim::Simulator> simulator;  // serves on privateBus
    ScopedFrameTrace trace;
    // Off with a simulated unit of its own: such a dialog opens beside the
    // session's running one, for offline editing.
    bool singleInstance = true;
};

inline constexpr int kDialogGoOn = -1;

// Reads args (the options without the program's name) and sets up what they
// ask for. Returns kDialogGoOn to go on to the dialog, or else the exit
// status: 0 after --help, 1 when the simulated unit cannot be served, 2 on a
// usage error; the reason goes to err.
int PrepareDialogProgram(const std::vector<std::string>& args, DialogProgram& program, std::ostream& out,
                         std::ostream& err);

// Points the link and the device watcher at the program's bus, or at the
// units on USB.
void InstallDialogBackend(const DialogProgram& program);
