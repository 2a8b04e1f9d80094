#pragma once
// The threads of the operations' workers. A thread that has finished is
// joined when the next one starts; the rest are joined when the owner goes,
// after it has made sure that they can end (stop flag set, hand-off closed).
// The screen's thread never waits here for a worker that is still working.

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class WorkerThreads {
public:
    // Creates a thread that runs work; throws std::system_error when the
    // system cannot create one.
    using ThreadStarter = std::function<std::thread(std::function<void()>)>;

    WorkerThreads();
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // False when no thread could be created.
    bool Start(std::function<void()> work);
    void JoinAll();

    // Replaces how threads are created (tests make creation fail).
    void SetThreadStarter(ThreadStarter starter) { m_starter = std::move(starter); }

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    ThreadStarter m_starter;
    std::vector<Worker> m_workers;
};
