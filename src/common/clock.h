#pragma once
#include <chrono>

// Every deliberate pause of the program (retry sleeps, the pauses between
// written pieces, the waits of detection and exit) goes through the installed
// clock, so that tests can run the program's timing without waiting for it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

// The real clock: sleeps for as long as it is asked.
Clock& SystemClock();

// The clock in use; SystemClock() unless a test installed another.
Clock& CurrentClock();

// Installs clock for the whole process (nullptr restores the system clock).
// The clock must outlive its installation.
void InstallClock(Clock* clock);

// Sleeps through the current clock.
void SleepFor(std::chrono::milliseconds duration);
