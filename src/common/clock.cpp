/*
 * Sends sleeps and timing questions to one process-wide clock, falling back to the real one when
 * none is installed.
 */
#include "common/clock.h"

#include <atomic>
#include <thread>

namespace {

class RealClock final : public Clock {
public:
    void Sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

std::atomic<Clock*> g_installedClock{nullptr};

}  // namespace

Clock& SystemClock()
{
    static RealClock clock;
    return clock;
}

Clock& CurrentClock()
{
    // The pointer is loaded once, so the test and the use see the same clock even if another
    // thread installs one in between.
    Clock* installed = g_installedClock.load();
    return installed ? *installed : SystemClock();
}

void InstallClock(Clock* clock) { g_installedClock.store(clock); }

void SleepFor(std::chrono::milliseconds duration) { CurrentClock().Sleep(duration); }

std::chrono::milliseconds TimerIntervalFor(std::chrono::milliseconds duration)
{
    return CurrentClock().TimerInterval(duration);
}

std::chrono::milliseconds IoTimeoutFor(std::chrono::milliseconds wanted) { return CurrentClock().IoTimeout(wanted); }
