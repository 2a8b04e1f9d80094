// unitsetter --simulate with something it cannot serve, from outside: the
// program says why and ends with status 1 instead of opening its window.

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "files/property_file_texts.h"

namespace {

TEST(SimulateOptionProcess, FileThatIsNoBlockImageEndsTheProgramBeforeItsWindow)
{
    QTemporaryDir session;
    ASSERT_TRUE(session.isValid());
    const QString notAnImage = session.filePath(QStringLiteral("site.txt"));
    QFile file(notAnImage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("@1800\n01 02 03\nq\n");
    file.close();

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), session.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(UNITSETTER_PROGRAM), {QStringLiteral("--simulate"), notAnImage});
    // A dialog that opened would run until it is closed.
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const std::string err = program.readAllStandardError().toStdString();
    EXPECT_NE(err.find(kPropertyFileFormatText), std::string::npos) << err;
}

}  // namespace
