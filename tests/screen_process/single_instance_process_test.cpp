#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <unistd.h>

#include "screen/qvl_app.h"
#include "screen/single_instance.h"
#include "screen_process/x_session.h"

namespace {

const QString kLogin = QStringLiteral("7");

// Both starts share one user's runtime directory, one login session (the
// offscreen platform has no display to tell sessions apart by) and one
// empty bus.
class TwoStarts : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(session.isValid());
        ASSERT_TRUE(bus.isValid());
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), session.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_SESSION_ID"), kLogin);
        for (QProcess* p : {&first, &second}) {
            p->setProcessEnvironment(env);
            p->setProgram(QStringLiteral(UNITSETTER_PROGRAM));
            p->setArguments({QStringLiteral("--bus"), bus.path()});
        }
    }

    void TearDown() override
    {
        for (QProcess* p : {&first, &second}) {
            // A passing test leaves one process running on purpose; it is waited for so that it
            // has ended before the folders are removed.
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    // The lock a running instance of the login session login holds, once it
    // holds it.
    bool WaitForLock(int timeoutMs, const QString& login = kLogin)
    {
        QProcessEnvironment loginEnv;
        loginEnv.insert(QStringLiteral("XDG_SESSION_ID"), login);
        const SingleInstance names(QString::fromUtf8(kSingleInstanceName), session.path(),
                                   GraphicalSession(QStringLiteral("offscreen"), loginEnv));
        const QString lock = names.LockPath();
        const QString socket = names.SocketPath();
        return PollEvery(20, timeoutMs, [&] { return QFile::exists(lock) && QFile::exists(socket); });
    }

    QTemporaryDir session;
    QTemporaryDir bus;
    QProcessEnvironment env;
    QProcess first;
    QProcess second;
};

TEST_F(TwoStarts, SecondStartEndsAndTheFirstRunsOn)
{
    first.start();
    ASSERT_TRUE(first.waitForStarted(5000));
    // Being started only means the process exists; without this wait the second start could win
    // the lock.
    ASSERT_TRUE(WaitForLock(10000));

    second.start();
    ASSERT_TRUE(second.waitForStarted(5000));
    ASSERT_TRUE(second.waitForFinished(10000)) << "the second start kept running";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    // Nothing shows on the screen, so the second start says why it ended.
    const QString said = QString::fromUtf8(second.readAllStandardError());
    EXPECT_TRUE(said.contains(QStringLiteral("already running; its window was brought to the front"))) << said.toStdString();
}

// Another login session of the same user, and a dialog on a simulated unit
// of its own, open a dialog beside the running one and take nothing from it.
TEST_F(TwoStarts, AnotherSessionOrASimulatedUnitOpensItsOwnDialog)
{
    first.start();
    ASSERT_TRUE(first.waitForStarted(5000));
    ASSERT_TRUE(WaitForLock(10000));

    QProcessEnvironment otherLogin = env;
    otherLogin.insert(QStringLiteral("XDG_SESSION_ID"), QStringLiteral("8"));
    second.setProcessEnvironment(otherLogin);
    second.start();
    ASSERT_TRUE(second.waitForStarted(5000));
    EXPECT_TRUE(WaitForLock(10000, QStringLiteral("8")));
    EXPECT_EQ(second.state(), QProcess::Running);
    second.kill();
    ASSERT_TRUE(second.waitForFinished(5000));

    QProcess simulated;
    simulated.setProcessEnvironment(env);
    simulated.setProgram(QStringLiteral(UNITSETTER_PROGRAM));
    simulated.setArguments({QStringLiteral("--simulate")});
    simulated.start();
    ASSERT_TRUE(simulated.waitForStarted(5000));
    EXPECT_FALSE(simulated.waitForFinished(1500)) << simulated.readAllStandardError().toStdString();
    EXPECT_EQ(simulated.state(), QProcess::Running);
    simulated.terminate();
    EXPECT_TRUE(simulated.waitForFinished(10000));
    EXPECT_EQ(simulated.exitCode(), 0);
    EXPECT_EQ(simulated.readAllStandardError().toStdString().find("already running"), std::string::npos);
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(TwoStarts, StartAfterAKilledInstanceRuns)
{
    first.start();
    ASSERT_TRUE(first.waitForStarted(5000));
    ASSERT_TRUE(WaitForLock(10000));
    first.kill();  // leaves its lock and socket behind
    // Also reaps the process, so its id no longer names a living one when the second start judges
    // the lock.
    ASSERT_TRUE(first.waitForFinished(5000));

    second.start();
    ASSERT_TRUE(second.waitForStarted(5000));
    // The new start takes over and runs its dialog.
    EXPECT_FALSE(second.waitForFinished(1500));
    // waitForFinished also returns false for a process that has already ended, so the state is
    // checked as well.
    EXPECT_EQ(second.state(), QProcess::Running);
}

// On X11 each display is a session of its own: a start on a second display
// opens its own dialog there, and a second start on the first display still
// ends and leaves the first one running.
TEST(SingleInstancePerDisplay, AStartOnAnotherDisplayOpensItsOwnDialog)
{
    constexpr int kDeadlineMs = 30000;  // sanitizer builds start slowly
    QTemporaryDir runtime;
    QTemporaryDir bus;
    ASSERT_TRUE(runtime.isValid() && bus.isValid());
    XSession seat0;
    XSession seat1;
    if (!seat0.SkipReason().empty()) GTEST_SKIP() << seat0.SkipReason();
    if (!seat1.SkipReason().empty()) GTEST_SKIP() << seat1.SkipReason();
    ASSERT_EQ(MissingTool({"xprop", "xwininfo"}), "") << "x11-utils, scripts/install-deps.sh";
    const auto envOn = [&](const XSession& x) {
        EnvChanges env = x.Env();
        env.emplace_back("QT_QPA_PLATFORM", "xcb");
        env.emplace_back("XDG_RUNTIME_DIR", runtime.path().toStdString());
        env.emplace_back("XDG_SESSION_ID", "7");  // one login: the display tells the sessions apart
        return env;
    };
    const auto waitForWindow = [&](const XSession& x, ChildProcess& program) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < kDeadlineMs && program.Running()) {
            if (x.ViewableWindows(program.Pid()).size() == 1) return true;
            QThread::msleep(50);
        }
        return false;
    };
    const std::vector<std::string> args = {UNITSETTER_PROGRAM, "--bus", bus.path().toStdString()};

    ChildProcess first(args, envOn(seat0));
    ASSERT_TRUE(waitForWindow(seat0, first));
    ChildProcess onSeat1(args, envOn(seat1));
    EXPECT_TRUE(waitForWindow(seat1, onSeat1)) << "no dialog opened on the second display";

    ChildProcess again(args, envOn(seat0), true);
    EXPECT_TRUE(again.Finish(kDeadlineMs).has_value()) << "a second start on the first display kept running";
    EXPECT_TRUE(first.Running());
    EXPECT_TRUE(onSeat1.Running());
}

}  // namespace
