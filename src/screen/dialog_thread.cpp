#include "screen/dialog_thread.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <exception>
#include <future>

void RunOnOwnerThread(QObject* owner, const std::function<void()>& step)
{
    if (QThread::currentThread() == owner->thread()) {
        step();
        return;
    }
    // A promise rather than Qt's blocking connection: its hand-off is one that
    // ThreadSanitizer can see, and an exception reaches the waiting caller.
    std::promise<void> done;
    QMetaObject::invokeMethod(
        owner,
        [&step, &done] {
            try {
                step();
                done.set_value();
            } catch (...) {
                done.set_exception(std::current_exception());
            }
        },
        Qt::QueuedConnection);
    done.get_future().get();
}
