// The title that reaches the window system, read back the way a window
// manager reads it: the program runs on an X server of the test's own, and
// xprop reads the dialog window's name properties.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <optional>

namespace {

const QString kCaption = QString::fromUtf8("ユニットセッタ\u3000Ver. 3.7.0");

constexpr int kDeadlineMs = 30000;  // sanitizer builds start slowly
constexpr int kPollMs = 50;

struct NameProperty {
    QString type;
    QString value;
};

// xprop shows bytes it cannot print as \ooo, and escapes quote and backslash.
QString UnescapeXpropString(const QString& quoted)
{
    QByteArray bytes;
    const QByteArray in = quoted.toUtf8();
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '\\' || i + 1 >= in.size()) {
            bytes += in[i];
        } else if (i + 3 < in.size() && in[i + 1] >= '0' && in[i + 1] <= '7') {
            bytes += static_cast<char>(in.mid(i + 1, 3).toInt(nullptr, 8));
            i += 3;
        } else {
            bytes += in[++i];
        }
    }
    return QString::fromUtf8(bytes);
}

class WindowTitle : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(session.isValid());
        ASSERT_TRUE(bus.isValid());
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh installs it)";
        for (const char* tool : {"xprop", "xwininfo"}) {
            ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                << tool << " is missing (x11-utils, scripts/install-deps.sh)";
        }
        // -displayfd: the server picks a free display and writes its number
        // once it accepts clients.
        server.setProgram(xvfb);
        server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                             QStringLiteral("tcp"), QStringLiteral("-noreset"), QStringLiteral("-screen"),
                             QStringLiteral("0"), QStringLiteral("1280x1024x24")});
        server.start();
        if (!server.waitForStarted(5000))
            GTEST_SKIP() << "Xvfb could not start: " << server.errorString().toStdString();
        QElapsedTimer timer;
        timer.start();
        QByteArray output;
        while (!output.contains('\n') && server.state() == QProcess::Running && timer.elapsed() < kDeadlineMs) {
            server.waitForReadyRead(kPollMs);
            output += server.readAllStandardOutput();
        }
        bool ok = false;
        const int number = output.trimmed().toInt(&ok);
        if (!ok)
            GTEST_SKIP() << "Xvfb did not start a display: " << server.readAllStandardError().toStdString();
        display = QStringLiteral(":%1").arg(number);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));  // xprop decodes names to UTF-8
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        toolEnv = env;
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), session.path());
        program.setProcessEnvironment(env);
        program.setProgram(QStringLiteral(UNITSETTER_PROGRAM));
        program.setArguments({QStringLiteral("--bus"), bus.path()});
    }

    void TearDown() override
    {
        for (QProcess* p : {&program, &server}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000)) {
                    p->kill();
                    p->waitForFinished(5000);
                }
            }
        }
    }

    QString Run(const QString& tool, const QStringList& arguments)
    {
        QProcess p;
        p.setProcessEnvironment(toolEnv);
        p.start(tool, arguments);
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished();
            return {};
        }
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // The mapped top-level windows that carry the program's process id.
    QStringList ProgramWindows()
    {
        static const QRegularExpression kWindowId(QStringLiteral("^\\s+(0x[0-9a-f]+) "),
                                                  QRegularExpression::MultilineOption);
        const QString pid = QString::number(program.processId());
        QStringList windows;
        auto ids = kWindowId.globalMatch(Run(QStringLiteral("xwininfo"), {QStringLiteral("-root"),
                                                                          QStringLiteral("-children")}));
        while (ids.hasNext()) {
            const QString id = ids.next().captured(1);
            const QString owner = Run(QStringLiteral("xprop"), {QStringLiteral("-id"), id,
                                                                QStringLiteral("_NET_WM_PID")});
            if (owner.trimmed() != QStringLiteral("_NET_WM_PID(CARDINAL) = ") + pid)
                continue;
            if (Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}).contains(QStringLiteral("IsViewable")))
                windows << id;
        }
        return windows;
    }

    std::optional<NameProperty> ReadName(const QString& window, const QString& property)
    {
        const QString line = Run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, property}).trimmed();
        static const QRegularExpression kShape(QStringLiteral("^[A-Z_]+\\(([A-Z_0-9]+)\\) = \"(.*)\"$"),
                                               QRegularExpression::DotMatchesEverythingOption);
        const auto match = kShape.match(line);
        if (!match.hasMatch())
            return std::nullopt;
        return NameProperty{match.captured(1), UnescapeXpropString(match.captured(2))};
    }

    QTemporaryDir session;
    QTemporaryDir bus;  // empty: no unit takes part
    QProcess server;
    QProcess program;
    QString display;
    QProcessEnvironment toolEnv;
};

TEST_F(WindowTitle, IsTheCaptionAloneWithoutTheApplicationName)
{
    program.start();
    ASSERT_TRUE(program.waitForStarted(5000));

    QStringList windows;
    std::optional<NameProperty> netName;
    std::optional<NameProperty> name;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kDeadlineMs && program.state() == QProcess::Running) {
        windows = ProgramWindows();
        if (windows.size() == 1) {
            netName = ReadName(windows[0], QStringLiteral("_NET_WM_NAME"));
            name = ReadName(windows[0], QStringLiteral("WM_NAME"));
            if (netName && name && netName->value == kCaption && name->value == kCaption)
                break;
        }
        QThread::msleep(kPollMs);
    }
    ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
    ASSERT_EQ(windows.size(), 1) << "mapped windows of the program: " << windows.join(u' ').toStdString();
    ASSERT_TRUE(netName.has_value()) << "no _NET_WM_NAME on " << windows[0].toStdString();
    ASSERT_TRUE(name.has_value()) << "no WM_NAME on " << windows[0].toStdString();
    EXPECT_EQ(netName->type, QStringLiteral("UTF8_STRING"));
    EXPECT_EQ(netName->value.toStdString(), kCaption.toStdString());
    EXPECT_EQ(name->value.toStdString(), kCaption.toStdString());
}

}  // namespace
