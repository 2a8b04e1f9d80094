#pragma once
// The dialog program's start before any window opens: its options, the bus
// it works on, the simulated unit it may serve, and the frame trace. Apart
// from main so that tests can run it.

#include <QTemporaryDir>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/frame_trace.h"
#include "unitsim/simulator.h"

// What a program working on units has besides its window: the bus, the
// simulated unit it may serve there, and the frame trace.
struct UnitsProgram {
    std::string busDir;  // the virtual bus to work on; empty for the units on USB
    std::unique_ptr<QTemporaryDir> privateBus;
    std::unique_ptr<unitsim::Simulator> simulator;  // serves on privateBus
    ScopedFrameTrace trace;
    // Off with a simulated unit of its own: such a program opens beside the
    // session's running one.
    bool singleInstance = true;
};

struct DialogProgram : UnitsProgram {};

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

// --simulate [FILE | TYPE] taken out of args, as the dialog reads it: the
// word after it, unless it starts with "--", is its FILE or TYPE.
struct SimulateOption {
    bool given = false;
    std::optional<std::string> source;
};
SimulateOption TakeSimulateOption(std::vector<std::string>& args);

// Serves one simulated unit on a private bus for the whole run: the block
// of the property file source names, or a fresh block of the unit type it
// names, or of the simulator's own when none. False with why.
bool ServeSimulatedUnit(const std::optional<std::string>& source, UnitsProgram& program, std::string& error);

// Starts the frame trace that --trace FILE asks for; a failure is said on
// err and the program goes on without.
void StartTrace(const std::string& path, UnitsProgram& program, std::ostream& err);
