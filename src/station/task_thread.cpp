/*
 * Runs posted jobs one at a time, in the order they came, on a thread of its own, until the
 * destructor sets the stop signal, drops the waiting jobs and joins.
 */
#include "station/task_thread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

StopSignal::StopSignal() : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

StopSignal::~StopSignal()
{
    if (m_fd >= 0) ::close(m_fd);
}

void StopSignal::Set()
{
    m_flag.store(1);
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_fd, &one, sizeof one);
}

TaskThread::TaskThread() : m_thread([this] { Run(); }) {}

TaskThread::~TaskThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.clear();
        // Set under the mutex, so that the worker cannot test its condition, miss the wake and
        // then sleep for good.
        m_stopping.Set();
    }
    m_wake.notify_all();
    m_thread.join();
}

void TaskThread::Post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void TaskThread::Run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping.IsSet() || !m_jobs.empty(); });
            if (m_stopping.IsSet()) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Runs with the mutex released, so that Post never waits for a job to end.
        job();
    }
}
