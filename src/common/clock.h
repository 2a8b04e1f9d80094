#pragma once
#include <chrono>

// Every deliberate pause of the program (retry sleeps, the pauses between
// written pieces, the waits of detection and exit) goes through the installed
// clock, so that tests can run the program's timing without waiting for it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual void Sleep(std::chrono::milliseconds duration) = 0;
    // A pause that the caller waits out on a timer, keeping its thread free:
    // how long the timer really runs.
    virtual std::chrono::milliseconds TimerInterval(std::chrono::milliseconds duration) { return duration; }
    // How long a wait for a unit's report, meant to last at most wanted,
    // really lasts.
    virtual std::chrono::milliseconds IoTimeout(std::chrono::milliseconds wanted) { return wanted; }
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

// The current clock's TimerInterval and IoTimeout.
std::chrono::milliseconds TimerIntervalFor(std::chrono::milliseconds duration);
std::chrono::milliseconds IoTimeoutFor(std::chrono::milliseconds wanted);
