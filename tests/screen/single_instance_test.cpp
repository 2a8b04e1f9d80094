#include "screen/single_instance.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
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
    SingleInstance first(QStringLiteral("TR-8000 UnitSetter"), dir.path());
    ASSERT_TRUE(first.TryBecomeFirst());
    ::chmod(QFile::encodeName(dir.path()).constData(), 0711);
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
        char own[] = "/tmp/stranger-XXXXXX";
        if (!::mkdtemp(own)) ::_exit(4);
        SingleInstance stranger(QStringLiteral("TR-8000 UnitSetter"), QString::fromLocal8Bit(own));
        const QByteArray link = QFile::encodeName(stranger.SocketPath());
        if (::symlink(firstSocket.constData(), link.constData()) != 0) ::_exit(3);
        const bool delivered = stranger.AskFirstToRaise();
        ::unlink(link.constData());
        ::rmdir(own);
        ::_exit(delivered ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the request did not reach the first instance";
    WaitForRaise(raised, 300);
    EXPECT_EQ(raised, 0);
}

// In a folder that others may write to (or that is another user's), another
// user's lock file would keep the dialog from starting: no lock is taken
// there, and the reason is given.
TEST(SingleInstance, CheckIsSkippedOutsideAPrivateFolder)
{
    struct Case {
        const char* what;
        mode_t mode;
        uid_t owner;
    };
    std::vector<Case> cases = {{"world-writable", 01777, ::getuid()}, {"group-readable", 0750, ::getuid()}};
    if (::getuid() == 0) cases.push_back({"another user's", 0700, 65534});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QByteArray path = QFile::encodeName(dir.path());
        ASSERT_EQ(::chmod(path.constData(), c.mode), 0);
        ASSERT_EQ(::chown(path.constData(), c.owner, static_cast<gid_t>(-1)), 0);
        // What another user may have left there.
        SingleInstance probe(QStringLiteral("TR-8000 UnitSetter"), dir.path());
        QFile planted(QDir(dir.path()).filePath(QStringLiteral("TR-8000 UnitSetter-%1.lock").arg(::getuid())));
        ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
        planted.close();

        SingleInstance first(QStringLiteral("TR-8000 UnitSetter"), dir.path());
        EXPECT_TRUE(first.TryBecomeFirst());
        EXPECT_FALSE(first.SkipReason().isEmpty());
        SingleInstance second(QStringLiteral("TR-8000 UnitSetter"), dir.path());
        EXPECT_TRUE(second.TryBecomeFirst());
        EXPECT_FALSE(second.AskFirstToRaise(200));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 1);
    }
}

}  // namespace
