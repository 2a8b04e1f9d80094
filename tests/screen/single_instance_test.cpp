#include "screen/single_instance.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

TEST(SingleInstance, SecondStartIsRefusedAndRaisesTheFirst)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SingleInstance first(QStringLiteral("TR-8000 UnitSetter"), dir.path());
    ASSERT_TRUE(first.TryBecomeFirst());
    int raised = 0;
    first.SetRaiseHandler([&raised] { ++raised; });

    SingleInstance second(QStringLiteral("TR-8000 UnitSetter"), dir.path());
    EXPECT_FALSE(second.TryBecomeFirst());
    EXPECT_TRUE(second.AskFirstToRaise());
    QElapsedTimer timer;
    timer.start();
    while (raised == 0 && timer.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(raised, 1);

    // Another name is another program.
    SingleInstance other(QStringLiteral("other"), dir.path());
    EXPECT_TRUE(other.TryBecomeFirst());
}

TEST(SingleInstance, LockOfADeadInstanceIsTakenOver)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The process id of a process that has ended, as a crashed instance leaves it.
    QProcess ended;
    ended.start(QStringLiteral("true"));
    ASSERT_TRUE(ended.waitForFinished(5000));
    const qint64 deadPid = ended.processId() > 0 ? ended.processId() : 999999;

    SingleInstance probe(QStringLiteral("TR-8000 UnitSetter"), dir.path());
    {
        QFile stale(probe.LockPath());
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write(QByteArray::number(deadPid) + "\nunitsetter\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    }
    QFile socketLeft(probe.SocketPath());
    ASSERT_TRUE(socketLeft.open(QIODevice::WriteOnly));
    socketLeft.close();

    SingleInstance restarted(QStringLiteral("TR-8000 UnitSetter"), dir.path());
    EXPECT_TRUE(restarted.TryBecomeFirst());
    int raised = 0;
    restarted.SetRaiseHandler([&raised] { ++raised; });
    SingleInstance second(QStringLiteral("TR-8000 UnitSetter"), dir.path());
    EXPECT_FALSE(second.TryBecomeFirst());
    EXPECT_TRUE(second.AskFirstToRaise());
    QElapsedTimer timer;
    timer.start();
    while (raised == 0 && timer.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(raised, 1);
}

}  // namespace
