// SPDX-License-Identifier: MIT
#include "SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

// Runs the real program as separate processes, one home and one private runtime
// folder per test (the program's own folder is "tarvio" inside it). The outside servers
// point at a closed port on 127.0.0.1.
class ProgramTest : public ::testing::Test
{
protected:
    QTemporaryDir home;
    QTemporaryDir runtime;
    QString instanceFolder = runtime.filePath(QStringLiteral("tarvio"));
    QProcessEnvironment environment = Environment();
    QProcess first;

    void SetUp() override
    {
        WriteIni("[Servers]\r\nMakerServer=http://127.0.0.1:9\r\n"
                 "ProviderAPI=http://127.0.0.1:9\r\n");
    }
    void TearDown() override
    {
        if (first.state() != QProcess::NotRunning) {
            first.kill();
            first.waitForFinished(5000);
        }
    }

    void WriteIni(const QByteArray &text)
    {
        QFile ini(home.filePath(QStringLiteral("tarvio.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(text);
    }
    QByteArray ReadIni() const
    {
        QFile ini(home.filePath(QStringLiteral("tarvio.ini")));
        return ini.open(QIODevice::ReadOnly) ? ini.readAll() : QByteArray();
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARVIO_HOME"), home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("DISPLAY"));
        return env;
    }

    void Start(QProcess &process, const QStringList &arguments = {},
               QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel)
    {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(channels);
        process.start(QStringLiteral(TARVIOUPDATE_PATH), arguments);
        ASSERT_TRUE(process.waitForStarted(5000));
    }

    // The first copy is up once its socket answers.
    bool WaitUntilListening()
    {
        SingleInstance probe(instanceFolder);
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            if (probe.Claim() == SingleInstance::Role::Second)
                return true;
            probe.EndApp();
            QThread::msleep(50);
        }
        return false;
    }

    int RunSecondCopy(const QStringList &arguments, QByteArray *errors = nullptr)
    {
        QProcess second;
        Start(second, arguments,
              errors ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
        EXPECT_TRUE(second.waitForFinished(10000));
        if (errors)
            *errors = second.readAllStandardError();
        return second.exitCode();
    }

    SingleInstance::Answer Send(const QString &text)
    {
        SingleInstance copy(instanceFolder);
        if (copy.Claim() != SingleInstance::Role::Second)
            return {};
        return copy.SendData(text);
    }

    bool Ends(QProcess &process)
    {
        if (process.state() == QProcess::NotRunning)
            return true;
        return process.waitForFinished(10000);
    }
};

TEST_F(ProgramTest, SecondStartWithShutdownEndsTheFirstWhichSavedItsSettings)
{
    Start(first);
    ASSERT_TRUE(WaitUntilListening());
    EXPECT_EQ(RunSecondCopy({QStringLiteral("ShutDown")}), 0);
    ASSERT_TRUE(Ends(first));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    const QByteArray ini = ReadIni();
    EXPECT_TRUE(ini.contains("[Main]"));
    EXPECT_TRUE(ini.contains("UpdateInterval=5"));
    EXPECT_TRUE(ini.contains("[Domains]"));
    EXPECT_TRUE(ini.contains("MakerServer=http://127.0.0.1:9")) << "[Servers] is kept";
}

TEST_F(ProgramTest, StartWithoutArgumentsShowsTheHiddenWindow)
{
    WriteIni("[Main]\r\nMinStart=1\r\n[Servers]\r\nMakerServer=http://127.0.0.1:9\r\n");
    Start(first);
    ASSERT_TRUE(WaitUntilListening());
    // "-systray" leaves the window as it is: still hidden after "Minimize on start".
    EXPECT_FALSE(Send(QStringLiteral("-systray")).windowVisible);
    EXPECT_EQ(RunSecondCopy({}), 0);
    const SingleInstance::Answer answer = Send(QStringLiteral("-nosystray"));
    EXPECT_TRUE(answer.delivered);
    EXPECT_TRUE(answer.windowVisible);
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(ProgramTest, EndSignalsSaveAndEnd)
{
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        QProcess copy;
        Start(copy);
        ASSERT_TRUE(WaitUntilListening()) << number;
        QFile::remove(home.filePath(QStringLiteral("tarvio.ini")));
        ::kill(static_cast<pid_t>(copy.processId()), number);
        ASSERT_TRUE(Ends(copy)) << number;
        EXPECT_EQ(copy.exitStatus(), QProcess::NormalExit) << number;
        EXPECT_EQ(copy.exitCode(), 0) << number;
        EXPECT_TRUE(ReadIni().contains("[Main]")) << number;
        WriteIni("[Servers]\r\nMakerServer=http://127.0.0.1:9\r\n");
    }
}

TEST_F(ProgramTest, NextStartAfterAKilledCopyBecomesTheFirstCopy)
{
    Start(first);
    ASSERT_TRUE(WaitUntilListening());
    first.kill();
    ASSERT_TRUE(first.waitForFinished(5000));

    // A first copy ignores its own command line: "shutdown" does not end it.
    QProcess next;
    Start(next, {QStringLiteral("shutdown")});
    ASSERT_TRUE(WaitUntilListening());
    EXPECT_EQ(next.state(), QProcess::Running);
    EXPECT_EQ(RunSecondCopy({QStringLiteral("shutdown")}), 0);
    EXPECT_TRUE(Ends(next));
}

TEST_F(ProgramTest, SecondCopyThatCannotReachTheFirstSaysSo)
{
    // A first copy that holds the lock but does not answer.
    SingleInstance stuck(instanceFolder);
    ASSERT_EQ(stuck.Claim(), SingleInstance::Role::First);
    QByteArray errors;
    EXPECT_EQ(RunSecondCopy({QStringLiteral("shutdown")}, &errors), 0);
    EXPECT_TRUE(errors.contains("does not answer")) << errors.toStdString();
    EXPECT_TRUE(errors.contains("was not delivered")) << errors.toStdString();
}

TEST_F(ProgramTest, WithoutARuntimeFolderTheStateFolderServesNotAGuessableOne)
{
    // The temp folder holds what another user could have put at the old guessable name.
    QTemporaryDir user;
    const QString temp = user.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkdir(temp));
    QFile squat(temp + QStringLiteral("/tarvio-") + QString::number(geteuid()));
    ASSERT_TRUE(squat.open(QIODevice::WriteOnly));
    squat.close();
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.remove(QStringLiteral("XDG_STATE_HOME"));
    environment.insert(QStringLiteral("HOME"), user.path());
    environment.insert(QStringLiteral("TMPDIR"), temp);
    instanceFolder = user.filePath(QStringLiteral(".local/state/tarvio/run"));

    Start(first);
    ASSERT_TRUE(WaitUntilListening());
    EXPECT_EQ(RunSecondCopy({QStringLiteral("shutdown")}), 0);
    EXPECT_TRUE(Ends(first));
}

} // namespace
