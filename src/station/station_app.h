#pragma once
// The station program once Qt runs: Qt's own texts in Japanese, one
// station per graphical session, the window, and the signals that end it
// through the window's own close.

#include "station/station_run.h"
#include "station/station_settings.h"

// Runs the window until it is closed; the exit status. A QApplication must
// exist. singleInstance: whether a station already running in this
// session is brought to the front instead.
int RunStation(const StationSettings& settings, bool startAtOnce, WatcherMaker makeWatcher, bool singleInstance);
