// SPDX-License-Identifier: MIT
#include "DomainList.h"
#include "ServerSettings.h"
#include "Settings.h"
#include "SettingsStorage.h"
#include "SingleInstance.h"
#include "clsINI.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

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
    QTemporaryDir runtime;

    QString iniPath() const { return home.filePath(QStringLiteral("tarvio.ini")); }

    void WriteIni(const QByteArray &text)
    {
        QFile ini(iniPath());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(text);
    }
    QByteArray ReadIni() const
    {
        QFile ini(iniPath());
        return ini.open(QIODevice::ReadOnly) ? ini.readAll() : QByteArray();
    }

    CtlRun Ctl(const QString &arguments, const QByteArray &input = {},
               const QString &tarvioHome = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARVIO_HOME"), tarvioHome.isEmpty() ? home.path() : tarvioHome);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(TARVIOCTL_PATH),
                      arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts));
        EXPECT_TRUE(process.waitForStarted(5000));
        process.write(input);
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(10000)) << arguments.toStdString();
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    // The stored account as the window would load it.
    void LoadStored(Settings &settings)
    {
        clsINI ini;
        OpenSettingsFile(ini, iniPath());
        LoadSettings(ini, settings);
    }
};

// Lines of a file that the other one lacks.
QList<QByteArray> LinesMissingIn(const QByteArray &from, const QByteArray &in)
{
    const QList<QByteArray> target = in.split('\n');
    QList<QByteArray> missing;
    for (const QByteArray &line : from.split('\n')) {
        if (!target.contains(line))
            missing << line;
    }
    return missing;
}

TEST_F(CtlProgramTest, LoginEnableAndDisableChangeTheirKeysAndLoseNothingElse)
{
    WriteIni(Fixture);
    CtlRun run = Ctl(QStringLiteral("login --user alice --password-stdin"), "pä ss wörd\nnext\n");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("Stored the login of 'alice'.\n"));
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();

    run = Ctl(QStringLiteral("disable HOME.EXAMPLE.NET"));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("'HOME.EXAMPLE.NET' is now disabled.\n"));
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
    EXPECT_EQ(status.value(QStringLiteral("update_interval")).toString(), QStringLiteral("7"));
    EXPECT_EQ(status.value(QStringLiteral("settings_file")).toString(), iniPath());
    const QJsonArray domains = status.value(QStringLiteral("domains")).toArray();
    ASSERT_EQ(domains.size(), 2);
    EXPECT_EQ(domains.at(0).toObject().value(QStringLiteral("domain")).toString(),
              QStringLiteral("Home.example.net"));
    EXPECT_EQ(domains.at(0).toObject().value(QStringLiteral("address")).toString(),
              QStringLiteral("203.0.113.7"));
    EXPECT_EQ(domains.at(1).toObject().value(QStringLiteral("enabled")), QJsonValue(false));

    run = Ctl(QStringLiteral("status"));
    EXPECT_TRUE(run.out.contains(QStringLiteral("Client:           not running\n")));
    EXPECT_TRUE(run.out.contains(QStringLiteral("Password:         stored\n")));
    EXPECT_TRUE(run.out.contains(QStringLiteral("  [x] Home.example.net  203.0.113.7\n")));
    EXPECT_TRUE(run.out.contains(QStringLiteral("  [ ] nas.example.net\n")));

    EXPECT_EQ(Ctl(QStringLiteral("domains --quiet")).out,
              QStringLiteral("Home.example.net\nnas.example.net\n"));
    EXPECT_EQ(
        QJsonDocument::fromJson(Ctl(QStringLiteral("domains --json")).out.toUtf8()).array().size(),
        2);
}

TEST_F(CtlProgramTest, ReadingCommandsLeaveAMissingFileMissing)
{
    for (const char *command : {"status", "status --json", "domains", "domains -q"}) {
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
    };
    for (const Case &c : cases) {
        const CtlRun run = Ctl(QLatin1String(c.arguments), c.input);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments;
        EXPECT_TRUE(run.err.startsWith(QLatin1String(c.message))) << run.err.toStdString();
        EXPECT_EQ(run.err.count(QLatin1Char('\n')), 1) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << c.arguments;
    }
    EXPECT_EQ(ReadIni(), Fixture);
}

TEST_F(CtlProgramTest, AFolderThatCannotHoldTarvioIniIsASettingsError)
{
    // A file where the folder should be: refused whoever runs the test, root included.
    QFile blocker(home.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString folder = home.filePath(QStringLiteral("blocker/tarvio"));
    for (const char *command : {"login --user bob --password-stdin", "enable a.example.net"}) {
        const CtlRun run = Ctl(QLatin1String(command), "secret\n", folder);
        EXPECT_NE(run.exitCode, 0) << command;
        EXPECT_EQ(run.err.count(QLatin1Char('\n')), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("tarvioctl: "))) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << command;
    }
    const CtlRun run = Ctl(QStringLiteral("login --user bob --password-stdin"), "secret\n", folder);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains(QStringLiteral("was not changed")) &&
                run.err.contains(folder + QStringLiteral("/tarvio.ini")))
        << run.err.toStdString();
}

TEST_F(CtlProgramTest, ARunningClientIsShownAndItsSettingsAreNotWrittenBehindItsBack)
{
    WriteIni(Fixture);
    // This process plays the running client: it holds the lock and listens.
    SingleInstance client(runtime.filePath(QStringLiteral("tarvio")));
    ASSERT_EQ(client.Claim(), SingleInstance::Role::First);
    ASSERT_TRUE(client.Listen());

    EXPECT_EQ(QJsonDocument::fromJson(Ctl(QStringLiteral("status --json")).out.toUtf8())
                  .object()
                  .value(QStringLiteral("client_running")),
              QJsonValue(true));
    const CtlRun run = Ctl(QStringLiteral("disable home.example.net"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("client runs"))) << run.err.toStdString();
    EXPECT_EQ(ReadIni(), Fixture);

    client.EndApp();
    EXPECT_EQ(Ctl(QStringLiteral("disable home.example.net")).exitCode, 0);
}

} // namespace
