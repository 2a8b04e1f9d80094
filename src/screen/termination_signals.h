#pragma once
// The signals that ask a program to end (SIGTERM, SIGHUP from a closed
// session, SIGINT), turned into a call on the Qt thread, so that the dialog
// ends through its own exit: a write's pieces finish, the private bus goes.

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

class TerminationSignals : public QObject {
public:
    // onSignal runs on the thread that made this object, once for the first
    // signal; later ones are ignored, as a second click on the exit button is.
    explicit TerminationSignals(std::function<void()> onSignal);
    // The signals' earlier handling comes back.
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    std::function<void()> m_onSignal;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_signalled = false;
};
