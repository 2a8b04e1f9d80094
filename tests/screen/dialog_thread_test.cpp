// Steps handed to the window's thread from others, waited for or posted:
// they run there in the order handed over, and none runs once the runner
// is closed.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "screen/dialog_thread.h"

namespace {

TEST(DialogThreadRunner, StepsOfAnotherThreadRunHereInTheirOrderAndNotOnceClosed)
{
    auto runner = std::make_unique<DialogThreadRunner>();
    QThread* here = QThread::currentThread();
    std::vector<int> ran;  // touched on this thread only
    std::atomic<bool> allHere{true};
    const auto step = [&](int n) {
        return [&, n] {
            if (QThread::currentThread() != here) allHere = false;
            ran.push_back(n);
        };
    };
    std::atomic<bool> waitedRan{false};
    std::thread worker([&] {
        for (int n = 1; n <= 50; ++n) runner->Post(step(n));
        waitedRan = runner->Run(step(51));
        for (int n = 52; n <= 60; ++n) runner->Post(step(n));
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran.size() == 60; }, 10000));
    worker.join();
    EXPECT_TRUE(waitedRan);
    EXPECT_TRUE(allHere);
    std::vector<int> expected;
    for (int n = 1; n <= 60; ++n) expected.push_back(n);
    EXPECT_EQ(ran, expected);

    runner->Close();
    std::thread late([&] {
        runner->Post(step(61));
        EXPECT_FALSE(runner->Run(step(62)));
    });
    late.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran.size(), 60u) << "nothing runs once closed";
}

}  // namespace
