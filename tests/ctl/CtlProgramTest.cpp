// SPDX-License-Identifier: MIT
#include "ControlMessage.h"
#include "DomainList.h"
#include "HostPasswords.h"
#include "MachineAddress.h"
#include "NotifyListener.h"
#include "ServerSettings.h"
#include "Settings.h"
#include "SettingsClaim.h"
#include "SettingsStorage.h"
#include "SingleInstance.h"
#include "StandinServer.h"
#include "StatusLog.h"
#include "UserHostList.h"
#include "clsINI.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <optional>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Runs the built tarvioctl as a child process on a temporary settings folder and checks its exit
// status, both output streams and the tarvio.ini it leaves. A test usually writes the file with
// WriteIni, calls Ctl, which returns a CtlRun, and then looks at ReadIni or LoadStored.
// CtlEngineTest adds a StandinServer for the provider and the maker, and some of its tests also
// start the client with the same environment. Such a client has to be shut down before its saved
// file is read and the folders go away.
struct CtlRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

// A tarvio.ini the window wrote and a user then edited: a comment, a damaged value, a
// key the program does not know, a cipher key of its own.
const QByteArray Fixture = "; written by hand\r\n"
                           "[Main]\r\n"
                           "UserName=old\r\n"
                           "Firewall=maybe\r\n"
                           "UpdateInterval=7\r\n"
                           "[Domains]\r\n"
                           "Count=2\r\n"
                           "1-Domain=Home.example.net\r\n"
                           "1-UpdateURL=http://provider.test/u?h=1\r\n"
                           "1-CurrentIP=203.0.113.7\r\n"
                           "1-Enabled=True\r\n"
                           "2-Domain=nas.example.net\r\n"
                           "2-UpdateURL=http://provider.test/u?h=2\r\n"
                           "2-CurrentIP=\r\n"
                           "2-Enabled=False\r\n"
                           "Note=kept\r\n"
                           "[Servers]\r\n"
                           "CipherKey=another key\r\n";

class CtlProgramTest : public ::testing::Test
{
protected:
    QTemporaryDir home;
    // Kept apart from home, so that what the programs put into their runtime folder does not mix
    // with the settings.
    QTemporaryDir runtime;

    QString iniPath() const { return home.filePath(QStringLiteral("tarvio.ini")); }

    void WriteIni(const QByteArray &text) { WriteIniAt(home.path(), text); }
    static void WriteIniAt(const QString &folder, const QByteArray &text)
    {
        QFile ini(folder + QStringLiteral("/tarvio.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(text);
    }
    QByteArray ReadIni() const { return ReadFileBytes(iniPath()); }
    static QByteArray ReadFileBytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QProcessEnvironment Environment(const QString &tarvioHome) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARVIO_HOME"), tarvioHome);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // No keyring answers: the password is kept in tarvio.ini.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.remove(QStringLiteral("TARVIO_PASSWORD_FILE"));
        env.remove(QStringLiteral("CREDENTIALS_DIRECTORY"));
        return env;
    }

    // Short form for arguments without blanks in them. An empty string gives an empty list and so
    // runs tarvioctl with no command.
    CtlRun Ctl(const QString &arguments, const QByteArray &input = {},
               const QString &tarvioHome = {})
    {
        return Ctl(arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts), input, tarvioHome);
    }
    // The form that does the work. An empty tarvioHome means this test's own folder; another path
    // is for tests of a folder that cannot be used.
    CtlRun Ctl(const QStringList &arguments, const QByteArray &input = {},
               const QString &tarvioHome = {})
    {
        QProcess process;
        process.setProcessEnvironment(Environment(tarvioHome.isEmpty() ? home.path() : tarvioHome));
        process.start(QStringLiteral(TARVIOCTL_PATH), arguments);
        EXPECT_TRUE(process.waitForStarted(5000));
        process.write(input);
        // Closes standard input once the queued bytes are written. A program that reads to the end
        // of its input would otherwise wait until the time limit.
        process.closeWriteChannel();
        // A failed wait is recorded but does not stop the test; the arguments in the message show
        // which call hung.
        EXPECT_TRUE(process.waitForFinished(30000))
            << arguments.join(QLatin1Char(' ')).toStdString();
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    // The stored account as the window would load it.
    void LoadStored(Settings &settings)
    {
        // Reads through the program's own loader, so the test compares the clear password without
        // knowing how the file encodes it.
        clsINI ini;
        OpenSettingsFile(ini, iniPath());
        LoadSettings(ini, settings);
    }
};

// Lines of a file that the other one lacks.
QList<QByteArray> LinesMissingIn(const QByteArray &from, const QByteArray &in)
{
    // Splitting at \n leaves the \r on each line, which is why the expected lists end in "\r". The
    // comparison is by membership: a line that merely moved or was doubled is not reported.
    const QList<QByteArray> target = in.split('\n');
    QList<QByteArray> missing;
    for (const QByteArray &line : from.split('\n')) {
        if (!target.contains(line))
            missing << line;
    }
    return missing;
}

// A login over a password that lives in a keyring no longer there: the new password is
// stored, without reading the one it replaces; status names where it is.
TEST_F(CtlProgramTest, LoginReplacesAKeyringPasswordWhenNoKeyringAnswers)
{
    WriteIni(Fixture);
    {
        clsINI ini;
        OpenSettingsFile(ini, iniPath());
        ASSERT_TRUE(SaveKeyringMarker(ini).isEmpty());
    }
    EXPECT_TRUE(Ctl(QStringLiteral("status"))
                    .out.contains(QStringLiteral("Password:         the desktop keyring\n")));
    const CtlRun run = Ctl(QStringLiteral("login --user alice --password-stdin"), "n3w\n");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    Settings settings;
    LoadStored(settings);
    EXPECT_EQ(settings.password(), QStringLiteral("n3w"));
    EXPECT_TRUE(Ctl(QStringLiteral("status"))
                    .out.contains(QStringLiteral("Password:         tarvio.ini (enciphered)\n")));
}

TEST_F(CtlProgramTest, LoginEnableAndDisableChangeTheirKeysAndLoseNothingElse)
{
    WriteIni(Fixture);
    CtlRun run = Ctl(QStringLiteral("login --user alice --password-stdin"), "pä ss wörd\nnext\n");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.endsWith(
        QStringLiteral(" : The password is kept in tarvio.ini because no keyring answered.\n"
                       "Stored the login of 'alice' (the password: tarvio.ini (enciphered)).\n")))
        << run.out.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();

    // Answered under the names as stored; a name the list lacks changes nothing.
    run = Ctl(QStringLiteral("disable HOME.EXAMPLE.NET NAS.example.net"));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("'Home.example.net' is now disabled.\n"
                                      "'nas.example.net' is already disabled.\n"));
    run = Ctl(QStringLiteral("enable nas.example.net home.example.net typo.example"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, QStringLiteral("tarvioctl: 'typo.example' is not in the host list (see "
                                      "'tarvioctl domains'); nothing was changed\n"));
    run = Ctl(QStringLiteral("enable nas.example.net"));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    run = Ctl(QStringLiteral("enable nas.example.net"));
    EXPECT_EQ(run.out, QStringLiteral("'nas.example.net' is already enabled.\n"));

    const QByteArray after = ReadIni();
    EXPECT_EQ(LinesMissingIn(Fixture, after),
              (QList<QByteArray>{"UserName=old\r", "1-Enabled=True\r", "2-Enabled=False\r"}));
    EXPECT_TRUE(after.contains("UserName=alice\r\n"));
    EXPECT_TRUE(after.contains("1-Enabled=False\r\n"));
    EXPECT_TRUE(after.contains("2-Enabled=True\r\n"));
    EXPECT_FALSE(after.contains("ss w")) << "the password is never stored in clear";

    // The window reads the account back under the file's own cipher key.
    Settings settings;
    LoadStored(settings);
    EXPECT_EQ(settings.userName(), QStringLiteral("alice"));
    EXPECT_EQ(settings.password(), QStringLiteral("pä ss wörd"));
}

TEST_F(CtlProgramTest, StatusAndDomainsShowTheStoredStateWithoutThePassword)
{
    WriteIni(Fixture);
    ASSERT_EQ(Ctl(QStringLiteral("login --user alice --password-stdin"), "hunter2\n").exitCode, 0);

    CtlRun run = Ctl(QStringLiteral("status --json"));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.out.contains(QStringLiteral("hunter2")));
    // The damaged Firewall value is a warning; the answer still stands.
    EXPECT_TRUE(run.err.contains(QStringLiteral("warning: ")));
    EXPECT_TRUE(run.err.contains(QStringLiteral("'maybe' of Firewall")));
    const QJsonObject status = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_EQ(status.value(QStringLiteral("client_running")), QJsonValue(false));
    EXPECT_EQ(status.value(QStringLiteral("user_name")).toString(), QStringLiteral("alice"));
    EXPECT_EQ(status.value(QStringLiteral("password_stored")), QJsonValue(true));
    // Numbers are numbers; what is not known is null.
    EXPECT_EQ(status.value(QStringLiteral("update_interval")), QJsonValue(7));
    EXPECT_EQ(status.value(QStringLiteral("firewall")), QJsonValue(false));
    EXPECT_EQ(status.value(QStringLiteral("settings_file")).toString(), iniPath());
    const QJsonArray domains = status.value(QStringLiteral("domains")).toArray();
    ASSERT_EQ(domains.size(), 2);
    EXPECT_EQ(domains.at(0).toObject().value(QStringLiteral("domain")).toString(),
              QStringLiteral("Home.example.net"));
    EXPECT_EQ(domains.at(0).toObject().value(QStringLiteral("address")).toString(),
              QStringLiteral("203.0.113.7"));
    EXPECT_EQ(domains.at(1).toObject().value(QStringLiteral("enabled")), QJsonValue(false));
    EXPECT_EQ(domains.at(1).toObject().value(QStringLiteral("address")),
              QJsonValue(QJsonValue::Null));
    EXPECT_EQ(status.value(QStringLiteral("maker_server")).toString(),
              QStringLiteral("http://www.maker.example"));

    // Only a running client knows the address; tarvio.ini keeps no check.
    EXPECT_EQ(status.value(QStringLiteral("current_ip")), QJsonValue(QJsonValue::Null));
    EXPECT_EQ(status.value(QStringLiteral("last_checked")), QJsonValue(QJsonValue::Null));

    run = Ctl(QStringLiteral("status"));
    EXPECT_TRUE(run.out.contains(QStringLiteral("Client:           not running\n")));
    EXPECT_TRUE(run.out.contains(QStringLiteral("Current IP:       unknown: no check has been "
                                                "recorded")));
    EXPECT_TRUE(run.out.contains(QStringLiteral("Last check:       none recorded\n")));
    EXPECT_TRUE(run.out.contains(QStringLiteral("Password:         tarvio.ini (enciphered)\n")));
    EXPECT_TRUE(run.out.contains(QStringLiteral("  [x] Home.example.net  203.0.113.7\n")));
    EXPECT_TRUE(run.out.contains(QStringLiteral("  [ ] nas.example.net\n")));
    // Without a command tarvioctl shows the same.
    const CtlRun bare = Ctl(QString());
    EXPECT_EQ(bare.exitCode, 0);
    EXPECT_EQ(bare.out, run.out);

    EXPECT_EQ(Ctl(QStringLiteral("domains --quiet")).out,
              QStringLiteral("Home.example.net\nnas.example.net\n"));
    EXPECT_EQ(
        QJsonDocument::fromJson(Ctl(QStringLiteral("domains --json")).out.toUtf8()).array().size(),
        2);
}

TEST_F(CtlProgramTest, ReadingCommandsLeaveAMissingFileMissing)
{
    for (const char *command :
         {"status", "status --json", "domains", "domains -q", "hosts list", "hosts list --json"}) {
        const CtlRun run = Ctl(QLatin1String(command));
        EXPECT_EQ(run.exitCode, 0) << command;
        EXPECT_TRUE(run.err.isEmpty()) << command << run.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(iniPath()));
    EXPECT_EQ(Ctl(QStringLiteral("domains")).out, QStringLiteral("The host list is empty.\n"));
}

TEST_F(CtlProgramTest, FailuresGiveOneClearLineAnExitStatusAndLeaveTheFileAlone)
{
    WriteIni(Fixture);
    struct Case
    {
        const char *arguments;
        QByteArray input;
        int exitCode;
        const char *message;
    };
    // The statuses differ by cause: a host that is not in the list gives 1, while a wrong command
    // line or an unusable password gives 2. An empty input means standard input ends at once. The
    // last literal is split because "\xffb" would be read as one hexadecimal escape.
    const Case cases[] = {
        {"frobnicate", {}, 2, "tarvioctl: unknown command 'frobnicate'"},
        {"enable www.example.org", {}, 1, "tarvioctl: 'www.example.org' is not in the host list"},
        {"login --user bob --password-stdin",
         {},
         2,
         "tarvioctl: no password on the first line of standard input"},
        {"login --user bob --password-stdin", QByteArray(2000, 'x') + '\n', 2,
         "tarvioctl: the password is longer than 1024 bytes"},
        // The test's standard input is a pipe, not a terminal.
        {"login --user bob", "secret\n", 2,
         "tarvioctl: standard input is no terminal to ask for the password on"},
        // Latin-1 text, and a byte that starts no UTF-8 sequence.
        {"login --user bob --password-stdin", "caf\xe9\n", 2,
         "tarvioctl: the password is not valid UTF-8 text"},
        {"login --user bob --password-stdin",
         "a\xff"
         "b\n",
         2, "tarvioctl: the password is not valid UTF-8 text"},
    };
    for (const Case &c : cases) {
        const CtlRun run = Ctl(QLatin1String(c.arguments), c.input);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments;
        // Compares the beginning alone, since a hint may follow; the count below still holds the
        // message to one line.
        EXPECT_TRUE(run.err.startsWith(QLatin1String(c.message))) << run.err.toStdString();
        EXPECT_EQ(run.err.count(QLatin1Char('\n')), 1) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << c.arguments;
    }
    // One comparison after all the cases: had any of them touched the file, it would show here.
    EXPECT_EQ(ReadIni(), Fixture);
}

TEST_F(CtlProgramTest, AFolderThatCannotHoldTarvioIniIsASettingsError)
{
    // A file where the folder should be: refused whoever runs the test, root included.
    QFile blocker(home.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A path below a plain file can be neither opened nor created as a folder.
    const QString folder = home.filePath(QStringLiteral("blocker/tarvio"));
    // Both writing commands and runs are tried, and the exit status is left open here beyond being
    // non-zero; the login after the loop pins its status to 2.
    for (const char *command :
         {"login --user bob --password-stdin", "enable a.example.net", "update", "check"}) {
        const CtlRun run = Ctl(QLatin1String(command), "secret\n", folder);
        EXPECT_NE(run.exitCode, 0) << command;
        EXPECT_EQ(run.err.count(QLatin1Char('\n')), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("tarvioctl: "))) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << command;
    }
    const CtlRun run = Ctl(QStringLiteral("login --user bob --password-stdin"), "secret\n", folder);
    EXPECT_EQ(run.exitCode, 2);
    // The message has to say that nothing was changed and give the full path of the file, so the
    // user can see which folder is meant.
    EXPECT_TRUE(run.err.contains(QStringLiteral("was not changed")) &&
                run.err.contains(folder + QStringLiteral("/tarvio.ini")))
        << run.err.toStdString();
}

// get and set: each change writes its own key alone, within its bounds; the firewall
// raises a short interval, as the window's box does.
TEST_F(CtlProgramTest, SetChangesOneKeyWithinItsBoundsAndGetShowsThem)
{
    WriteIni(Fixture);
    CtlRun run = Ctl(QStringLiteral("set updateinterval 10"));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("UpdateInterval is now 10.\n"));
    EXPECT_EQ(LinesMissingIn(Fixture, ReadIni()), QList<QByteArray>{"UpdateInterval=7\r"});
    EXPECT_EQ(LinesMissingIn(ReadIni(), Fixture), QList<QByteArray>{"UpdateInterval=10\r"});

    run = Ctl(QStringLiteral("set MakerServer http://127.0.0.1:8080/"));
    EXPECT_EQ(run.out, QStringLiteral("MakerServer is now http://127.0.0.1:8080.\n"));
    EXPECT_EQ(Ctl(QStringLiteral("set MakerServer http://127.0.0.1:8080")).out,
              QStringLiteral("MakerServer is already http://127.0.0.1:8080.\n"));
    EXPECT_EQ(Ctl(QStringLiteral("set UpdateInterval 3")).exitCode, 0);
    run = Ctl(QStringLiteral("set Firewall on"));
    EXPECT_EQ(run.out, QStringLiteral("Firewall is now on.\nUpdateInterval is now 5 (its least "
                                      "while Firewall is on).\n"));
    run = Ctl(QStringLiteral("set UpdateInterval 4"));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, QStringLiteral("tarvioctl: UpdateInterval is at least 5 while Firewall is "
                                      "on\n"));

    EXPECT_EQ(Ctl(QStringLiteral("get PasswordStore")).out, QStringLiteral("keyring\n"));
    EXPECT_EQ(Ctl(QStringLiteral("set PasswordStore File")).out,
              QStringLiteral("PasswordStore is now file.\n"));
    run = Ctl(QStringLiteral("set PasswordStore wallet"));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains(QStringLiteral("is keyring or file"))) << run.err.toStdString();

    EXPECT_EQ(Ctl(QStringLiteral("get UpdateInterval")).out, QStringLiteral("5\n"));
    EXPECT_EQ(Ctl(QStringLiteral("get")).out,
              QStringLiteral("UpdateInterval=5\nFirewall=1\nLogStatus=0\nMinStart=0\nAskRouter=1\n"
                             "PasswordStore=file\n"
                             "MakerServer=http://127.0.0.1:8080\n"
                             "ProviderAPI=http://api.provider.example\n"));
    const CtlRun status = Ctl(QStringLiteral("status"));
    EXPECT_TRUE(status.out.contains(QStringLiteral("Update interval:  5 minutes\n")));
    EXPECT_TRUE(status.out.contains(QStringLiteral("Maker server:     http://127.0.0.1:8080\n")));
    EXPECT_TRUE(status.out.contains(QStringLiteral("Provider API:     "
                                                   "http://api.provider.example\n")));

    // Of all the fixture only the changed keys differ; nothing else was written.
    const QByteArray after = ReadIni();
    EXPECT_EQ(LinesMissingIn(Fixture, after),
              (QList<QByteArray>{"Firewall=maybe\r", "UpdateInterval=7\r"}));
    EXPECT_EQ(LinesMissingIn(after, Fixture),
              (QList<QByteArray>{"Firewall=1\r", "UpdateInterval=5\r", "PasswordStore=file\r",
                                 "MakerServer=http://127.0.0.1:8080\r"}));
}

// The outside servers on 127.0.0.1: the account "alice" with two hosts that resolve on
// this machine to something other than the address the IP check answers.
class CtlEngineTest : public CtlProgramTest
{
protected:
    StandinServer server;
    const QString remoteIp = QStringLiteral("203.0.113.7");

    // A failed assertion here makes the framework skip the test body, so no test runs without its
    // server.
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        server.setIpAnswer(remoteIp);
        server.setAccount(QStringLiteral("alice"), QStringLiteral("s3cret"));
        server.addHost(QStringLiteral("localhost"), QStringLiteral("192.0.2.10"));
        server.addHost(QStringLiteral("127.0.0.2"), QStringLiteral("192.0.2.10"));
    }

    // The client in this test's folder, the window's or tarvioctl run; the window's
    // output passed through to the test's, tarvioctl run's standard error kept.
    enum class Kind
    {
        Window,
        Headless
    };
    void StartClient(QProcess &client, Kind kind = Kind::Window)
    {
        client.setProcessEnvironment(Environment(home.path()));
        if (kind == Kind::Window) {
            client.setProcessChannelMode(QProcess::ForwardedOutputChannel);
            client.start(QStringLiteral(TARVIOUPDATE_PATH), QStringList());
        } else {
            client.start(QStringLiteral(TARVIOCTL_PATH), {QStringLiteral("run")});
        }
    }
    // A later copy of the window with its command line; its exit status and its
    // standard error.
    CtlRun Window(const QStringList &arguments)
    {
        QProcess copy;
        copy.setProcessEnvironment(Environment(home.path()));
        copy.start(QStringLiteral(TARVIOUPDATE_PATH), arguments);
        EXPECT_TRUE(copy.waitForFinished(15000));
        return {copy.exitCode(), QString::fromUtf8(copy.readAllStandardOutput()),
                QString::fromUtf8(copy.readAllStandardError())};
    }
    bool ClientRunning()
    {
        return Ctl(QStringLiteral("status --json"))
            .out.contains(QStringLiteral("\"client_running\": true"));
    }
    void WaitUntil(const std::function<bool()> &done, int ms)
    {
        const QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired())
            QThread::msleep(50);
    }

    // tarvio.ini as the window leaves it after a download, with a line and a key of the
    // user's own; with the account when login is set. By default the maker's server was
    // asked for a version just now, so that runs do not ask.
    void WriteStandinIni(bool login = true,
                         const QDateTime &lastVersionCheck = QDateTime::currentDateTimeUtc())
    {
        WriteIni(StandinIniText(lastVersionCheck));
        if (login) {
            ASSERT_EQ(
                Ctl(QStringLiteral("login --user alice --password-stdin"), "s3cret\n").exitCode, 0);
        }
    }
    QByteArray StandinIniText(const QDateTime &lastVersionCheck = QDateTime::currentDateTimeUtc())
    {
        const QByteArray base = server.baseUrl().toUtf8();
        QByteArray text = "; kept by hand\r\n";
        if (lastVersionCheck.isValid()) {
            text +=
                "[State]\r\nLastVersionCheck=" + lastVersionCheck.toString(Qt::ISODate).toUtf8() +
                "\r\n";
        }
        text += "[Servers]\r\nMakerServer=" + base + "\r\nProviderAPI=" + base +
                "\r\n[Domains]\r\nCount=2\r\n";
        int n = 0;
        for (const char *host : {"localhost", "127.0.0.2"}) {
            const QByteArray key = QByteArray::number(++n) + '-';
            text += key + "Domain=" + host + "\r\n" + key + "UpdateURL=" + base +
                    "/nic/update?host=" + host + "\r\n" + key + "CurrentIP=192.0.2.10\r\n" + key +
                    "Enabled=True\r\n";
        }
        return text + "Note=kept\r\n";
    }

    // Asks for the status (of the running client, once it answers) until done() holds
    // for it or the time is up; the last answer.
    CtlRun PollStatus(const std::function<bool(const QJsonObject &status)> &done, int ms)
    {
        CtlRun run;
        const QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            run = Ctl(QStringLiteral("status --json"));
            if (done(QJsonDocument::fromJson(run.out.toUtf8()).object()))
                break;
            QThread::msleep(100);
        }
        return run;
    }

    // Counts requests whose path is exactly the given one, since the server started or was last
    // cleared.
    int requestsTo(const QString &path) const
    {
        int count = 0;
        for (const StandinRequest &request : server.requests())
            count += request.path == path ? 1 : 0;
        return count;
    }
};

namespace {

// tarvio.ini without the keys that keep the hosts' last attempts.
QByteArray WithoutHostStates(const QByteArray &ini)
{
    static const QRegularExpression keys(
        QStringLiteral("^\\d+-(State|LastAttempt|NextAttempt|RetryMinutes|Answer)=.*\r\n"),
        QRegularExpression::MultilineOption);
    return QString::fromUtf8(ini).remove(keys).toUtf8();
}

} // namespace

// A broken provider, a missing account or no tarvio.ini at all: one line on standard
// error that says what failed, the exit status, and tarvio.ini as it was.
TEST_F(CtlEngineTest, FailedRunsSayWhyInOneLineAndLoseNothing)
{
    struct Case
    {
        const char *arguments;
        const char *path; // the path that answers garbage, or nullptr
        bool login;
        int exitCode;
        const char *message;
    };
    const Case cases[] = {
        {"update", "/nic/update", true, 1, "tarvioctl: not updated: 'localhost' '127.0.0.2'\n"},
        {"check", "/tarvio/ipcheck.asp", true, 1,
         "tarvioctl: this machine's Internet address could not be detected; no host was "
         "updated\n"},
        {"domains --fetch", "/api/", true, 1,
         "tarvioctl: the host list was not downloaded; the previous list is kept\n"},
        {"domains --fetch", nullptr, false, 2,
         "tarvioctl: no account is stored; run 'tarvioctl login' first\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments);
        // Without the page the machine's own Internet address serves (the engine's tests
        // show it with addresses of their own).
        if (c.path && QLatin1String(c.path) == QLatin1String("/tarvio/ipcheck.asp") &&
            InterfaceHoldsInternetAddress())
            continue;
        WriteStandinIni(c.login);
        const QByteArray before = ReadIni();
        server.setMode(QStringLiteral("/nic/update"), StandinMode::Normal);
        server.setMode(QStringLiteral("/tarvio/ipcheck.asp"), StandinMode::Normal);
        server.setMode(QStringLiteral("/api/"), StandinMode::Normal);
        if (c.path)
            server.setMode(QLatin1String(c.path), StandinMode::Garbage);

        const CtlRun run = Ctl(QLatin1String(c.arguments));
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.err.toStdString(), c.message);
        // A failed run writes nothing but the hosts' attempts. The download stores the
        // settings first, as the window's button does, but tarvioctl writes only what
        // changed: nothing.
        const QByteArray after = ReadIni();
        EXPECT_EQ(WithoutHostStates(after), before);
        EXPECT_EQ(after.contains("-State=not_reached"), QByteArray(c.arguments) == "update");
    }

    // Nothing to run on: no file is made, and no request goes out.
    QFile::remove(iniPath());
    server.clearRequests();
    const CtlRun run = Ctl(QStringLiteral("update"));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("tarvioctl: there is no ") + iniPath()))
        << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(iniPath()));
    EXPECT_TRUE(server.requests().isEmpty());
}

// A wrong password: the provider's error answer neither replaces the stored hosts nor
// keeps them from the next run. A host the provider refuses fails the run, with the
// provider's answer.
TEST_F(CtlEngineTest, ProviderRefusalsKeepTheHostsAndFailTheRun)
{
    // The account is left out here so that the next line can store a password the provider does
    // not accept.
    WriteStandinIni(false);
    ASSERT_EQ(Ctl(QStringLiteral("login --user alice --password-stdin"), "wrong\n").exitCode, 0);
    const QByteArray before = ReadIni();
    CtlRun run = Ctl(QStringLiteral("domains --fetch"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, QStringLiteral("tarvioctl: the provider refused the host list (ERROR: "
                                      "Invalid login); the previous list is kept\n"));
    // Although the run fails, standard output still shows the list that was kept.
    EXPECT_TRUE(run.out.contains(QStringLiteral("[x] 127.0.0.2"))) << run.out.toStdString();
    // Checks one direction only: no earlier line may be lost, while added lines are allowed.
    EXPECT_TRUE(LinesMissingIn(before, ReadIni()).isEmpty()) << ReadIni().constData();

    // The answer has two lines. Messages quote the first, which keeps the error to one line.
    server.setHostAnswer(QStringLiteral("localhost"),
                         QStringLiteral("ERROR: host is locked\r\nsince yesterday"));
    for (const char *command : {"update", "check"}) {
        SCOPED_TRACE(command);
        // Restores the file for each command. No account is needed: update and check work from the
        // stored update addresses.
        WriteStandinIni(false);
        run = Ctl(QLatin1String(command));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, QStringLiteral("tarvioctl: the provider did not update 'localhost': "
                                          "ERROR: host is locked\n"));
        EXPECT_TRUE(run.out.contains(QStringLiteral(" : Not updated; the provider answered: "
                                                    "ERROR: host is locked\n")))
            << run.out.toStdString();
        // The other host is still updated, so one refusal does not end the run.
        EXPECT_EQ(run.out.count(QStringLiteral("Update successful.")), 1) << run.out.toStdString();
    }
}

// A refused host stays refused between runs: every check fails with the provider's answer
// until the host is confirmed, the stored address stays the confirmed one, and the host is
// sent again only when its wait is over (the test moves the stored time of the next try).
TEST_F(CtlEngineTest, ARefusedHostFailsEveryRunUntilConfirmed)
{
    WriteStandinIni();
    server.setHostAnswer(QStringLiteral("localhost"),
                         QStringLiteral("911 server busy, try again later"));
    const QString refusal = QStringLiteral("tarvioctl: the provider did not update 'localhost': "
                                           "911 server busy, try again later\n");
    auto hostJson = [this](const QString &name) {
        const QJsonArray hosts =
            QJsonDocument::fromJson(Ctl(QStringLiteral("status --json")).out.toUtf8())
                .object()
                .value(QStringLiteral("domains"))
                .toArray();
        for (const QJsonValue &host : hosts) {
            if (host.toObject().value(QStringLiteral("domain")).toString() == name)
                return host.toObject();
        }
        return QJsonObject();
    };
    // The back-off the host was given: seconds from its last attempt to its next one.
    const auto retryWait = [](const QJsonObject &host) {
        const auto time = [&host](const char *key) {
            return QDateTime::fromString(host.value(QLatin1String(key)).toString(), Qt::ISODate);
        };
        return time("last_attempt").secsTo(time("next_attempt"));
    };

    CtlRun run = Ctl(QStringLiteral("check"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, refusal);
    QJsonObject host = hostJson(QStringLiteral("localhost"));
    EXPECT_EQ(host.value(QStringLiteral("state")).toString(), QStringLiteral("refused"));
    EXPECT_EQ(host.value(QStringLiteral("status")).toString(), QStringLiteral("Refused"));
    EXPECT_EQ(host.value(QStringLiteral("confirmed_address")).toString(),
              QStringLiteral("192.0.2.10"));
    EXPECT_EQ(host.value(QStringLiteral("answer")).toString(),
              QStringLiteral("911 server busy, try again later"));
    const QDateTime last =
        QDateTime::fromString(host.value(QStringLiteral("last_attempt")).toString(), Qt::ISODate);
    const QDateTime next =
        QDateTime::fromString(host.value(QStringLiteral("next_attempt")).toString(), Qt::ISODate);
    EXPECT_LT(std::abs(last.secsTo(QDateTime::currentDateTimeUtc())), 60);
    EXPECT_EQ(last.secsTo(next), 30 * 60);
    const QJsonObject other = hostJson(QStringLiteral("127.0.0.2"));
    EXPECT_EQ(other.value(QStringLiteral("state")).toString(), QStringLiteral("updated"));
    EXPECT_EQ(other.value(QStringLiteral("next_attempt")), QJsonValue(QJsonValue::Null));
    const CtlRun status = Ctl(QStringLiteral("status"));
    EXPECT_TRUE(
        status.out.contains(QStringLiteral("Hosts:            2, 2 checked, 1 not updated\n")))
        << status.out.toStdString();
    EXPECT_TRUE(
        status.out.contains(QStringLiteral(", refused; next try ") +
                            next.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) +
                            QStringLiteral(": 911 server busy, try again later\n")))
        << status.out.toStdString();

    // The next check within the wait sends nothing and fails all the same.
    server.clearRequests();
    run = Ctl(QStringLiteral("check"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, refusal);
    EXPECT_EQ(requestsTo(QStringLiteral("/nic/update")), 0);

    // Its wait over, the host is sent; refused again, it waits twice as long.
    QByteArray ini = ReadIni();
    ini.replace(host.value(QStringLiteral("next_attempt")).toString().toUtf8(),
                "2020-01-01T00:00:00Z");
    WriteIni(ini);
    run = Ctl(QStringLiteral("check"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(requestsTo(QStringLiteral("/nic/update")), 1);
    host = hostJson(QStringLiteral("localhost"));
    EXPECT_EQ(retryWait(host), 60 * 60);

    // Unchecked and checked again, it is sent at the next check, and waits 30 minutes.
    EXPECT_EQ(Ctl(QStringLiteral("disable localhost")).exitCode, 0);
    EXPECT_EQ(Ctl(QStringLiteral("enable localhost")).exitCode, 0);
    run = Ctl(QStringLiteral("check"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(requestsTo(QStringLiteral("/nic/update")), 2);
    host = hostJson(QStringLiteral("localhost"));
    EXPECT_EQ(retryWait(host), 30 * 60);

    // "update" sends at once; confirmed, the runs succeed again.
    server.setHostAnswer(QStringLiteral("localhost"), QStringLiteral("Updated localhost"));
    run = Ctl(QStringLiteral("update"));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(Ctl(QStringLiteral("check")).exitCode, 0);
    host = hostJson(QStringLiteral("localhost"));
    EXPECT_EQ(host.value(QStringLiteral("state")).toString(), QStringLiteral("updated"));
    EXPECT_EQ(host.value(QStringLiteral("confirmed_address")).toString(), remoteIp);
    EXPECT_EQ(host.value(QStringLiteral("answer")), QJsonValue(QJsonValue::Null));
}

// Hosts the user added, written into tarvio.ini by hand: a dyndns2 host without a login
// that the provider refuses, and a custom URL whose answer says no. check and update fail
// with each one's reason; a stopped host is not sent again, one that waits neither.
TEST_F(CtlEngineTest, RefusedUserHostsFailCheckAndUpdate)
{
    server.setDyndnsAccount(QStringLiteral("acct"), QStringLiteral("pw"));
    server.addDyndnsHost(QStringLiteral("mine.example"));
    server.setCustomAnswer(QStringLiteral("KO"));
    WriteStandinIni();
    const QByteArray base = server.baseUrl().toUtf8();
    WriteIni(ReadIni() + "[Host mine.example]\r\nProtocol=dyndns2\r\nServer=" + base +
             "\r\nFamily=ipv4\r\nEnabled=True\r\n[Host url.example]\r\nProtocol=url\r\nURL=" +
             base + "/custom/update?ip={address}\r\nFamily=ipv4\r\n");
    const QString refusals = QStringLiteral(
        "tarvioctl: 'mine.example' was not updated: the provider refused the user name or "
        "password (badauth)\n"
        "tarvioctl: 'url.example' was not updated: the provider's answer \"KO\" does not say "
        "success (HTTP 200)\n");

    CtlRun run = Ctl(QStringLiteral("check"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, refusals);
    EXPECT_EQ(requestsTo(QStringLiteral("/custom/update")), 1);
    const QByteArray ini = ReadIni();
    EXPECT_TRUE(
        ini.contains(QByteArray("[Host mine.example]\r\nProtocol=dyndns2\r\nServer=" + base +
                                "\r\nFamily=ipv4\r\nEnabled=True\r\nState=stopped\r\n")))
        << ini.constData();
    EXPECT_TRUE(ini.contains("State=refused")) << ini.constData();

    server.clearRequests();
    run = Ctl(QStringLiteral("check"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, refusals);
    EXPECT_EQ(requestsTo(QStringLiteral("/nic/update")), 0);
    EXPECT_EQ(requestsTo(QStringLiteral("/custom/update")), 0);

    // "update" sends both again; confirmed, the runs succeed.
    server.setCustomAnswer(QStringLiteral("OK"));
    run = Ctl(QStringLiteral("update"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, refusals.section(QLatin1Char('\n'), 0, 0) + QLatin1Char('\n'));
    EXPECT_EQ(requestsTo(QStringLiteral("/custom/update")), 1);
    EXPECT_TRUE(ReadIni().contains(QByteArray("Confirmed4=" + remoteIp.toUtf8())));
}

// A list that earlier versions stored in place of the hosts after a refused download: the
// runs say that it is unusable, and its row cannot be switched on.
TEST_F(CtlEngineTest, AStoredErrorAnswerIsNoHostList)
{
    const QByteArray base = server.baseUrl().toUtf8();
    const QByteArray text = "[Servers]\r\nMakerServer=" + base + "\r\nProviderAPI=" + base +
                            "\r\n[Domains]\r\nCount=1\r\n1-Domain=ERROR: Invalid login\r\n"
                            "1-UpdateURL=error\r\n1-CurrentIP=\r\n1-Enabled=False\r\n";
    WriteIni(text);
    for (const char *command : {"update", "check"}) {
        // Two commands, one text: the list is judged before any host is asked for.
        const CtlRun run = Ctl(QLatin1String(command));
        EXPECT_EQ(run.exitCode, 1) << command;
        EXPECT_EQ(run.err,
                  QStringLiteral("tarvioctl: the host list holds the provider's error answer "
                                 "'ERROR: Invalid login' in place of the account's hosts; store "
                                 "the right login ('tarvioctl login') and download the list again "
                                 "('tarvioctl domains --fetch')\n"))
            << command;
    }
    // Passed as a list because the name contains blanks. It is typed in small letters, so the
    // stored row is matched without regard to case.
    const CtlRun enable =
        Ctl(QStringList{QStringLiteral("enable"), QStringLiteral("error: invalid login")});
    EXPECT_EQ(enable.exitCode, 1);
    EXPECT_TRUE(enable.err.startsWith(QStringLiteral("tarvioctl: 'error: invalid login' is the "
                                                     "provider's error answer to an earlier "
                                                     "download, not a host;")))
        << enable.err.toStdString();
    // The list stays as it was; only the day's version check may have been recorded.
    EXPECT_TRUE(ReadIni().startsWith(text)) << ReadIni().toStdString();
    // The address 'error' in the stored row must never be used for an update.
    EXPECT_TRUE(requestsTo(QStringLiteral("/nic/update")) == 0);
}

// The window's client and tarvioctl run alike.
class RunningClientTest : public CtlEngineTest, public ::testing::WithParamInterface<bool>
{
protected:
    Kind kind() const { return GetParam() ? Kind::Headless : Kind::Window; }
};

// While a client runs, tarvioctl's commands go to it: status shows what it knows, and a
// change survives its own save at the end rather than being written over.
TEST_P(RunningClientTest, ARunningClientAnswersAndKeepsTheChangesThroughItsShutdownSave)
{
    WriteStandinIni();
    QProcess client;
    StartClient(client, kind());
    ASSERT_TRUE(client.waitForStarted(5000));

    // The client answers once it listens, and knows the address once it has checked.
    const CtlRun checked = PollStatus(
        [](const QJsonObject &s) { return s.value(QStringLiteral("current_ip")).isString(); },
        20000);
    const QJsonObject status = QJsonDocument::fromJson(checked.out.toUtf8()).object();
    EXPECT_EQ(status.value(QStringLiteral("client_running")), QJsonValue(true));
    EXPECT_EQ(status.value(QStringLiteral("current_ip")), QJsonValue(remoteIp));
    EXPECT_TRUE(
        QDateTime::fromString(status.value(QStringLiteral("last_checked")).toString(), Qt::ISODate)
            .isValid());
    EXPECT_TRUE(
        Ctl(QStringLiteral("status"))
            .out.contains(QStringLiteral("Current IP:       ") + remoteIp + QLatin1Char('\n')));

    // A download in the client sets every host's check mark anew: a change meanwhile is
    // refused rather than acknowledged and then undone.
    server.setLatencyMs(1000);
    QProcess fetch;
    fetch.setProcessEnvironment(Environment(home.path()));
    fetch.start(QStringLiteral(TARVIOCTL_PATH),
                {QStringLiteral("domains"), QStringLiteral("--fetch")});
    const QDeadlineTimer asked(10000);
    while (requestsTo(QStringLiteral("/api/")) == 0 && !asked.hasExpired())
        QThread::msleep(20);
    const CtlRun during = Ctl(QStringLiteral("disable localhost"));
    EXPECT_EQ(during.exitCode, 1);
    EXPECT_EQ(during.err, QStringLiteral("tarvioctl: the client is downloading the host list, "
                                         "which sets every host's check mark; try again when it "
                                         "has ended\n"));
    ASSERT_TRUE(fetch.waitForFinished(20000));
    EXPECT_EQ(fetch.exitCode(), 0) << fetch.readAllStandardError().constData();

    // A tarvioctl that goes away while its run is under way costs the client nothing: the
    // run ends, its answer goes nowhere, and the next run is answered.
    QProcess gone;
    gone.setProcessEnvironment(Environment(home.path()));
    const int updates = requestsTo(QStringLiteral("/nic/update"));
    gone.start(QStringLiteral(TARVIOCTL_PATH), {QStringLiteral("update")});
    const QDeadlineTimer sent(10000);
    while (requestsTo(QStringLiteral("/nic/update")) == updates && !sent.hasExpired())
        QThread::msleep(20);
    gone.kill();
    gone.waitForFinished();
    CtlRun next;
    const QDeadlineTimer ended(20000);
    do {
        next = Ctl(QStringLiteral("update"));
    } while (next.err.contains(QStringLiteral("in the middle of")) && !ended.hasExpired());
    EXPECT_EQ(next.exitCode, 0) << next.err.toStdString();
    server.setLatencyMs(0);

    // A request in a format the client does not read gets an answer that says so.
    QString problem;
    SingleInstance copy(runtime.filePath(QStringLiteral("tarvio")));
    ASSERT_EQ(copy.Claim(), SingleInstance::Role::Second);
    const std::optional<QByteArray> foreign =
        copy.Send(ControlMessageKind,
                  QByteArrayLiteral("\0tarvioctl\0"
                                    "1{\"arguments\":[\"status\"]}"),
                  MaxControlAnswerBytes, 10000);
    ASSERT_TRUE(foreign);
    const std::optional<CtlResult> refusal = DecodeControlAnswer(*foreign, &problem);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->exitCode, 2);
    EXPECT_EQ(refusal->err.toStdString(),
              "tarvioctl: the running client could not read the request: it comes from a "
              "tarvioctl of another version (format 1, where this one reads format 3); use the "
              "tarvioctl that came with the running client\n");

    const CtlRun login = Ctl(QStringLiteral("login --user bob --password-stdin"), "n3w pass\n");
    EXPECT_EQ(login.exitCode, 0) << login.err.toStdString();
    const CtlRun disable = Ctl(QStringLiteral("disable LOCALHOST"));
    EXPECT_EQ(disable.exitCode, 0) << disable.err.toStdString();
    EXPECT_EQ(disable.out, QStringLiteral("'localhost' is now disabled.\n"));
    const CtlRun interval = Ctl(QStringLiteral("set UpdateInterval 9"));
    EXPECT_EQ(interval.exitCode, 0) << interval.err.toStdString();
    EXPECT_EQ(Ctl(QStringLiteral("get UpdateInterval")).out, QStringLiteral("9\n"));
    const CtlRun unknown = Ctl(QStringLiteral("enable nowhere.example"));
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(unknown.err, QStringLiteral("tarvioctl: 'nowhere.example' is not in the host list "
                                          "(see 'tarvioctl domains'); nothing was changed\n"));
    const CtlRun wrong = Ctl(QStringLiteral("frobnicate"));
    EXPECT_EQ(wrong.exitCode, 2);

    QProcess shutdown;
    shutdown.setProcessEnvironment(Environment(home.path()));
    shutdown.start(QStringLiteral(TARVIOUPDATE_PATH), {QStringLiteral("shutdown")});
    ASSERT_TRUE(shutdown.waitForFinished(10000));
    ASSERT_TRUE(client.state() == QProcess::NotRunning || client.waitForFinished(10000));

    Settings settings;
    LoadStored(settings);
    EXPECT_EQ(settings.userName(), QStringLiteral("bob"));
    EXPECT_EQ(settings.password(), QStringLiteral("n3w pass"));
    const QByteArray ini = ReadIni();
    EXPECT_TRUE(ini.contains("1-Enabled=False")) << ini.constData();
    EXPECT_TRUE(ini.contains("2-Enabled=True")) << ini.constData();
    EXPECT_TRUE(ini.contains("UpdateInterval=9")) << ini.constData();
    EXPECT_FALSE(ini.contains("n3w pass"));
}

INSTANTIATE_TEST_SUITE_P(WindowAndHeadless, RunningClientTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &param) {
                             return param.param ? "Headless" : "Window";
                         });

// tarvioctl run on a server: the start-up's update run, its entries on standard error
// with their priorities, and on SIGTERM the save of what the run found, then exit 0.
TEST_F(CtlEngineTest, TheClientWithoutAWindowRunsItsStartUpAndSavesOnSigterm)
{
    WriteStandinIni();
    QProcess client;
    StartClient(client, Kind::Headless);
    ASSERT_TRUE(client.waitForStarted(5000));
    // Both hosts resolve to this machine, not to the address the IP check answers.
    WaitUntil([this] { return requestsTo(QStringLiteral("/nic/update")) == 2; }, 20000);
    EXPECT_EQ(requestsTo(QStringLiteral("/nic/update")), 2);
    WaitUntil([this] { return ClientRunning(); }, 10000);
    // The run's addresses are saved at the stop, as the window saves them at its close.
    EXPECT_EQ(ReadIni().count(QByteArray("CurrentIP=192.0.2.10\r\n")), 2);

    client.terminate();
    ASSERT_TRUE(client.waitForFinished(10000));
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.exitCode(), 0);
    const QByteArray ini = ReadIni();
    EXPECT_EQ(ini.count(QByteArray("CurrentIP=" + remoteIp.toUtf8() + "\r\n")), 2)
        << ini.constData();
    const QByteArray err = client.readAllStandardError();
    EXPECT_TRUE(err.contains(" : Tarvio Update Initialized.\n")) << err.constData();
    EXPECT_TRUE(err.contains("<6>")) << err.constData();
    EXPECT_FALSE(err.contains("s3cret")) << err.constData();
}

// Under systemd, tarvioctl run says that it is up before its start-up's requests are
// answered, then what it found, and that it stops.
TEST_F(CtlEngineTest, TheClientWithoutAWindowTellsTheServiceManagerHowItIsDoing)
{
    WriteStandinIni();
    NotifyListener manager(home.filePath(QStringLiteral("notify")));
    ASSERT_TRUE(manager.bound());
    server.setLatencyMs(500);
    QProcess client;
    QProcessEnvironment env = Environment(home.path());
    env.insert(QStringLiteral("NOTIFY_SOCKET"), home.filePath(QStringLiteral("notify")));
    client.setProcessEnvironment(env);
    client.start(QStringLiteral(TARVIOCTL_PATH), {QStringLiteral("run")});
    ASSERT_TRUE(client.waitForStarted(5000));
    WaitUntil([&manager] { return manager.count(QStringLiteral("READY=1")) == 1; }, 10000);
    // Ready while the IP check still waits for its answer.
    EXPECT_EQ(requestsTo(QStringLiteral("/nic/update")), 0);
    const QString found = QStringLiteral("STATUS=") + remoteIp +
                          QStringLiteral(" \u00b7 2 hosts up to date \u00b7 next check ");
    const auto statusFound = [&manager, &found] {
        for (const QString &message : manager.messages()) {
            if (message.startsWith(found))
                return true;
        }
        return false;
    };
    WaitUntil(statusFound, 20000);
    EXPECT_TRUE(statusFound()) << manager.messages().join(QLatin1Char('\n')).toStdString();
    client.terminate();
    ASSERT_TRUE(client.waitForFinished(10000));
    EXPECT_EQ(manager.count(QStringLiteral("STOPPING=1")), 1);
    EXPECT_EQ(manager.messages().first(), QStringLiteral("READY=1"));
}

// One client per tarvio.ini, with a window or without: the second refuses to
// start beside the first and says why, the first runs on, and "shutdown" from either
// program stops either client. Without a client, tarvioctl run shutdown starts nothing.
TEST_F(CtlEngineTest, AWindowAndTheClientWithoutOneNeverRunSideBySide)
{
    WriteStandinIni();
    const CtlRun alone = Ctl(QStringLiteral("run shutdown"));
    EXPECT_EQ(alone.exitCode, 0);
    EXPECT_EQ(alone.err,
              QStringLiteral("tarvioctl run: no Tarvio Update client runs on this tarvio.ini\n"));
    EXPECT_EQ(server.requests().size(), 0);

    struct Case
    {
        Kind first;
        const char *refusal;
        bool stopWithCtl;
    };
    const Case cases[] = {
        {Kind::Headless,
         "TarvioUpdate: a client without a window (tarvioctl run) runs on "
         "this tarvio.ini; it has no window or tray to show",
         false},
        {Kind::Window, "tarvioctl run: a Tarvio Update client already runs on this tarvio.ini",
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.first == Kind::Window ? "window first" : "headless first");
        QProcess client;
        StartClient(client, c.first);
        ASSERT_TRUE(client.waitForStarted(5000));
        WaitUntil([this] { return ClientRunning(); }, 20000);
        ASSERT_TRUE(ClientRunning());

        const CtlRun second =
            c.first == Kind::Window ? Ctl(QStringLiteral("run")) : Window(QStringList());
        EXPECT_EQ(second.exitCode, 1);
        EXPECT_TRUE(second.err.startsWith(QLatin1String(c.refusal))) << second.err.toStdString();
        EXPECT_EQ(client.state(), QProcess::Running);
        EXPECT_TRUE(ClientRunning());

        const CtlRun stop = c.stopWithCtl ? Ctl(QStringLiteral("run SHUTDOWN"))
                                          : Window({QStringLiteral("shutdown")});
        EXPECT_EQ(stop.exitCode, 0) << stop.err.toStdString();
        ASSERT_TRUE(client.state() == QProcess::NotRunning || client.waitForFinished(10000));
        EXPECT_EQ(client.exitCode(), 0);
    }
}

// From cron, check and update ask the maker's server for a version once a day at most.
TEST_F(CtlEngineTest, TheRouterIsNotAskedYetDuringTheStartUp)
{
    WriteStandinIni();
    // The start-up's IP check takes a while: the router watch starts after it.
    server.setLatencyMs(3000);
    QProcess client;
    StartClient(client);
    ASSERT_TRUE(client.waitForStarted(5000));
    const auto router = [](const QJsonObject &s) {
        return s.value(QStringLiteral("router")).toObject().value(QStringLiteral("protocol"));
    };
    const CtlRun starting =
        PollStatus([&](const QJsonObject &s) { return router(s).isString(); }, 5000);
    EXPECT_EQ(router(QJsonDocument::fromJson(starting.out.toUtf8()).object()),
              QJsonValue(QStringLiteral("pending")))
        << starting.out.toStdString();
    EXPECT_TRUE(Ctl(QStringLiteral("status")).out.contains(QStringLiteral("not asked yet")));
    server.setLatencyMs(0);

    // TARVIO_ASK_ROUTER=0: once started, the watch is off.
    const CtlRun started = PollStatus(
        [&](const QJsonObject &s) { return router(s) == QJsonValue(QStringLiteral("off")); },
        20000);
    EXPECT_EQ(router(QJsonDocument::fromJson(started.out.toUtf8()).object()),
              QJsonValue(QStringLiteral("off")))
        << started.out.toStdString();
    client.terminate();
    ASSERT_TRUE(client.waitForFinished(10000));
}

// Proxy addresses that curl cannot parse, which its texts quote whole: the password ("Pw1",
// then a character that breaks the address, then "Pw2") shows nowhere, neither through
// tarvioctl alone nor through a running client.
TEST_F(CtlEngineTest, ABrokenProxyAddressNeverShowsItsPassword)
{
    WriteStandinIni();
    ASSERT_EQ(Ctl(QStringLiteral("set LogStatus on")).exitCode, 0);
    const QString port = QString::number(server.port());
    const QString proxies[] = {
        QStringLiteral("http://user:Pw1@Pw2@127.0.0.1:") + port,
        QStringLiteral("http://user:Pw1/Pw2@127.0.0.1:") + port,
        QStringLiteral("http://user:Pw1#Pw2@127.0.0.1:") + port,
        QStringLiteral("http://user:Pw1?Pw2@127.0.0.1:") + port,
        QStringLiteral("http://user:Pw1 Pw2@127.0.0.1:") + port,
        QStringLiteral("http://user:Pw1Pw2@127.0.0.1:31x8"),
        QStringLiteral("htp://user:Pw1Pw2@127.0.0.1:") + port,
        QStringLiteral("sock5://user:Pw1Pw2@127.0.0.1:") + port,
    };
    const auto restore = qScopeGuard([] { qunsetenv("http_proxy"); });
    for (const char *name :
         {"no_proxy", "NO_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
    const auto logs = [this] {
        QByteArray text;
        const QDir folder(home.filePath(QStringLiteral("logs")));
        for (const QString &name : folder.entryList(QDir::Files)) {
            QFile file(folder.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                text += file.readAll();
        }
        return QString::fromUtf8(text);
    };
    const auto expectNoPassword = [](const QString &where, const QString &text) {
        EXPECT_FALSE(text.contains(QStringLiteral("Pw1")) || text.contains(QStringLiteral("Pw2")))
            << where.toStdString() << ": " << text.toStdString();
    };
    for (const QString &proxy : proxies) {
        SCOPED_TRACE(proxy.toStdString());
        qputenv("http_proxy", proxy.toUtf8());
        QDir(home.filePath(QStringLiteral("logs"))).removeRecursively();

        const CtlRun check = Ctl(QStringLiteral("check"));
        EXPECT_EQ(check.exitCode, 1);
        EXPECT_TRUE(check.out.contains(QStringLiteral("user@127.0.0.1")) ||
                    check.out.contains(QStringLiteral("://127.0.0.1")) ||
                    check.out.contains(QStringLiteral("proxy")))
            << "the failure names the proxy: " << check.out.toStdString();
        expectNoPassword(QStringLiteral("tarvioctl check"), check.out + check.err);

        // The client's standard error is what the journal gets under the service.
        QProcess client;
        client.setProcessEnvironment(Environment(home.path()));
        client.start(QStringLiteral(TARVIOUPDATE_PATH), QStringList());
        ASSERT_TRUE(client.waitForStarted(5000));
        QByteArray output;
        const QDeadlineTimer started(10000);
        while (!output.contains("GetIP Error") && !started.hasExpired()) {
            client.waitForReadyRead(100);
            output += client.readAllStandardOutput() + client.readAllStandardError();
        }
        EXPECT_TRUE(output.contains("GetIP Error")) << output.toStdString();
        const CtlRun status = Ctl(QStringLiteral("status"));
        expectNoPassword(QStringLiteral("tarvioctl status"), status.out + status.err);
        client.terminate();
        ASSERT_TRUE(client.waitForFinished(10000));
        output += client.readAllStandardOutput() + client.readAllStandardError();
        expectNoPassword(QStringLiteral("the client's output"), QString::fromUtf8(output));
        EXPECT_TRUE(logs().contains(QStringLiteral("GetIP Error"))) << logs().toStdString();
        expectNoPassword(QStringLiteral("the log file"), logs());
        expectNoPassword(QStringLiteral("tarvio.ini"), QString::fromUtf8(ReadIni()));
    }
}

// From cron, check and update ask the maker's server for a version once a day at most.
TEST_F(CtlEngineTest, OneShotRunsAskForANewVersionOnceADay)
{
    const QString version = QStringLiteral("/tarvio/update.php");
    WriteStandinIni(true, QDateTime());
    // The first run finds no recorded time, asks and records one; the next two come within the day
    // and keep quiet.
    for (const char *command : {"check", "update", "check"})
        EXPECT_EQ(Ctl(QLatin1String(command)).exitCode, 0) << command;
    EXPECT_EQ(requestsTo(version), 1);
    EXPECT_TRUE(ReadIni().contains("[State]\r\nLastVersionCheck="));

    // A day later, and after the clock was set back, it asks again.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // 25 hours is just over a day. A time two days ahead can come only from a clock that was
    // moved, and waiting for it to pass would hold back the question for days.
    for (const QDateTime &last : {now.addSecs(-25 * 3600), now.addDays(2)}) {
        WriteStandinIni(false, last);
        // Makes the count of 1 below belong to this round alone.
        server.clearRequests();
        EXPECT_EQ(Ctl(QStringLiteral("update")).exitCode, 0);
        EXPECT_EQ(requestsTo(version), 1) << last.toString(Qt::ISODate).toStdString();
    }
}

// However long the answer: 12,000 hosts of long names make several megabytes of JSON,
// which come from a running client whole.
TEST_F(CtlEngineTest, ARunningClientsLongAnswersArriveWhole)
{
    constexpr int Hosts = 12000;
    const QByteArray base = server.baseUrl().toUtf8();
    const QByteArray padding(80, 'p');
    QByteArray text = "[Servers]\r\nMakerServer=" + base + "\r\nProviderAPI=" + base +
                      "\r\n[Domains]\r\nCount=" + QByteArray::number(Hosts) + "\r\n";
    for (int n = 1; n <= Hosts; ++n) {
        const QByteArray key = QByteArray::number(n) + '-';
        const QByteArray host = "host" + QByteArray::number(n) + '.' + padding + ".example";
        // Unchecked, so that the client's start-up looks up none of them.
        text += key + "Domain=" + host + "\r\n" + key + "UpdateURL=" + base +
                "/nic/update?host=" + host + "\r\n" + key + "CurrentIP=192.0.2.10\r\n" + key +
                "Enabled=False\r\n";
    }
    WriteIni(text);
    QProcess client;
    StartClient(client);
    ASSERT_TRUE(client.waitForStarted(5000));

    CtlRun run = PollStatus(
        [](const QJsonObject &status) {
            return status.value(QStringLiteral("client_running")) == QJsonValue(true);
        },
        30000);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_GT(run.out.size(), 2 * 1024 * 1024);
    const QJsonObject status = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_EQ(status.value(QStringLiteral("client_running")), QJsonValue(true));
    EXPECT_EQ(status.value(QStringLiteral("domains")).toArray().size(), Hosts);
    run = Ctl(QStringLiteral("domains --json"));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(run.out.toUtf8()).array().size(), Hosts);

    QProcess shutdown;
    shutdown.setProcessEnvironment(Environment(home.path()));
    shutdown.start(QStringLiteral(TARVIOUPDATE_PATH), {QStringLiteral("shutdown")});
    ASSERT_TRUE(shutdown.waitForFinished(10000));
    ASSERT_TRUE(client.state() == QProcess::NotRunning || client.waitForFinished(10000));
}

// A process of this test with its own environment, as the user uid when given (root only).
CtlRun RunProgram(const QString &program, const QStringList &arguments,
                  const QProcessEnvironment &env, const QByteArray &input = {},
                  std::optional<uid_t> uid = std::nullopt)
{
    QProcess process;
    process.setProcessEnvironment(env);
    if (uid) {
        const QString id = QString::number(*uid);
        process.start(QStringLiteral("setpriv"),
                      QStringList{QStringLiteral("--reuid=") + id, QStringLiteral("--regid=") + id,
                                  QStringLiteral("--clear-groups"), program} +
                          arguments);
    } else {
        process.start(program, arguments);
    }
    EXPECT_TRUE(process.waitForStarted(5000));
    process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(30000)) << arguments.join(QLatin1Char(' ')).toStdString();
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

QStringList Words(const char *text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// A client started with another runtime folder than tarvioctl's (a service's, a login
// shell's) is the one client of its tarvio.ini: tarvioctl's commands reach it, a second
// client hands it its command line, and its shutdown save keeps every change.
TEST_F(CtlEngineTest, AClientWithAnotherRuntimeFolderIsReachedAndKeepsEveryChange)
{
    WriteStandinIni();
    QTemporaryDir clientRuntime;
    QProcessEnvironment clientEnv = Environment(home.path());
    clientEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), clientRuntime.path());
    QProcess client;
    client.setProcessEnvironment(clientEnv);
    client.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    client.start(QStringLiteral(TARVIOUPDATE_PATH), QStringList());
    ASSERT_TRUE(client.waitForStarted(5000));

    const CtlRun status = PollStatus(
        [](const QJsonObject &s) { return s.value(QStringLiteral("current_ip")).isString(); },
        20000);
    EXPECT_EQ(QJsonDocument::fromJson(status.out.toUtf8())
                  .object()
                  .value(QStringLiteral("client_running")),
              QJsonValue(true))
        << status.out.toStdString() << status.err.toStdString();
    const CtlRun login = Ctl(QStringLiteral("login --user bob --password-stdin"), "n3w pass\n");
    EXPECT_EQ(login.exitCode, 0) << login.err.toStdString();
    EXPECT_EQ(Ctl(QStringLiteral("set UpdateInterval 7")).exitCode, 0);
    EXPECT_EQ(Ctl(QStringLiteral("disable localhost")).exitCode, 0);
    EXPECT_EQ(Ctl(QStringLiteral("disable 127.0.0.2")).exitCode, 0);
    EXPECT_EQ(Ctl(QStringLiteral("enable 127.0.0.2")).exitCode, 0);

    // A second client of tarvioctl's runtime folder forwards and ends; the first runs on.
    const CtlRun second =
        RunProgram(QStringLiteral(TARVIOUPDATE_PATH), {}, Environment(home.path()));
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(client.state(), QProcess::Running);

    const CtlRun shutdown = RunProgram(QStringLiteral(TARVIOUPDATE_PATH),
                                       {QStringLiteral("shutdown")}, Environment(home.path()));
    EXPECT_EQ(shutdown.exitCode, 0) << shutdown.err.toStdString();
    ASSERT_TRUE(client.state() == QProcess::NotRunning || client.waitForFinished(10000));
    Settings settings;
    LoadStored(settings);
    EXPECT_EQ(settings.userName(), QStringLiteral("bob"));
    EXPECT_EQ(settings.password(), QStringLiteral("n3w pass"));
    const QByteArray ini = ReadIni();
    EXPECT_TRUE(ini.contains("UpdateInterval=7")) << ini.constData();
    EXPECT_TRUE(ini.contains("1-Enabled=False")) << ini.constData();
    EXPECT_TRUE(ini.contains("2-Enabled=True")) << ini.constData();
    EXPECT_FALSE(QFile::exists(iniPath() + QStringLiteral(".lock")));
}

// A holder that does not answer (still starting, or stuck) keeps the file from every
// writer of any runtime folder; reading it is still allowed.
TEST_F(CtlProgramTest, AHolderThatDoesNotAnswerKeepsTheFileFromEveryWriter)
{
    WriteIni(Fixture);
    SettingsClaim holder(iniPath());
    ASSERT_EQ(holder.Take(runtime.filePath(QStringLiteral("nobody-listens"))),
              SettingsClaim::Result::Taken);
    const CtlRun set = Ctl(QStringLiteral("set UpdateInterval 9"));
    EXPECT_EQ(set.exitCode, 1);
    EXPECT_TRUE(set.err.startsWith(QStringLiteral("tarvioctl: a Tarvio Update client (pid %1, "
                                                  "user ")
                                       .arg(getpid())))
        << set.err.toStdString();
    EXPECT_TRUE(set.err.contains(QStringLiteral("holds the lock but does not answer")));
    EXPECT_EQ(Ctl(QStringLiteral("get UpdateInterval")).out, QStringLiteral("7\n"));
    EXPECT_EQ(ReadIni(), Fixture);
}

// The holder of a tarvio.ini that is another user's process: root talks to it, as root
// can change that user's files anyway; anybody else is told who holds the file, changes
// nothing, and a second client of theirs ends.
TEST_F(CtlEngineTest, AClientOfAnotherUserIsReachedByRootAloneAndNamedToOthers)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "running as another user needs root";
    constexpr uid_t Nobody = 65534;
    // Folders that the other user can pass through: the test's own are private.
    QTemporaryDir open;
    ASSERT_TRUE(QFile::setPermissions(open.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                       QFile::ExeOwner | QFile::ReadOther |
                                                       QFile::ExeOther));
    auto folderOf = [&open](const QString &name, uid_t owner) {
        const QString path = open.filePath(name);
        EXPECT_TRUE(QDir().mkdir(path));
        EXPECT_EQ(::chown(QFile::encodeName(path).constData(), owner, owner), 0);
        EXPECT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner |
                                                    QFile::ExeOwner | QFile::ReadOther |
                                                    QFile::ExeOther));
        return path;
    };
    auto envOf = [this](const QString &tarvioHome, const QString &runtimeFolder) {
        QProcessEnvironment env = Environment(tarvioHome);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
        env.insert(QStringLiteral("HOME"), runtimeFolder);
        return env;
    };
    const QString nobodyRuntime = folderOf(QStringLiteral("nobody-run"), Nobody);
    ASSERT_TRUE(QFile::setPermissions(nobodyRuntime,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // The service's client runs as root; another user is told to be root or stop it.
    const QString rootHome = folderOf(QStringLiteral("root-home"), 0);
    QTemporaryDir clientRuntime;
    const QProcessEnvironment rootEnv = envOf(rootHome, clientRuntime.path());
    QProcessEnvironment serviceEnv = rootEnv;
    serviceEnv.insert(QStringLiteral("TARVKEEP_SERVICE"), QStringLiteral("TarvioUpdate"));
    WriteIniAt(rootHome, StandinIniText());
    QProcess client;
    client.setProcessEnvironment(serviceEnv);
    client.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    client.start(QStringLiteral(TARVIOUPDATE_PATH), QStringList());
    ASSERT_TRUE(client.waitForStarted(5000));
    const QString lock = rootHome + QStringLiteral("/tarvio.ini.lock");
    const QDeadlineTimer claimed(10000);
    while (!QFile::exists(lock) && !claimed.hasExpired())
        QThread::msleep(20);
    const QByteArray before = ReadFileBytes(rootHome + QStringLiteral("/tarvio.ini"));
    const QProcessEnvironment nobodyEnv = envOf(rootHome, nobodyRuntime);
    const QString expected =
        QStringLiteral("tarvioctl: the client of the service TarvioUpdate (pid %1, user root) "
                       "uses this tarvio.ini; run tarvioctl as root, or stop the service\n")
            .arg(client.processId());
    for (const char *command : {"set UpdateInterval 9", "disable localhost", "status"}) {
        const CtlRun refused =
            RunProgram(QStringLiteral(TARVIOCTL_PATH), Words(command), nobodyEnv, {}, Nobody);
        EXPECT_EQ(refused.exitCode, 2) << command;
        EXPECT_EQ(refused.err, expected) << command;
    }
    const CtlRun secondClient =
        RunProgram(QStringLiteral(TARVIOUPDATE_PATH), {}, nobodyEnv, {}, Nobody);
    EXPECT_EQ(secondClient.exitCode, 1);
    EXPECT_TRUE(secondClient.err.startsWith(
        QStringLiteral("TarvioUpdate: the client of the service TarvioUpdate (pid %1, user root) "
                       "uses ")
            .arg(client.processId())))
        << secondClient.err.toStdString();
    EXPECT_EQ(ReadFileBytes(rootHome + QStringLiteral("/tarvio.ini")), before);
    QTemporaryDir rootRuntime;
    EXPECT_EQ(RunProgram(QStringLiteral(TARVIOUPDATE_PATH), {QStringLiteral("shutdown")},
                         envOf(rootHome, rootRuntime.path()))
                  .exitCode,
              0);
    ASSERT_TRUE(client.state() == QProcess::NotRunning || client.waitForFinished(10000));

    // A client of that user: root's tarvioctl, of another runtime folder, reaches it.
    const QString nobodyHome = folderOf(QStringLiteral("nobody-home"), Nobody);
    const QString nobodyIni = nobodyHome + QStringLiteral("/tarvio.ini");
    WriteIniAt(nobodyHome, StandinIniText());
    ASSERT_EQ(::chown(QFile::encodeName(nobodyIni).constData(), Nobody, Nobody), 0);
    QProcess theirs;
    theirs.setProcessEnvironment(envOf(nobodyHome, nobodyRuntime));
    theirs.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    theirs.start(QStringLiteral("setpriv"),
                 {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                  QStringLiteral("--clear-groups"), QStringLiteral(TARVIOUPDATE_PATH)});
    ASSERT_TRUE(theirs.waitForStarted(5000));
    const QProcessEnvironment rootOnTheirs = envOf(nobodyHome, rootRuntime.path());
    CtlRun reached;
    const QDeadlineTimer answered(20000);
    do {
        QThread::msleep(100);
        reached = RunProgram(QStringLiteral(TARVIOCTL_PATH), Words("status --json"), rootOnTheirs);
    } while (!reached.out.contains(QStringLiteral("\"client_running\": true")) &&
             !answered.hasExpired());
    EXPECT_TRUE(reached.out.contains(QStringLiteral("\"client_running\": true")))
        << reached.err.toStdString();
    const CtlRun set =
        RunProgram(QStringLiteral(TARVIOCTL_PATH), Words("set UpdateInterval 8"), rootOnTheirs);
    EXPECT_EQ(set.exitCode, 0) << set.err.toStdString();
    EXPECT_EQ(
        RunProgram(QStringLiteral(TARVIOUPDATE_PATH), {QStringLiteral("shutdown")}, rootOnTheirs)
            .exitCode,
        0);
    ASSERT_TRUE(theirs.state() == QProcess::NotRunning || theirs.waitForFinished(10000));
    EXPECT_TRUE(ReadFileBytes(nobodyIni).contains("UpdateInterval=8"));
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(nobodyIni).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, Nobody) << "the client wrote its own file";
}

} // namespace

namespace {

// The password that HostPasswords keeps for a host of the file, as the client reads it
// where no keyring answers.
std::optional<QString> StoredHostPassword(const QString &iniPath, const QString &host)
{
    clsINI ini;
    OpenSettingsFile(ini, iniPath);
    Settings settings;
    LoadSettings(ini, settings);
    StatusLog log;
    HostPasswords passwords(ini, settings, log, nullptr);
    std::optional<QString> secret;
    passwords.Read(host, [&secret](const SecretAnswer &answer) {
        if (answer.outcome == SecretAnswer::Outcome::Done)
            secret = answer.secret;
    });
    passwords.Finish(5000);
    return secret;
}

QJsonObject Named(const QJsonArray &hosts, const QString &name)
{
    for (const QJsonValue &host : hosts) {
        if (host.toObject().value(QStringLiteral("name")).toString() == name)
            return host.toObject();
    }
    return {};
}

} // namespace

// Without a client: each action changes the host's section alone, keeps the password
// out of the file's clear text, and the provider's list and the user's lines stay.
TEST_F(CtlProgramTest, HostsAreAddedChangedListedAndRemovedInTheirOwnSections)
{
    WriteIni(Fixture);
    CtlRun run = Ctl(
        {QStringLiteral("hosts"), QStringLiteral("add"), QStringLiteral("home.example"),
         QStringLiteral("--protocol"), QStringLiteral("dyndns2"), QStringLiteral("--server"),
         QStringLiteral("members.example.com"), QStringLiteral("--user"), QStringLiteral("bob"),
         QStringLiteral("--password-stdin"), QStringLiteral("--family"), QStringLiteral("both")},
        "pä ss 1\nnext line\n");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out,
              QStringLiteral("Added 'home.example' (dyndns2 at members.example.com, both).\n"));
    run = Ctl({QStringLiteral("hosts"), QStringLiteral("add"), QStringLiteral("tok.example"),
               QStringLiteral("--protocol"), QStringLiteral("url"), QStringLiteral("--url"),
               QStringLiteral("https://u.example/up?token=t0k&ip={address}"),
               QStringLiteral("--success"), QStringLiteral("/^(good|OK)\\b/")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(LinesMissingIn(Fixture, ReadIni()), QList<QByteArray>());
    EXPECT_FALSE(ReadIni().contains("ss 1")) << "the password is never stored in clear";
    EXPECT_EQ(StoredHostPassword(iniPath(), QStringLiteral("home.example")),
              QStringLiteral("pä ss 1"));

    // The names are compared in any letter case, as the sections are.
    run = Ctl(QStringLiteral("hosts add HOME.example --protocol dyndns2 --server x.example"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, QStringLiteral("tarvioctl: 'home.example' is an added host already (see "
                                      "'tarvioctl hosts list'); nothing was changed\n"));

    const QJsonArray listed =
        QJsonDocument::fromJson(Ctl(QStringLiteral("hosts list --json")).out.toUtf8()).array();
    ASSERT_EQ(listed.size(), 2);
    const QJsonObject dyndns = Named(listed, QStringLiteral("home.example"));
    EXPECT_EQ(dyndns.value(QStringLiteral("protocol")), QJsonValue(QStringLiteral("dyndns2")));
    EXPECT_EQ(dyndns.value(QStringLiteral("server")),
              QJsonValue(QStringLiteral("members.example.com")));
    EXPECT_EQ(dyndns.value(QStringLiteral("family")), QJsonValue(QStringLiteral("both")));
    EXPECT_EQ(dyndns.value(QStringLiteral("user")), QJsonValue(QStringLiteral("bob")));
    EXPECT_EQ(dyndns.value(QStringLiteral("enabled")), QJsonValue(true));
    EXPECT_EQ(dyndns.value(QStringLiteral("state")), QJsonValue(QJsonValue::Null));
    EXPECT_EQ(dyndns.value(QStringLiteral("url")), QJsonValue(QJsonValue::Null));
    // Where the password is kept, never the password.
    EXPECT_EQ(dyndns.value(QStringLiteral("password_source")), QJsonValue(QStringLiteral("file")));
    const QJsonObject token = Named(listed, QStringLiteral("tok.example"));
    EXPECT_EQ(token.value(QStringLiteral("url")),
              QJsonValue(QStringLiteral("https://u.example/up?token=t0k&ip={address}")));
    EXPECT_EQ(token.value(QStringLiteral("server")), QJsonValue(QStringLiteral("u.example")));
    EXPECT_EQ(token.value(QStringLiteral("password_source")), QJsonValue(QStringLiteral("none")));
    EXPECT_EQ(token.value(QStringLiteral("success")),
              QJsonValue(QStringLiteral("/^(good|OK)\\b/")));
    EXPECT_EQ(Ctl(QStringLiteral("hosts list")).out.toStdString(),
              "[x] home.example  dyndns2 at members.example.com  both\n"
              "    user: bob\n"
              "    password: tarvio.ini (enciphered)\n"
              "[x] tok.example   URL at u.example                ipv4\n"
              "    url: https://u.example/up?token=t0k&ip={address}\n"
              "    success: /^(good|OK)\\b/\n");

    // Their check marks are set and cleared as the account's hosts' are, in one command.
    run = Ctl(QStringLiteral("disable TOK.example home.example.net"));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.toStdString(),
              "'Home.example.net' is now disabled.\n'tok.example' is now disabled.\n");
    EXPECT_TRUE(Ctl(QStringLiteral("hosts list")).out.contains(QStringLiteral("[ ] tok.example")));
    EXPECT_EQ(Ctl(QStringLiteral("enable tok.example Home.example.net")).exitCode, 0);
    EXPECT_EQ(Ctl(QStringLiteral("enable tok.example")).out,
              QStringLiteral("'tok.example' is already enabled.\n"));

    // set changes what it is given and nothing else.
    QByteArray before = ReadIni();
    run = Ctl(QStringLiteral("hosts set Home.Example --family ipv6"));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(LinesMissingIn(before, ReadIni()), QList<QByteArray>{"Family=both\r"});
    EXPECT_EQ(StoredHostPassword(iniPath(), QStringLiteral("home.example")),
              QStringLiteral("pä ss 1"));
    // Options that do not go with the stored host's protocol, or a protocol without what
    // it needs, change nothing.
    before = ReadIni();
    const struct
    {
        const char *arguments;
        int exitCode;
        const char *error;
    } refused[] = {
        {"hosts set tok.example --server s.example", 2,
         "tarvioctl: --server does not go with a url host; its server is in --url; nothing was "
         "changed\n"},
        {"hosts set home.example --success OK", 2,
         "tarvioctl: --success does not go with a dyndns2 host; it takes --server; nothing was "
         "changed\n"},
        {"hosts set home.example --protocol url", 2,
         "tarvioctl: --url: the update URL is missing; nothing was changed\n"},
        {"hosts set tok.example --family ipv6", 2,
         "tarvioctl: --url: the update URL has no {address6}, so the IPv6 address could not be "
         "sent; nothing was changed\n"},
        {"hosts set tok.example --password-stdin", 2,
         "tarvioctl: 'tok.example' has no user name that a password could go with; give --user; "
         "nothing was changed\n"},
        {"hosts set nas.example.net --family both", 1,
         "tarvioctl: 'nas.example.net' is not among the added hosts (see 'tarvioctl hosts "
         "list'); nothing was changed\n"},
        {"hosts remove other.example", 1,
         "tarvioctl: 'other.example' is not among the added hosts (see 'tarvioctl hosts list'); "
         "nothing was changed\n"},
    };
    for (const auto &c : refused) {
        run = Ctl(QLatin1String(c.arguments), "pw\n");
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments;
        EXPECT_EQ(run.err.toStdString(), c.error) << c.arguments;
        EXPECT_TRUE(run.out.isEmpty()) << c.arguments;
    }
    EXPECT_EQ(ReadIni(), before);

    // Another protocol takes the other's keys away; a new login brings its password.
    run = Ctl({QStringLiteral("hosts"), QStringLiteral("set"), QStringLiteral("tok.example"),
               QStringLiteral("--protocol"), QStringLiteral("dyndns2"), QStringLiteral("--server"),
               QStringLiteral("dyn.example:8443"), QStringLiteral("--user"), QStringLiteral("eve"),
               QStringLiteral("--password-stdin")},
              "tw0\n");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QByteArray changed = ReadIni();
    EXPECT_FALSE(changed.contains("t0k")) << changed.constData();
    EXPECT_FALSE(changed.contains("Success=")) << changed.constData();
    EXPECT_TRUE(changed.contains("Server=dyn.example:8443\r\n")) << changed.constData();
    EXPECT_EQ(StoredHostPassword(iniPath(), QStringLiteral("tok.example")), QStringLiteral("tw0"));

    run = Ctl(QStringLiteral("hosts remove HOME.EXAMPLE"));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("Removed 'home.example'.\n"));
    EXPECT_FALSE(ReadIni().contains("home.example"));
    EXPECT_EQ(StoredHostPassword(iniPath(), QStringLiteral("home.example")), std::nullopt);
    EXPECT_EQ(LinesMissingIn(Fixture, ReadIni()), QList<QByteArray>());
}

// What cannot be read or asked for is refused before anything is stored.
TEST_F(CtlProgramTest, AHostWithoutItsPasswordIsNotAdded)
{
    WriteIni(Fixture);
    const struct
    {
        const char *arguments;
        QByteArray input;
        const char *error;
    } cases[] = {
        {"hosts add a.example --protocol dyndns2 --server s.example --user bob", "pw\n",
         "tarvioctl: standard input is no terminal to ask for the password on; give it with "
         "--password-stdin\n"},
        {"hosts add a.example --protocol dyndns2 --server s.example --user bob --password-stdin",
         "", "tarvioctl: no password on the first line of standard input\n"},
        {"hosts add a.example --protocol dyndns2 --server s.example --user bob --password-stdin "
         "--family ipv7",
         "pw\n",
         "tarvioctl hosts: unknown family 'ipv7'; the families are ipv4, ipv6 and both (see "
         "'tarvioctl hosts --help')\n"},
    };
    for (const auto &c : cases) {
        const CtlRun run = Ctl(QLatin1String(c.arguments), c.input);
        EXPECT_EQ(run.exitCode, 2) << c.arguments;
        EXPECT_EQ(run.err.toStdString(), c.error) << c.arguments;
    }
    EXPECT_EQ(ReadIni(), Fixture);
}

// A URL's token kept as the host's password: given on standard input without a user name,
// never stored in the clear, and the template keeps only its placeholder.
TEST_F(CtlProgramTest, AUrlsTokenIsKeptAsThePassword)
{
    WriteIni(Fixture);
    const CtlRun run = Ctl(QStringLiteral("hosts add tok.example --protocol url --url "
                                          "https://u.example/up?token={password}&ip={address} "
                                          "--password-stdin"),
                           "s3cr3t-t0k\n");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(ReadIni().contains("s3cr3t")) << ReadIni().toStdString();
    EXPECT_TRUE(ReadIni().contains("token={password}"));
    EXPECT_EQ(StoredHostPassword(iniPath(), QStringLiteral("tok.example")),
              QStringLiteral("s3cr3t-t0k"));
}

// On a terminal the password is asked for with echo off: what is typed never shows.
TEST_F(CtlProgramTest, AHostsPasswordIsAskedOnTheTerminalWithoutEcho)
{
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const auto closeBoth = qScopeGuard([&] {
        ::close(master);
        ::close(slave);
    });
    QProcess ctl;
    ctl.setProcessEnvironment(Environment(home.path()));
    ctl.setChildProcessModifier([slave] { ::dup2(slave, STDIN_FILENO); });
    ctl.start(QStringLiteral(TARVIOCTL_PATH),
              {QStringLiteral("hosts"), QStringLiteral("add"), QStringLiteral("t.example"),
               QStringLiteral("--protocol"), QStringLiteral("dyndns2"), QStringLiteral("--server"),
               QStringLiteral("s.example"), QStringLiteral("--user"), QStringLiteral("bob")});
    ASSERT_TRUE(ctl.waitForStarted(5000));
    // Typed once echo is off: typing earlier would be echoed and then discarded.
    const QDeadlineTimer quiet(10000);
    struct termios mode = {};
    do {
        QThread::msleep(10);
        ASSERT_EQ(tcgetattr(master, &mode), 0);
    } while ((mode.c_lflag & ECHO) && !quiet.hasExpired());
    ASSERT_FALSE(mode.c_lflag & ECHO);
    ASSERT_EQ(::write(master, "typed s3cret\n", 13), 13);
    ASSERT_TRUE(ctl.waitForFinished(15000));
    EXPECT_EQ(ctl.exitCode(), 0) << ctl.readAllStandardError().constData();
    // The prompt, then where the password went (no keyring answers here).
    EXPECT_EQ(ctl.readAllStandardError().toStdString(),
              "Password for bob at t.example: tarvioctl: warning: The password of the host "
              "t.example is kept in tarvio.ini because no keyring answered.\n");

    QByteArray shown;
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    char buffer[256];
    for (ssize_t got = 0; (got = ::read(master, buffer, sizeof buffer)) > 0;)
        shown.append(buffer, got);
    EXPECT_FALSE(shown.contains("s3cret")) << shown.constData();
    ASSERT_EQ(tcgetattr(master, &mode), 0);
    EXPECT_TRUE(mode.c_lflag & ECHO) << "echo is on again";
    EXPECT_EQ(StoredHostPassword(iniPath(), QStringLiteral("t.example")),
              QStringLiteral("typed s3cret"));
}

// status shows an added host's state as the provider's hosts have theirs, and what the
// client would send it.
TEST_F(CtlProgramTest, StatusShowsTheAddedHostsWithTheirStates)
{
    WriteIni(Fixture);
    ASSERT_EQ(Ctl(QStringLiteral("hosts add v6.example --protocol dyndns2 --server "
                                 "s.example --family both"))
                  .exitCode,
              0);
    {
        clsINI ini;
        OpenSettingsFile(ini, iniPath());
        UserHostEntry entry;
        entry.host.name = QStringLiteral("v6.example");
        entry.confirmedIPv4 = QStringLiteral("203.0.113.7");
        entry.confirmedIPv6 = QStringLiteral("2001:db8::7");
        const QDateTime when = QDateTime::currentDateTimeUtc().addSecs(-60);
        entry.state.recordRefusal(when, QStringLiteral("911"));
        ASSERT_EQ(SaveUserHostState(ini, entry), QStringList());
    }
    const CtlRun json = Ctl(QStringLiteral("status --json"));
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QJsonObject status = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(status.value(QStringLiteral("current_ipv6")), QJsonValue(QJsonValue::Null));
    EXPECT_EQ(status.value(QStringLiteral("hosts_not_updated")), QJsonValue(1));
    const QJsonArray hosts = status.value(QStringLiteral("user_hosts")).toArray();
    ASSERT_EQ(hosts.size(), 1);
    const QJsonObject host = hosts.at(0).toObject();
    EXPECT_EQ(host.value(QStringLiteral("state")), QJsonValue(QStringLiteral("refused")));
    EXPECT_EQ(host.value(QStringLiteral("status")), QJsonValue(QStringLiteral("Refused")));
    EXPECT_EQ(host.value(QStringLiteral("answer")), QJsonValue(QStringLiteral("911")));
    EXPECT_EQ(host.value(QStringLiteral("confirmed_ipv4")),
              QJsonValue(QStringLiteral("203.0.113.7")));
    EXPECT_EQ(host.value(QStringLiteral("confirmed_ipv6")),
              QJsonValue(QStringLiteral("2001:db8::7")));
    EXPECT_TRUE(
        QDateTime::fromString(host.value(QStringLiteral("next_attempt")).toString(), Qt::ISODate)
            .isValid());
    // The template is the user's to list, not for the status, which shows the server.
    EXPECT_FALSE(host.contains(QStringLiteral("url")));

    const QString text = Ctl(QStringLiteral("status")).out;
    EXPECT_TRUE(text.contains(QStringLiteral("Current IPv6:     unknown: no check has been "
                                             "recorded")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Added hosts:      1, 1 checked, 1 not updated\n"
                                             "  [x] v6.example  dyndns2 at s.example  both  "
                                             "203.0.113.7, 2001:db8::7  Refused\n"
                                             "      last try ")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(": 911\n"))) << text.toStdString();

    // A changed host starts afresh: its wait is gone, so it is sent at the next check.
    ASSERT_EQ(Ctl(QStringLiteral("hosts set v6.example --server s2.example")).exitCode, 0);
    const QJsonObject afresh =
        QJsonDocument::fromJson(Ctl(QStringLiteral("status --json")).out.toUtf8())
            .object()
            .value(QStringLiteral("user_hosts"))
            .toArray()
            .at(0)
            .toObject();
    EXPECT_EQ(afresh.value(QStringLiteral("state")), QJsonValue(QJsonValue::Null));
    EXPECT_EQ(afresh.value(QStringLiteral("next_attempt")), QJsonValue(QJsonValue::Null));
}

// While a client runs, the hosts commands change its own list at once (its status and
// list show them before anything is read back from the file), and its save at the end
// keeps every change.
TEST_F(CtlEngineTest, ARunningClientTakesHostChangesAtOnceAndKeepsThemThroughItsSave)
{
    WriteStandinIni();
    QProcess client;
    StartClient(client, Kind::Headless);
    ASSERT_TRUE(client.waitForStarted(5000));
    WaitUntil([this] { return ClientRunning(); }, 20000);
    ASSERT_TRUE(ClientRunning());
    server.setDyndnsAccount(QStringLiteral("alice"), QStringLiteral("h0st pw"));
    server.addDyndnsHost(QStringLiteral("dyn.test"));
    // A change waits while the client's run goes through the hosts.
    auto change = [this](const QStringList &arguments, const QByteArray &input = {}) {
        CtlRun run;
        const QDeadlineTimer deadline(20000);
        do {
            run = Ctl(arguments, input);
        } while (run.err.contains(QStringLiteral("in the middle of")) && !deadline.hasExpired());
        return run;
    };
    const QString standin = server.baseUrl();
    CtlRun run = change({QStringLiteral("hosts"), QStringLiteral("add"), QStringLiteral("dyn.test"),
                         QStringLiteral("--protocol"), QStringLiteral("dyndns2"),
                         QStringLiteral("--server"), standin, QStringLiteral("--user"),
                         QStringLiteral("alice"), QStringLiteral("--password-stdin")},
                        "h0st pw\n");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The client's engine sends it with its password; status shows what the provider
    // confirmed.
    run = change({QStringLiteral("update")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(server.dyndnsAddresses(QStringLiteral("dyn.test")).value(0), remoteIp);
    const QJsonObject sent =
        Named(QJsonDocument::fromJson(Ctl(QStringLiteral("status --json")).out.toUtf8())
                  .object()
                  .value(QStringLiteral("user_hosts"))
                  .toArray(),
              QStringLiteral("dyn.test"));
    EXPECT_EQ(sent.value(QStringLiteral("state")), QJsonValue(QStringLiteral("updated")));
    EXPECT_EQ(sent.value(QStringLiteral("confirmed_ipv4")), QJsonValue(remoteIp));
    EXPECT_TRUE(Ctl(QStringLiteral("status"))
                    .out.contains(QStringLiteral("  [x] dyn.test  dyndns2 at ") + standin +
                                  QStringLiteral("  ipv4  ") + remoteIp +
                                  QStringLiteral("  Updated\n")));
    run = change({QStringLiteral("hosts"), QStringLiteral("add"), QStringLiteral("gone.test"),
                  QStringLiteral("--protocol"), QStringLiteral("url"), QStringLiteral("--url"),
                  standin + QStringLiteral("/custom/update?ip={address}")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    run = change(QStringLiteral("hosts add dyn.test --protocol dyndns2 --server s.example")
                     .split(QLatin1Char(' ')));
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    run = change(QStringLiteral("hosts set dyn.test --family both").split(QLatin1Char(' ')));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    run = change(QStringLiteral("disable dyn.test").split(QLatin1Char(' ')));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    run = change(QStringLiteral("hosts remove gone.test").split(QLatin1Char(' ')));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();

    const QJsonArray listed =
        QJsonDocument::fromJson(Ctl(QStringLiteral("hosts list --json")).out.toUtf8()).array();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.at(0).toObject().value(QStringLiteral("family")),
              QJsonValue(QStringLiteral("both")));
    EXPECT_EQ(listed.at(0).toObject().value(QStringLiteral("enabled")), QJsonValue(false));
    const QJsonObject status =
        QJsonDocument::fromJson(Ctl(QStringLiteral("status --json")).out.toUtf8()).object();
    EXPECT_EQ(status.value(QStringLiteral("client_running")), QJsonValue(true));
    EXPECT_EQ(status.value(QStringLiteral("user_hosts")).toArray().size(), 1);
    EXPECT_TRUE(ReadIni().contains("[Host dyn.test]\r\n")) << "written at once";

    QProcess shutdown;
    shutdown.setProcessEnvironment(Environment(home.path()));
    shutdown.start(QStringLiteral(TARVIOCTL_PATH),
                   {QStringLiteral("run"), QStringLiteral("shutdown")});
    ASSERT_TRUE(shutdown.waitForFinished(10000));
    ASSERT_TRUE(client.state() == QProcess::NotRunning || client.waitForFinished(10000));
    const QByteArray ini = ReadIni();
    EXPECT_TRUE(ini.contains("[Host dyn.test]\r\n")) << ini.constData();
    EXPECT_TRUE(ini.contains("Family=both\r\nEnabled=False\r\n")) << ini.constData();
    EXPECT_FALSE(ini.contains("gone.test")) << ini.constData();
    EXPECT_FALSE(ini.contains("h0st pw")) << ini.constData();
    EXPECT_EQ(StoredHostPassword(iniPath(), QStringLiteral("dyn.test")), QStringLiteral("h0st pw"));
}

// A host section that cannot be read is named, never written over by a new host of its
// name; remove, which names it, takes it away.
TEST_F(CtlProgramTest, AnUnreadableHostSectionIsNeverWrittenOver)
{
    const QByteArray damaged = Fixture + "[Host nas.example]\r\nProtocol=ftp\r\nUser=kept\r\n";
    WriteIni(damaged);
    CtlRun run = Ctl(QStringLiteral("hosts list"));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("tarvioctl: warning: ") + iniPath() +
                                   QStringLiteral(": LoadUserHosts Error: (13) [Host "
                                                  "nas.example] Protocol is \"ftp\"")))
        << run.err.toStdString();
    const QString unreadable =
        QStringLiteral("tarvioctl: tarvio.ini holds a [Host NAS.example] section that cannot be "
                       "read; mend it, or remove it with 'tarvioctl hosts remove NAS.example'\n");
    for (const char *arguments : {"hosts add NAS.example --protocol dyndns2 --server s.example",
                                  "hosts set NAS.example --family both"}) {
        run = Ctl(QLatin1String(arguments));
        EXPECT_EQ(run.exitCode, 1) << arguments;
        EXPECT_TRUE(run.err.endsWith(unreadable)) << run.err.toStdString();
    }
    EXPECT_EQ(ReadIni(), damaged);
    run = Ctl(QStringLiteral("hosts remove nas.example"));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(ReadIni(), Fixture);
}
