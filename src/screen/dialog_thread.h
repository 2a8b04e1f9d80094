#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// Runs steps on the thread that created it, for callers on any thread: at
// once when called there, otherwise handed over and waited for, the way a
// worker reaches the dialog's controls, or posted without waiting, the way
// a station's threads tell their window. The creating thread must keep its
// event loop running and must never itself wait for a caller.
//
// Steps handed over run one after another: one that runs an event loop of
// its own (a box) holds back those after it until the loop ends.
//
// Once closed (when the dialog ends), steps of other threads no longer run:
// those waiting and those that come later fail at once, so no caller waits
// for a thread that has stopped serving it. The runner must outlive every
// caller.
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

    // True when step ran (what it threw is rethrown); false when the runner
    // was closed before a step of another thread could run.
    bool Run(const std::function<void()>& step);
    // Hands step over without waiting for it: it runs on the creating
    // thread's next turn, after the steps handed over before it, unless the
    // runner is closed by then. step must not throw.
    void Post(std::function<void()> step);

    // On the creating thread.
    void Close();

private:
    struct Pending;
    class Waker;
    // A step waited for (waited set) or one posted.
    struct Handed {
        Pending* waited = nullptr;
        std::function<void()> posted;
    };

    void RunPending();

    std::unique_ptr<Waker> m_waker;
    mutable std::mutex m_mutex;
    std::deque<Handed> m_pending;
    bool m_closed = false;
};
