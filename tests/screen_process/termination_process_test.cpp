// The dialog program asked to end from outside (SIGTERM, SIGHUP) leaves
// through its own exit, as by its exit button.

#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>

#include "unitsim/simulator.h"

namespace {

TEST(TerminationProcess, EndRequestsLeaveThroughTheDialogsExit)
{
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        QTemporaryDir session;
        QTemporaryDir bus(QStringLiteral("/tmp/bus-XXXXXX"));
        ASSERT_TRUE(session.isValid() && bus.isValid());
        unitsim::Simulator sim(bus.path().toStdString());
        unitsim::UnitConfig config;
        config.serial = "A1";
        const std::string unit = sim.AddUnit(config);

        // Plain fork and exec, as in the other process tests.
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("XDG_RUNTIME_DIR", session.path().toStdString().c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::execl(UNITSETTER_PROGRAM, UNITSETTER_PROGRAM, "--bus", bus.path().toStdString().c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The dialog is up once it has read the unit by itself.
        QElapsedTimer timer;
        timer.start();
        while (sim.Requests(unit).size() < 8 && timer.elapsed() < 20000) QThread::msleep(20);
        ASSERT_GE(sim.Requests(unit).size(), 8u);

        ::kill(pid, signal);
        int status = 0;
        timer.restart();
        while (::waitpid(pid, &status, WNOHANG) == 0 && timer.elapsed() < 20000) QThread::msleep(20);
        if (timer.elapsed() >= 20000) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
}

}  // namespace
