#pragma once
// The station program's start before its window opens: the order and the
// provisioning options as provision takes them, where the labels go, the
// bus it works on, a simulated unit it may serve, and the frame trace.
// Apart from main so that tests can run it.

#include <iosfwd>
#include <string>
#include <vector>

#include "dialog_program.h"
#include "station/station_settings.h"

struct StationProgram : UnitsProgram {
    StationSettings settings;
    // An order came on the command line: the station starts with it at
    // once; otherwise the first page shows what was given.
    bool startAtOnce = false;
};

inline constexpr int kStationGoOn = -1;

// Reads args (the options without the program's name). Returns kStationGoOn
// to go on to the window, or else the exit status: 0 after --help and
// --version, 1 when the simulated unit cannot be served, 2 on a usage error;
// the reason goes to err.
int PrepareStationProgram(std::vector<std::string> args, StationProgram& program, std::ostream& out,
                          std::ostream& err);
