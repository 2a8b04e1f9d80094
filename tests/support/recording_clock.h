#pragma once
// A clock that records the pauses asked of it instead of taking them; it is
// the installed clock for its lifetime. Timers it is asked for run at once.
// Safe to use from several threads.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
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
        std::function<void(std::chrono::milliseconds)> onSleep;
        {
            std::lock_guard lock(m_mutex);
            m_sleeps.push_back(duration);
            onSleep = m_onSleep;
        }
        if (onSleep) onSleep(duration);
    }

    // Runs on the sleeping thread at each later pause, in place of the pause.
    void SetOnSleep(std::function<void(std::chrono::milliseconds)> onSleep)
    {
        std::lock_guard lock(m_mutex);
        m_onSleep = std::move(onSleep);
    }

    std::chrono::milliseconds TimerInterval(std::chrono::milliseconds duration) override
    {
        std::lock_guard lock(m_mutex);
        m_timers.push_back(duration);
        return std::chrono::milliseconds{0};
    }

    std::chrono::milliseconds IoTimeout(std::chrono::milliseconds wanted) override
    {
        std::lock_guard lock(m_mutex);
        return m_ioTimeout.value_or(wanted);
    }

    // Waits for units' reports last timeout instead of what the caller asked
    // (nullopt: what the caller asked).
    void SetIoTimeout(std::optional<std::chrono::milliseconds> timeout)
    {
        std::lock_guard lock(m_mutex);
        m_ioTimeout = timeout;
    }

    std::vector<std::chrono::milliseconds> Sleeps() const
    {
        std::lock_guard lock(m_mutex);
        return m_sleeps;
    }
    std::vector<std::chrono::milliseconds> Timers() const
    {
        std::lock_guard lock(m_mutex);
        return m_timers;
    }
    std::size_t Count() const { return Sleeps().size(); }
    std::chrono::milliseconds Total() const
    {
        std::chrono::milliseconds total{0};
        for (const auto duration : Sleeps()) total += duration;
        return total;
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_sleeps.clear();
        m_timers.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::chrono::milliseconds> m_sleeps;
    std::vector<std::chrono::milliseconds> m_timers;
    std::optional<std::chrono::milliseconds> m_ioTimeout;
    std::function<void(std::chrono::milliseconds)> m_onSleep;
};
