// SPDX-License-Identifier: MIT
#include "AppPaths.h"

#include "PathSafety.h"

#include <QDir>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

namespace {

// Turns the environment, the executable's folder and the account's home into paths, without
// creating any of them. ResolveAppPaths tries its sources in order and returns at the first that
// applies, so the ini file and the logs folder come from the same choice. StateFolder is the
// shared base: the default logs folder and the fallback of ResolveRuntimeFolder both lie under it.
// No result is kept, so a changed environment counts from the next call on.
const QString IniName = QStringLiteral("tarvio.ini");
const QString LogsName = QStringLiteral("logs");

// The XDG base directory rules ignore relative paths.
QString XdgFolder(const QProcessEnvironment &env, const QString &variable, const QString &home,
                  const QString &fallback)
{
    const QString value = env.value(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    // A home of "/" would give "//.config"; cleanPath folds that to "/.config".
    return QDir::cleanPath(home + QLatin1Char('/') + fallback);
}

// A system service runs without HOME, and Qt would then answer "/": the account's own
// home keeps the service and its user's command line on one tarvio.ini.
QString UserHome(const QProcessEnvironment &env)
{
    QString home = env.value(QStringLiteral("HOME"));
    if (!home.isEmpty())
        return home;
    // The result is null for an id without an account entry, and it lies in static storage that a
    // later call may overwrite, so the path is copied out at once.
    const struct passwd *account = ::getpwuid(::geteuid());
    if (account && account->pw_dir && account->pw_dir[0] == '/')
        return QFile::decodeName(account->pw_dir);
    return QDir::homePath();
}

} // namespace

AppPaths ResolveAppPaths(const QString &executableDir, const QProcessEnvironment &env,
                         const std::function<bool(const QString &)> &fileExists)
{
    auto exists = [&](const QString &path) {
        return fileExists ? fileExists(path) : QFileInfo(path).isFile();
    };
    const QString home = env.value(QStringLiteral("TARVIO_HOME"));
    if (!home.isEmpty()) {
        // A relative value counts from the current directory at the time of the call: from /srv,
        // "data/../t" becomes /srv/t.
        const QDir folder(QDir::cleanPath(QDir::current().absoluteFilePath(home)));
        return {folder.filePath(IniName), folder.filePath(LogsName)};
    }
    const QDir exeFolder(QDir::cleanPath(executableDir));
    // An empty folder would leave a relative path, and a tarvio.ini in the current directory would
    // then pass for the portable one.
    if (!executableDir.isEmpty() && exists(exeFolder.filePath(IniName)))
        return {exeFolder.filePath(IniName), exeFolder.filePath(LogsName)};

    const QString config =
        XdgFolder(env, QStringLiteral("XDG_CONFIG_HOME"), UserHome(env), QStringLiteral(".config"));
    return {config + QStringLiteral("/tarvio/") + IniName,
            StateFolder(env) + QLatin1Char('/') + LogsName};
}

QString StateFolder(const QProcessEnvironment &env)
{
    return XdgFolder(env, QStringLiteral("XDG_STATE_HOME"), UserHome(env),
                     QStringLiteral(".local/state")) +
           QStringLiteral("/tarvio");
}

QString ResolveRuntimeFolder(const QProcessEnvironment &env,
                             const std::function<bool(const QString &)> &isOwnFolder)
{
    const QString runtime = env.value(QStringLiteral("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        const QString folder = QDir::cleanPath(runtime);
        const bool own = isOwnFolder ? isOwnFolder(folder) : PrivateFolderProblem(folder).isEmpty();
        if (own)
            return folder + QStringLiteral("/tarvio");
    }
    return StateFolder(env) + QStringLiteral("/run");
}
