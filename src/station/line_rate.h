#pragma once
// How fast the line goes: verified units per hour over the last ten
// minutes, and when a plan's free rows run out at that rate.

#include <chrono>
#include <deque>
#include <optional>

class LineRate {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::minutes kWindow{10};
    // Less than this of running says nothing of a rate.
    static constexpr std::chrono::seconds kShortest{30};

    explicit LineRate(Clock::time_point started) : m_started(started) {}

    void AddVerified(Clock::time_point at);
    // Units per hour over the window (or the time since the start, when
    // shorter); none before kShortest or before a first unit.
    std::optional<double> PerHour(Clock::time_point now);
    // How long until rows more units are verified at that rate.
    std::optional<std::chrono::seconds> TimeFor(long long rows, Clock::time_point now);

private:
    Clock::time_point m_started;
    std::deque<Clock::time_point> m_verified;  // within the window
};
