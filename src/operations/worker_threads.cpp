/*
 * Runs each piece of work on a thread of its own, paired with a shared flag that the work's
 * wrapper raises last. Start joins the threads whose flag is up and leaves the others to JoinAll.
 */
#include "operations/worker_threads.h"

#include <algorithm>
#include <system_error>

WorkerThreads::WorkerThreads()
    : m_starter([](std::function<void()> work) { return std::thread(std::move(work)); })
{
}

WorkerThreads::~WorkerThreads() { JoinAll(); }

bool WorkerThreads::Start(std::function<void()> work)
{
    std::erase_if(m_workers, [](Worker& worker) {
        if (!worker.finished->load()) return false;
        worker.thread.join();
        return true;
    });
    // Shared with the thread, because the Worker that holds it moves when the vector grows or
    // erases.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    try {
        m_workers.push_back({m_starter([work = std::move(work), finished] {
                                 work();
                                 finished->store(true);
                             }),
                             finished});
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void WorkerThreads::JoinAll()
{
    for (Worker& worker : m_workers) {
        if (worker.thread.joinable()) worker.thread.join();
    }
    m_workers.clear();
}
