#include "screen/single_instance.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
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

// Starts that share a display share a session; another display, seat or
// login is another session, whatever else their environments hold.
TEST(SingleInstance, SessionsAreToldApartByTheirDisplay)
{
    struct Start {
        const char* platform;
        std::vector<std::pair<QString, QString>> env;
    };
    struct Case {
        const char* what;
        Start a;
        Start b;
        bool same;
    };
    const QString D = QStringLiteral("DISPLAY");
    const QString W = QStringLiteral("WAYLAND_DISPLAY");
    const QString S = QStringLiteral("XDG_SESSION_ID");
    const Case cases[] = {
        {"one X display", {"xcb", {{D, ":0"}, {S, "3"}}}, {"xcb", {{D, ":0"}}}, true},
        {"two screens of one X display", {"xcb", {{D, ":0.0"}}}, {"xcb", {{D, ":0.1"}}}, true},
        {"two X displays", {"xcb", {{D, ":0"}, {S, "3"}}}, {"xcb", {{D, ":1"}, {S, "3"}}}, false},
        {"a forwarded X display", {"xcb", {{D, ":10"}}}, {"xcb", {{D, "localhost:10.0"}}}, false},
        {"one compositor", {"wayland", {{W, "wayland-0"}}}, {"wayland", {}}, true},
        {"two compositors", {"wayland", {{W, "wayland-0"}, {D, ":0"}}}, {"wayland", {{W, "wayland-1"}, {D, ":0"}}}, false},
        {"two logins without a display", {"offscreen", {{S, "3"}}}, {"offscreen", {{S, "4"}}}, false},
        {"one login without a display", {"offscreen", {{S, "3"}, {D, ":0"}}}, {"offscreen", {{S, "3"}, {D, ":1"}}}, true},
    };
    const auto session = [](const Start& start) {
        QProcessEnvironment env;
        for (const auto& [name, value] : start.env) env.insert(name, value);
        return GraphicalSession(QString::fromLatin1(start.platform), env);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(session(c.a).isEmpty());
        EXPECT_EQ(session(c.a) == session(c.b), c.same) << session(c.a).toStdString() << " / " << session(c.b).toStdString();
    }
    EXPECT_TRUE(GraphicalSession(QStringLiteral("offscreen"), QProcessEnvironment()).isEmpty());
}

// Each session has its own instance in the one runtime folder; a second
// start raises its own session's first one only. A session named by a long
// path still gets a socket it can be reached through.
TEST(SingleInstance, EachSessionHasItsOwnInstance)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = QStringLiteral("TR-8000 UnitSetter");
    const QString longSession = QStringLiteral("wayland:") + QString(200, QLatin1Char('w'));
    for (const QString& session : {QStringLiteral("x11::0"), longSession}) {
        SCOPED_TRACE(session.toStdString());
        SingleInstance first(name, dir.path(), session);
        ASSERT_TRUE(first.TryBecomeFirst());
        SingleInstance elsewhere(name, dir.path(), QStringLiteral("x11::1"));
        ASSERT_TRUE(elsewhere.TryBecomeFirst());
        int raised = 0;
        int raisedElsewhere = 0;
        first.SetRaiseHandler([&raised] { ++raised; });
        elsewhere.SetRaiseHandler([&raisedElsewhere] { ++raisedElsewhere; });

        SingleInstance second(name, dir.path(), session);
        EXPECT_FALSE(second.TryBecomeFirst());
        EXPECT_TRUE(second.AskFirstToRaise());
        WaitForRaise(raised, 5000);
        EXPECT_EQ(raised, 1);
        EXPECT_EQ(raisedElsewhere, 0);
    }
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
