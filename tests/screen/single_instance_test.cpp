#include "screen/single_instance.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Lets the event loop run until raised has been counted or a while has passed.
void WaitForRaise(const int& raised, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (raised == 0 && timer.elapsed() < timeoutMs) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A second start is refused and its request raises the first instance.
void ExpectSecondStartRaises(const QString& directory, const int& raised)
{
    SingleInstance second(QStringLiteral("TR-8000 UnitSetter"), directory);
    EXPECT_FALSE(second.TryBecomeFirst());
    EXPECT_TRUE(second.AskFirstToRaise());
    WaitForRaise(raised, 5000);
    EXPECT_EQ(raised, 1);
}

TEST(SingleInstance, SecondStartIsRefusedAndRaisesTheFirst)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SingleInstance first(QStringLiteral("TR-8000 UnitSetter"), dir.path());
    ASSERT_TRUE(first.TryBecomeFirst());
    int raised = 0;
    first.SetRaiseHandler([&raised] { ++raised; });
    ExpectSecondStartRaises(dir.path(), raised);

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
    ExpectSecondStartRaises(dir.path(), raised);
}

TEST(SingleInstance, AnotherUsersRequestDoesNotRaise)
{
    if (::getuid() != 0) GTEST_SKIP() << "needs root to speak as another user";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ::chmod(QFile::encodeName(dir.path()).constData(), 0777);
    SingleInstance first(QStringLiteral("TR-8000 UnitSetter"), dir.path());
    ASSERT_TRUE(first.TryBecomeFirst());
    ::chmod(QFile::encodeName(first.SocketPath()).constData(), 0777);
    int raised = 0;
    first.SetRaiseHandler([&raised] { ++raised; });

    // A child that has become another user asks the first instance to raise,
    // through a link under its own socket name to the first one's socket.
    const QByteArray firstSocket = QFile::encodeName(first.SocketPath());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        SingleInstance stranger(QStringLiteral("TR-8000 UnitSetter"), dir.path());
        if (::symlink(firstSocket.constData(), QFile::encodeName(stranger.SocketPath()).constData()) != 0) ::_exit(3);
        ::_exit(stranger.AskFirstToRaise() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the request did not reach the first instance";
    WaitForRaise(raised, 300);
    EXPECT_EQ(raised, 0);
}

}  // namespace
