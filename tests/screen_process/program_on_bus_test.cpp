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
#include <cstring>
#include <memory>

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

    void Signal(int signal) const { ::kill(m_pid, signal); }

    // The exit status once the program has ended within timeoutMs; -1 when
    // it ended otherwise or not at all.
    int WaitForExit(int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        int status = 0;
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (timer.elapsed() > timeoutMs) return -1;
            QThread::msleep(20);
        }
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
};

// One unit served on a bus of its own, and a session folder for the program.
class ProgramOnBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(session.isValid() && bus.isValid());
        unitsim::UnitConfig config;
        config.serial = "A1";
        unit = sim.AddUnit(config);
    }

    std::unique_ptr<RunningProgram> Start() const
    {
        return std::make_unique<RunningProgram>(session.path().toStdString(), bus.path().toStdString());
    }

    bool RequestsReach(std::size_t count) const
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            if (sim.Requests(unit).size() >= count) return true;
            QThread::msleep(20);
        }
        return false;
    }

    QTemporaryDir session;
    QTemporaryDir bus{QStringLiteral("/tmp/bus-XXXXXX")};
    unitsim::Simulator sim{bus.path().toStdString()};
    std::string unit;
};

TEST_F(ProgramOnBus, ReadsTheUnitItFindsAtStartAndAUnitPluggedInLater)
{
    const auto program = Start();
    const auto requestsReach = [this](std::size_t count) { return RequestsReach(count); };
    // Read by itself after the start's wait: eight pieces of the block.
    EXPECT_TRUE(requestsReach(8));
    for (const auto& request : sim.Requests(unit)) EXPECT_EQ(request.frame.at(0), 0x11);

    // Out and in again: read again, after the arrival's and the read's waits.
    ASSERT_TRUE(sim.Unplug(unit));
    QThread::msleep(300);
    ASSERT_TRUE(sim.Plug(unit));
    EXPECT_TRUE(requestsReach(16));
    EXPECT_TRUE(program->Running());
}

// Asked to end from outside, the program leaves through the dialog's exit
// (which waits for a write's pieces) instead of dying on the spot.
TEST_F(ProgramOnBus, EndRequestsLeaveThroughTheDialogsExit)
{
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        sim.ClearRequests(unit);
        const auto program = Start();
        // The dialog is up once it has read the unit by itself.
        ASSERT_TRUE(RequestsReach(8));
        program->Signal(signal);
        EXPECT_EQ(program->WaitForExit(20000), 0);
    }
}

}  // namespace
