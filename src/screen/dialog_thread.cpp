#include "screen/dialog_thread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QThread>
#include <cstdint>
#include <exception>
#include <future>

struct DialogThreadRunner::Pending {
    const std::function<void()>* step;
    std::promise<bool> done;  // false: closed before the step ran
};

// An eventfd watched on the creating thread: writing it wakes that thread.
class DialogThreadRunner::Waker {
public:
    explicit Waker(DialogThreadRunner& runner)
        : m_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), m_notifier(m_fd, QSocketNotifier::Read)
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [&runner, this] {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t r = read(m_fd, &count, sizeof count);
            runner.RunPending();
        });
    }
    ~Waker() { close(m_fd); }

    void Wake()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t r = write(m_fd, &one, sizeof one);
    }

    bool OnCreatingThread() const { return QThread::currentThread() == m_notifier.thread(); }

private:
    int m_fd;
    QSocketNotifier m_notifier;
};

DialogThreadRunner::DialogThreadRunner() : m_waker(std::make_unique<Waker>(*this)) {}

DialogThreadRunner::~DialogThreadRunner() { Close(); }

bool DialogThreadRunner::Run(const std::function<void()>& step)
{
    // The creating thread needs no hand-off, closed or not.
    if (m_waker->OnCreatingThread()) {
        step();
        return true;
    }
    Pending pending{&step, {}};
    std::future<bool> done = pending.done.get_future();
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) return false;
        m_pending.push_back({&pending, {}});
    }
    m_waker->Wake();
    return done.get();  // rethrows what the step threw
}

void DialogThreadRunner::Post(std::function<void()> step)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) return;
        m_pending.push_back({nullptr, std::move(step)});
    }
    m_waker->Wake();
}

void DialogThreadRunner::Close()
{
    std::deque<Handed> waiting;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        waiting.swap(m_pending);
    }
    for (Handed& handed : waiting)
        if (handed.waited) handed.waited->done.set_value(false);
}

void DialogThreadRunner::RunPending()
{
    // One at a time from the front: a step that opens a box runs the event
    // loop, which serves the steps after it in their order. A step that
    // closes the runner leaves none behind it.
    for (;;) {
        Handed handed;
        {
            std::lock_guard lock(m_mutex);
            if (m_pending.empty()) return;
            handed = std::move(m_pending.front());
            m_pending.pop_front();
        }
        if (!handed.waited) {
            handed.posted();
            continue;
        }
        try {
            (*handed.waited->step)();
            handed.waited->done.set_value(true);
        } catch (...) {
            handed.waited->done.set_exception(std::current_exception());
        }
    }
}
