#pragma once
// Work the station window hands off so that its thread never waits on a
// file, a unit or the record: jobs run one after another on a thread of
// their own, and each gives its result back to the window's thread.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "screen/dialog_thread.h"

// A stop that a wait on a socket can see: the flag is set, then the
// descriptor becomes readable.
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void Set();
    bool IsSet() const { return m_flag.load() != 0; }
    const std::atomic<int>& Flag() const { return m_flag; }
    int Fd() const { return m_fd; }

private:
    std::atomic<int> m_flag{0};
    int m_fd;
};

class TaskThread {
public:
    TaskThread();
    // Stops: the job running sees Stopping() and ends soon; those not
    // started are dropped.
    ~TaskThread();
    TaskThread(const TaskThread&) = delete;
    TaskThread& operator=(const TaskThread&) = delete;

    void Post(std::function<void()> job);
    const StopSignal& Stopping() const { return m_stopping; }

private:
    void Run();

    StopSignal m_stopping;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::thread m_thread;
};

// Runs done on the window's thread once its turn comes, unless the window
// has closed its runner by then. Callable from any thread; never waits.
// Each window piece keeps its runner ahead of the threads that deliver to
// it, so that they end before it goes.
template <class Done>
void Deliver(DialogThreadRunner& window, Done&& done)
{
    window.Post(std::function<void()>(std::forward<Done>(done)));
}
