/*
 * The signal handler writes one byte into a non-blocking pipe, and a socket notifier on the read
 * end lets the Qt event loop run the callback outside signal context. The pipe and the saved
 * actions are shared by the whole file, as a signal handler is given no object, so only one
 * TerminationSignals may exist at a time.
 */
#include "screen/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>

namespace {

constexpr std::array kSignals = {SIGTERM, SIGHUP, SIGINT};

// Written by the handler, read on the Qt thread: the one thing a signal
// handler may safely do is write a byte.
int g_signalPipe[2] = {-1, -1};
std::array<struct sigaction, kSignals.size()> g_savedActions{};

void OnTerminationSignal(int)
{
    // write may change errno, and the interrupted code may be about to check its own.
    const int savedErrno = errno;
    const char byte = 1;
    (void)!::write(g_signalPipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> onSignal) : m_onSignal(std::move(onSignal))
{
    // Without a pipe no handler is installed, and the missing notifier tells the destructor that
    // there is nothing to undo.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    m_notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        if (m_signalled) return;
        m_signalled = true;
        m_onSignal();
    });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    action.sa_flags = SA_RESTART;
    ::sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &action, &g_savedActions[i]);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier) return;
    // The old actions return first, so that no handler writes to a closed pipe.
    for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &g_savedActions[i], nullptr);
    m_notifier.reset();
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
}
