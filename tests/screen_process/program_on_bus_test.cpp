// The built program against units served on a virtual bus: what a
// technician sees with `unitsetter --bus DIR`, from outside.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstring>
#include <memory>

#include "screen_process/x_session.h"
#include "unitsim/simulator.h"

namespace {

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

    std::unique_ptr<ChildProcess> Start() const
    {
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{UNITSETTER_PROGRAM, "--bus", bus.path().toStdString()},
            EnvChanges{{"XDG_RUNTIME_DIR", session.path().toStdString()}, {"QT_QPA_PLATFORM", "offscreen"}});
    }

    bool RequestsReach(std::size_t count) const
    {
        return PollEvery(20, 20000, [&] { return sim.Requests(unit).size() >= count; });
    }

    QTemporaryDir session;
    QTemporaryDir bus{QStringLiteral("/tmp/bus-XXXXXX")};
    unitsim::Simulator sim{bus.path().toStdString()};
    std::string unit;
};

TEST_F(ProgramOnBus, ReadsTheUnitItFindsAtStartAndAUnitPluggedInLater)
{
    const auto program = Start();
    // Read by itself after the start's wait: eight pieces of the block.
    EXPECT_TRUE(RequestsReach(8));
    for (const auto& request : sim.Requests(unit)) EXPECT_EQ(request.frame.at(0), 0x11);

    // Out and in again: read again, after the arrival's and the read's waits.
    ASSERT_TRUE(sim.Unplug(unit));
    QThread::msleep(300);
    ASSERT_TRUE(sim.Plug(unit));
    EXPECT_TRUE(RequestsReach(16));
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
        ::kill(program->Pid(), signal);
        EXPECT_TRUE(program->Finish(20000).has_value()) << "not ended with status 0";
    }
}

}  // namespace
