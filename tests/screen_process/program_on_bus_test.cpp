// The built program against units served on a virtual bus: what a
// technician sees with `unitsetter --bus DIR`, from outside.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>

#include "unitsim/simulator.h"

namespace {

// The program, started with plain fork and exec: Qt's process start shares
// the parent's memory until exec, which ThreadSanitizer cannot follow while
// the simulator's thread runs.
class RunningProgram {
public:
    RunningProgram(const std::string& runtimeDir, const std::string& busDir)
    {
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::execl(UNITSETTER_PROGRAM, UNITSETTER_PROGRAM, "--bus", busDir.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~RunningProgram()
    {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool Running() const { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }

private:
    pid_t m_pid = -1;
};

TEST(ProgramOnBus, ReadsTheUnitItFindsAtStartAndAUnitPluggedInLater)
{
    QTemporaryDir session;
    QTemporaryDir bus(QStringLiteral("/tmp/bus-XXXXXX"));
    ASSERT_TRUE(session.isValid() && bus.isValid());
    unitsim::Simulator sim(bus.path().toStdString());
    unitsim::UnitConfig config;
    config.serial = "A1";
    const std::string unit = sim.AddUnit(config);

    RunningProgram program(session.path().toStdString(), bus.path().toStdString());
    const auto requestsReach = [&](std::size_t count) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            if (sim.Requests(unit).size() >= count) return true;
            QThread::msleep(20);
        }
        return false;
    };
    // Read by itself after the start's wait: eight pieces of the block.
    EXPECT_TRUE(requestsReach(8));
    for (const auto& request : sim.Requests(unit)) EXPECT_EQ(request.frame.at(0), 0x11);

    // Out and in again: read again, after the arrival's and the read's waits.
    ASSERT_TRUE(sim.Unplug(unit));
    QThread::msleep(300);
    ASSERT_TRUE(sim.Plug(unit));
    EXPECT_TRUE(requestsReach(16));
    EXPECT_TRUE(program.Running());
}

}  // namespace
