// SPDX-License-Identifier: MIT
#include "AppPaths.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

// Checks how the settings file, the log folder and the runtime folder follow from environment
// variables, with questions about the disk answered by lambdas so that the tables need no real
// folders. EnvironmentOf turns NAME=value strings into an environment holding just those pairs,
// and each table row passes its own through the resolver. The last test passes an empty
// environment instead and compares the result with the account database.
QProcessEnvironment EnvironmentOf(const std::vector<const char *> &pairs)
{
    QProcessEnvironment env(QProcessEnvironment::InheritFromParent);
    env.clear();
    for (const char *pair : pairs) {
        const QString text = QString::fromUtf8(pair);
        // The text is split at the first equals sign only, so a value may contain more of them.
        // "TARVIO_HOME=" gives a variable that is set but empty, which a case below relies on.
        env.insert(text.section(QLatin1Char('='), 0, 0), text.section(QLatin1Char('='), 1));
    }
    return env;
}

TEST(AppPaths, ChoosesTheFolderByEnvironmentAndPortableFile)
{
    struct Case
    {
        const char *name;
        std::vector<const char *> env;
        bool iniBesideExe;
        const char *ini;
        const char *logs;
    };
    // The rows fix the order of precedence: TARVIO_HOME beats an ini file beside the program, and
    // that file beats the XDG variables. A trailing slash must not double up: /st/ gives
    // /st/tarvio/logs.
    const Case cases[] = {
        {"TARVIO_HOME wins",
         {"TARVIO_HOME=/data/t/", "HOME=/home/u"},
         true,
         "/data/t/tarvio.ini",
         "/data/t/logs"},
        {"portable",
         {"HOME=/home/u", "XDG_CONFIG_HOME=/cfg"},
         true,
         "/opt/tarvio/tarvio.ini",
         "/opt/tarvio/logs"},
        {"XDG defaults",
         {"HOME=/home/u"},
         false,
         "/home/u/.config/tarvio/tarvio.ini",
         "/home/u/.local/state/tarvio/logs"},
        {"XDG set",
         {"HOME=/home/u", "XDG_CONFIG_HOME=/cfg", "XDG_STATE_HOME=/st/"},
         false,
         "/cfg/tarvio/tarvio.ini",
         "/st/tarvio/logs"},
        {"relative XDG ignored",
         {"HOME=/home/u", "XDG_CONFIG_HOME=cfg", "XDG_STATE_HOME=./st"},
         false,
         "/home/u/.config/tarvio/tarvio.ini",
         "/home/u/.local/state/tarvio/logs"},
        {"empty TARVIO_HOME ignored",
         {"TARVIO_HOME=", "HOME=/home/u"},
         false,
         "/home/u/.config/tarvio/tarvio.ini",
         "/home/u/.local/state/tarvio/logs"},
    };
    for (const Case &c : cases) {
        const QProcessEnvironment env = EnvironmentOf(c.env);
        QStringList asked;
        const AppPaths paths =
            ResolveAppPaths(QStringLiteral("/opt/tarvio"), env, [&](const QString &path) {
                asked << path;
                // Only this exact path can exist, so a lookup anywhere else is answered with no.
                return c.iniBesideExe && path == QLatin1String("/opt/tarvio/tarvio.ini");
            });
        EXPECT_EQ(paths.iniFile, QString::fromUtf8(c.ini)) << c.name;
        EXPECT_EQ(paths.logsFolder, QString::fromUtf8(c.logs)) << c.name;
    }
}

TEST(AppPaths, RuntimeFolderIsOurOwnInsideAPrivateRuntimeFolderElseInTheStateFolder)
{
    struct Case
    {
        const char *name;
        std::vector<const char *> env;
        bool runtimeIsOwn;
        const char *folder;
    };
    // The last two rows answer true and still expect the state folder: a missing or relative
    // XDG_RUNTIME_DIR is ruled out whatever the check says.
    const Case cases[] = {
        {"private runtime folder",
         {"HOME=/home/u", "XDG_RUNTIME_DIR=/run/user/7/"},
         true,
         "/run/user/7/tarvio"},
        {"runtime folder others can write",
         {"HOME=/home/u", "XDG_RUNTIME_DIR=/tmp"},
         false,
         "/home/u/.local/state/tarvio/run"},
        {"no runtime folder", {"HOME=/home/u"}, true, "/home/u/.local/state/tarvio/run"},
        {"relative runtime folder",
         {"HOME=/home/u", "XDG_RUNTIME_DIR=run", "XDG_STATE_HOME=/st"},
         true,
         "/st/tarvio/run"},
    };
    for (const Case &c : cases) {
        const QProcessEnvironment env = EnvironmentOf(c.env);
        EXPECT_EQ(ResolveRuntimeFolder(env, [&](const QString &) { return c.runtimeIsOwn; }),
                  QString::fromUtf8(c.folder))
            << c.name;
    }
}

TEST(AppPaths, WithoutHomeTheAccountsHomeServes)
{
    // As under a system service, which systemd starts without HOME.
    QProcessEnvironment env;
    const QByteArray saved = qgetenv("HOME");
    // The process gets a misleading HOME, so a fallback that read it instead of the account entry
    // would show up. It is put back before the expectations run.
    qputenv("HOME", "/somewhere/else");
    const AppPaths paths = ResolveAppPaths({}, env);
    qputenv("HOME", saved);
    const QString home = QFile::decodeName(::getpwuid(::geteuid())->pw_dir);
    EXPECT_EQ(paths.iniFile, home + QStringLiteral("/.config/tarvio/tarvio.ini"));
    EXPECT_EQ(paths.logsFolder, home + QStringLiteral("/.local/state/tarvio/logs"));
}

} // namespace
