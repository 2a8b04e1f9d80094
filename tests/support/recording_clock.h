#pragma once
// A clock that records the pauses asked of it instead of taking them; it is
// the installed clock for its lifetime. Safe to use from several threads.

#include <chrono>
#include <mutex>
#include <vector>

#include "common/clock.h"

class RecordingClock final : public Clock {
public:
    RecordingClock() { InstallClock(this); }
    ~RecordingClock() override { InstallClock(nullptr); }
    RecordingClock(const RecordingClock&) = delete;
    RecordingClock& operator=(const RecordingClock&) = delete;

    void Sleep(std::chrono::milliseconds duration) override
    {
        std::lock_guard lock(m_mutex);
        m_sleeps.push_back(duration);
    }

    std::vector<std::chrono::milliseconds> Sleeps() const
    {
        std::lock_guard lock(m_mutex);
        return m_sleeps;
    }
    std::size_t Count() const { return Sleeps().size(); }
    std::chrono::milliseconds Total() const
    {
        std::chrono::milliseconds total{0};
        for (const auto duration : Sleeps()) total += duration;
        return total;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::chrono::milliseconds> m_sleeps;
};
