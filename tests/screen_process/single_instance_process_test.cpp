/*
 * Runs the built program as two real processes that share a runtime directory and a bus, and
 * checks which of them stays alive. The fixture prepares both processes without starting them, and
 * each test starts the second only after the first one's lock and socket files have appeared. One
 * test leaves the first running, so the second must end; the other kills it, so the second must
 * take over. TearDown ends whatever still runs.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <unistd.h>

namespace {

// Both starts share one user session (runtime directory) and one empty bus.
class TwoStarts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here makes the test framework skip the test body.
        ASSERT_TRUE(session.isValid());
        ASSERT_TRUE(bus.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), session.path());
        // Lets the program run without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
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

    // The lock a running instance holds, once it holds it.
    bool WaitForLock(int timeoutMs)
    {
        // The user id is part of both names, which must match those the program itself uses.
        const QString lock = QDir(session.path()).filePath(QStringLiteral("TR-8000 UnitSetter-%1.lock").arg(getuid()));
        const QString socket = QDir(session.path()).filePath(QStringLiteral("TR-8000 UnitSetter-%1.sock").arg(getuid()));
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            // Both are needed: the lock gets a second start refused, and the socket carries its
            // request to raise the window.
            if (QFile::exists(lock) && QFile::exists(socket)) return true;
            QThread::msleep(20);
        }
        return false;
    }

    QTemporaryDir session;
    QTemporaryDir bus;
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

}  // namespace
