// The built program against units served on a virtual bus: what a
// technician sees with `unitsetter --bus DIR`, from outside.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include "screen_process/x_session.h"
#include "unitsim/simulator.h"

namespace {

TEST(ProgramOnBus, ReadsTheUnitItFindsAtStartAndAUnitPluggedInLater)
{
    QTemporaryDir session;
    QTemporaryDir bus(QStringLiteral("/tmp/bus-XXXXXX"));
    ASSERT_TRUE(session.isValid() && bus.isValid());
    unitsim::Simulator sim(bus.path().toStdString());
    unitsim::UnitConfig config;
    config.serial = "A1";
    const std::string unit = sim.AddUnit(config);

    ChildProcess program({UNITSETTER_PROGRAM, "--bus", bus.path().toStdString()},
                         {{"XDG_RUNTIME_DIR", session.path().toStdString()}, {"QT_QPA_PLATFORM", "offscreen"}});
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
