#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Runs steps on the thread that created it, for callers on any thread: at
// once when called there, otherwise handed over and waited for, the way a
// worker reaches the dialog's controls. The creating thread must keep its
// event loop running and must never itself wait for a caller; the runner
// must outlive every caller.
//
// The hand-over goes through a mutex, an eventfd and a promise rather than
// Qt's queued calls, so that ThreadSanitizer sees every step of it and can
// judge the program's own data.
class DialogThreadRunner {
public:
    DialogThreadRunner();
    ~DialogThreadRunner();
    DialogThreadRunner(const DialogThreadRunner&) = delete;
    DialogThreadRunner& operator=(const DialogThreadRunner&) = delete;

    void Run(const std::function<void()>& step);

private:
    struct Pending;
    class Waker;

    void RunPending();

    std::unique_ptr<Waker> m_waker;
    std::mutex m_mutex;
    std::vector<Pending*> m_pending;
};
