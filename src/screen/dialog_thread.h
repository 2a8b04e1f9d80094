#pragma once
#include <functional>

class QObject;

// Runs step on the thread that owns owner and returns when it is done: at
// once when called there, otherwise as one queued call that the calling
// thread waits for. The owner's thread must be running its event loop and
// must never itself wait for the caller.
void RunOnOwnerThread(QObject* owner, const std::function<void()>& step);
