// SPDX-License-Identifier: MIT
#include "ForwardedCommands.h"
#include "MachineAddress.h"
#include "SingleInstance.h"
#include "StandinServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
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

    ForwardedCommands::Answer Send(const QString &text)
    {
        SingleInstance copy(instanceFolder);
        if (copy.Claim() != SingleInstance::Role::Second)
            return {};
        return ForwardedCommands::SendData(copy, text);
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
    const ForwardedCommands::Answer answer = Send(QStringLiteral("-nosystray"));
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

// A write to a connection the other side has closed (a TLS server, a router's SOAP port, a
// tarvioctl that gave up) raises SIGPIPE; it must not end the client without a word.
TEST_F(ProgramTest, ABrokenConnectionsSignalDoesNotEndTheClient)
{
    QProcess copy;
    Start(copy);
    ASSERT_TRUE(WaitUntilListening());
    ::kill(static_cast<pid_t>(copy.processId()), SIGPIPE);
    EXPECT_FALSE(copy.waitForFinished(500));
    EXPECT_EQ(copy.state(), QProcess::Running);
    EXPECT_TRUE(Send(QStringLiteral("shutdown")).delivered);
    EXPECT_TRUE(Ends(copy));
}

// The log file's lines are collected and written per operation: ending the program while
// the start-up's IP check hangs, by SIGTERM or by the "shutdown" command (what the service
// wrapper's stop sends), still leaves every entry made until the end in the month's file.
TEST_F(ProgramTest, EveryWayToEndLosesNoLogEntry)
{
    StandinServer server;
    ASSERT_TRUE(server.start());
    server.setMode(QStringLiteral("/tarvio/ipcheck.asp"), StandinMode::Hang);
    const QString ini = QStringLiteral("[Main]\r\nLogStatus=1\r\n[Servers]\r\nMakerServer=") +
                        server.baseUrl() + QStringLiteral("\r\nProviderAPI=") + server.baseUrl() +
                        QStringLiteral("\r\n");
    QDir logs(home.filePath(QStringLiteral("logs")));
    for (const bool bySignal : {true, false}) {
        SCOPED_TRACE(bySignal ? "SIGTERM" : "shutdown command");
        logs.removeRecursively();
        WriteIni(ini.toUtf8());
        server.clearRequests();
        Start(first);
        ASSERT_TRUE(WaitUntilListening());
        const QDeadlineTimer deadline(10000);
        while (server.requests().isEmpty() && !deadline.hasExpired())
            QThread::msleep(20);
        ASSERT_FALSE(server.requests().isEmpty());
        if (bySignal)
            ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
        else
            EXPECT_EQ(RunSecondCopy({QStringLiteral("shutdown")}), 0);
        ASSERT_TRUE(Ends(first));

        const QStringList files = logs.entryList({QStringLiteral("*.log")}, QDir::Files);
        ASSERT_EQ(files.size(), 1) << logs.path().toStdString();
        QFile file(logs.filePath(files.first()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        qsizetype at = 0;
        // No separator follows the last entries: only the stop path writes them.
        for (const char *entry : {"Determining IP Detection method.", "Local IP Detected as",
                                  "The running work was cancelled"}) {
            const qsizetype found = text.indexOf(entry, at);
            EXPECT_GE(found, at) << entry << "\n" << text.toStdString();
            at = qMax(at, found);
        }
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

// A second copy with a text that is no command shows the running window, as any such
// text does, but a typing error does not pass for success.
TEST_F(ProgramTest, SecondCopyWithAnUnknownCommandSaysSoAndExitsTwo)
{
    Start(first);
    ASSERT_TRUE(WaitUntilListening());
    for (const char *argument : {"shutdwon", "--shutdown", "-x", "shutdown now"}) {
        QByteArray errors;
        EXPECT_EQ(RunSecondCopy(QString::fromLatin1(argument).split(QLatin1Char(' ')), &errors), 2)
            << argument;
        EXPECT_TRUE(errors.startsWith(
            QByteArray("TarvioUpdate: unknown command '").append(argument).append('\'')))
            << errors.toStdString();
    }
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(RunSecondCopy({QStringLiteral("-SYSTRAY")}), 0);
    EXPECT_EQ(RunSecondCopy({QStringLiteral("shutdown")}), 0);
    EXPECT_TRUE(Ends(first));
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

// A shutdown during the start-up update run (forwarded, or a signal) must end the
// program at once: the running request is cancelled, nothing more goes out after the
// acknowledgement, settings and list are saved, and the cancellation takes one entry.
TEST_F(ProgramTest, ShutdownDuringTheStartUpRunEndsPromptly)
{
    StandinServer server;
    ASSERT_TRUE(server.start());
    server.setIpAnswer(QStringLiteral("203.0.113.7"));
    server.setNewestVersion(QStringLiteral("108004"));
    // 100 hosts at 200 ms each: a start-up run of 20 s. The names are addresses, so the
    // system resolver answers them at once (and never with 203.0.113.7).
    constexpr int Hosts = 100;
    QByteArray ini =
        "[Servers]\r\nMakerServer=" + server.baseUrl().toUtf8() +
        "\r\nProviderAPI=" + server.baseUrl().toUtf8() +
        "\r\n[Main]\r\nLogStatus=1\r\n[Domains]\r\nCount=" + QByteArray::number(Hosts) + "\r\n";
    for (int i = 1; i <= Hosts; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray host = "127.0.1." + n;
        server.addHost(QString::fromLatin1(host), QStringLiteral("198.51.100.1"));
        ini += n + "-Domain=" + host + "\r\n" + n + "-UpdateURL=" + server.baseUrl().toUtf8() +
               "/nic/update?host=" + host + "\r\n" + n + "-CurrentIP=198.51.100.1\r\n" + n +
               "-Enabled=True\r\n";
    }
    server.setLatencyMs(200);
    auto updates = [&server] {
        int count = 0;
        for (const StandinRequest &request : server.requests())
            count += request.path == QLatin1String("/nic/update");
        return count;
    };

    const char *const ways[] = {"forwarded shutdown", "SIGTERM"};
    for (const char *way : ways) {
        SCOPED_TRACE(way);
        WriteIni(ini);
        QDir(home.filePath(QStringLiteral("logs"))).removeRecursively();
        server.clearRequests();
        QProcess copy;
        Start(copy);
        const QDeadlineTimer running(15000);
        while (updates() < 3 && !running.hasExpired())
            QThread::msleep(20);
        ASSERT_GE(updates(), 3) << "the start-up run did not begin";

        QElapsedTimer sinceAcknowledged;
        if (QLatin1String(way) == QLatin1String("SIGTERM")) {
            ::kill(static_cast<pid_t>(copy.processId()), SIGTERM);
        } else {
            ASSERT_TRUE(Send(QStringLiteral("shutdown")).delivered);
        }
        sinceAcknowledged.start();
        // A request written just before the acknowledgement may still be on its way.
        QThread::msleep(300);
        const int sentBefore = updates();
        ASSERT_TRUE(copy.waitForFinished(10000));
        EXPECT_LT(sinceAcknowledged.elapsed(), 3000) << "the program did not end promptly";
        EXPECT_EQ(copy.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(copy.exitCode(), 0);
        QThread::msleep(300);
        EXPECT_EQ(updates(), sentBefore) << "requests went out after the acknowledgement";
        EXPECT_LT(sentBefore, Hosts / 2);

        const QByteArray saved = ReadIni();
        EXPECT_TRUE(saved.contains("[Main]"));
        EXPECT_TRUE(saved.contains(QByteArray("Count=" + QByteArray::number(Hosts))));
        EXPECT_TRUE(saved.contains(QByteArray("MakerServer=" + server.baseUrl().toUtf8())));

        const QStringList logs =
            QDir(home.filePath(QStringLiteral("logs"))).entryList({QStringLiteral("*.log")});
        ASSERT_EQ(logs.size(), 1);
        QFile logFile(home.filePath(QStringLiteral("logs/")) + logs.first());
        ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
        const QByteArray logText = logFile.readAll();
        EXPECT_EQ(logText.count("UpdateDomain Error: (20503)"), 0) << logText.toStdString();
        EXPECT_EQ(logText.count("The running work was cancelled"), 1) << logText.toStdString();
    }
}

TEST_F(ProgramTest, HelpAndVersionPrintAndEndBeforeTheSingleInstanceStep)
{
    struct Case
    {
        const char *argument;
        const char *start;
    };
    const Case cases[] = {{"--help", "Usage: tarvioupdate [COMMAND]\n"},
                          {"-h", "Usage: tarvioupdate [COMMAND]\n"},
                          {"--version", "tarvioupdate (Tarvio Update) "},
                          {"-V", "tarvioupdate (Tarvio Update) "}};
    auto check = [this](const Case &c) {
        QProcess copy;
        copy.setProcessEnvironment(environment);
        copy.start(QStringLiteral(TARVIOUPDATE_PATH), {QLatin1String(c.argument)});
        ASSERT_TRUE(copy.waitForFinished(10000)) << c.argument;
        EXPECT_EQ(copy.exitCode(), 0) << c.argument;
        EXPECT_TRUE(copy.readAllStandardOutput().startsWith(c.start)) << c.argument;
    };
    // Alone it does not become the first copy; beside a running copy it forwards nothing.
    for (const Case &c : cases)
        check(c);
    // Minimised at start: a forwarded command would show the window.
    WriteIni("[Main]\r\nMinStart=1\r\n[Servers]\r\nMakerServer=http://127.0.0.1:9\r\n");
    Start(first);
    ASSERT_TRUE(WaitUntilListening());
    EXPECT_FALSE(Send(QStringLiteral("-systray")).windowVisible);
    for (const Case &c : cases)
        check(c);
    EXPECT_FALSE(Send(QStringLiteral("-systray")).windowVisible) << "no command reached it";
}

TEST_F(ProgramTest, WithoutADisplayTheStatusEntriesReachStandardErrorWithTheirPriorities)
{
    WriteIni("[Main]\r\nMinStart=1\r\n[Servers]\r\nMakerServer=http://127.0.0.1:9\r\n");
    environment.insert(QStringLiteral("JOURNAL_STREAM"), QStringLiteral("8:12345"));
    Start(first, {}, QProcess::SeparateChannels);
    ASSERT_TRUE(WaitUntilListening());
    // A later copy with a command brings the (never drawn) window forward as well.
    EXPECT_EQ(RunSecondCopy({QStringLiteral("-systray")}), 0);
    EXPECT_EQ(RunSecondCopy({QStringLiteral("shutdown")}), 0);
    ASSERT_TRUE(Ends(first));

    const QList<QByteArray> lines = first.readAllStandardError().split('\n');
    auto has = [&lines](const char *priority, const char *text) {
        for (const QByteArray &line : lines) {
            if (line.startsWith(priority) && line.endsWith(text))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(has("<6>", " : Tarvio Update Initialized."));
    // The IP-check page at a closed port: the detection fails with errors, or warns that it
    // took the interface's address.
    if (InterfaceHoldsInternetAddress())
        EXPECT_TRUE(has("<4>", " and asking the page again at the next check."));
    else
        EXPECT_TRUE(has("<3>", " : IP detection method could not be determined."));
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        // Qt's offscreen noise is filtered; separators are left out.
        EXPECT_TRUE(line.startsWith("<6>") || line.startsWith("<4>") || line.startsWith("<3>"))
            << line.constData();
        EXPECT_FALSE(line.endsWith("-----")) << line.constData();
    }
}

// Under the journal (its stream on standard error) the lines carry their priority and no
// time of their own, and Qt's notice of a missing runtime folder stays out.
TEST_F(ProgramTest, UnderTheJournalLinesHaveNoTimeOfTheirOwnAndNoQtNoise)
{
    QTemporaryDir user;
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.insert(QStringLiteral("HOME"), user.path());
    environment.insert(QStringLiteral("XDG_STATE_HOME"), user.path());
    instanceFolder = user.filePath(QStringLiteral("tarvio/run"));
    const QString journal = home.filePath(QStringLiteral("journal"));
    {
        QFile file(journal);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(journal).constData(), &info), 0);
    environment.insert(QStringLiteral("JOURNAL_STREAM"),
                       QStringLiteral("%1:%2")
                           .arg(static_cast<qulonglong>(info.st_dev))
                           .arg(static_cast<qulonglong>(info.st_ino)));
    first.setStandardErrorFile(journal, QIODevice::Append);
    Start(first, {}, QProcess::SeparateChannels);
    ASSERT_TRUE(WaitUntilListening());
    EXPECT_EQ(RunSecondCopy({QStringLiteral("shutdown")}), 0);
    ASSERT_TRUE(Ends(first));

    QFile file(journal);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("<6>Tarvio Update Initialized.\n")) << text.toStdString();
    EXPECT_FALSE(text.contains("QStandardPaths")) << text.toStdString();
    for (const QByteArray &line : text.split('\n')) {
        EXPECT_FALSE(line.contains(" : ")) << line.toStdString();
    }
}

} // namespace
