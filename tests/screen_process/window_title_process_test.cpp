// The title that reaches the window system, read back the way a window
// manager reads it: the program runs on an X server of the test's own, and
// xprop reads the dialog window's name properties.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include "screen_process/x_session.h"

namespace {

const std::string kCaption = "ユニットセッタ\u3000Ver. 3.7.0";

constexpr int kDeadlineMs = 30000;  // sanitizer builds start slowly
constexpr int kPollMs = 50;

TEST(WindowTitle, IsTheCaptionAloneWithoutTheApplicationName)
{
    QTemporaryDir session;
    QTemporaryDir bus;  // empty: no unit takes part
    ASSERT_TRUE(session.isValid() && bus.isValid());
    XSession x;
    if (!x.SkipReason().empty()) GTEST_SKIP() << x.SkipReason();
    ASSERT_EQ(MissingTool({"xprop", "xwininfo"}), "") << "x11-utils, scripts/install-deps.sh";
    EnvChanges env = x.Env();
    env.emplace_back("QT_QPA_PLATFORM", "xcb");
    env.emplace_back("XDG_RUNTIME_DIR", session.path().toStdString());
    ChildProcess program({UNITSETTER_PROGRAM, "--bus", bus.path().toStdString()}, env);
    ASSERT_TRUE(program.Started());

    std::vector<std::string> windows;
    std::optional<NameProperty> netName;
    std::optional<NameProperty> name;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kDeadlineMs && program.Running()) {
        windows = x.ViewableWindows(program.Pid());
        if (windows.size() == 1) {
            netName = x.ReadName(windows[0], "_NET_WM_NAME");
            name = x.ReadName(windows[0], "WM_NAME");
            if (netName && name && netName->value == kCaption && name->value == kCaption) break;
        }
        QThread::msleep(kPollMs);
    }
    ASSERT_TRUE(program.Running());
    ASSERT_EQ(windows.size(), 1u) << "mapped windows of the program: " << ::testing::PrintToString(windows);
    ASSERT_TRUE(netName.has_value()) << "no _NET_WM_NAME on " << windows[0];
    ASSERT_TRUE(name.has_value()) << "no WM_NAME on " << windows[0];
    EXPECT_EQ(netName->type, "UTF8_STRING");
    EXPECT_EQ(netName->value, kCaption);
    EXPECT_EQ(name->value, kCaption);
}

}  // namespace
