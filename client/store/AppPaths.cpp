// SPDX-License-Identifier: MIT
#include "AppPaths.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString IniName = QStringLiteral("tarvio.ini");
const QString LogsName = QStringLiteral("logs");

// The XDG base directory rules ignore relative paths.
QString XdgFolder(const QProcessEnvironment &env, const QString &variable, const QString &home,
                  const QString &fallback)
{
    const QString value = env.value(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(home + QLatin1Char('/') + fallback);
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
        const QDir folder(QDir::cleanPath(QDir::current().absoluteFilePath(home)));
        return {folder.filePath(IniName), folder.filePath(LogsName)};
    }
    const QDir exeFolder(QDir::cleanPath(executableDir));
    if (!executableDir.isEmpty() && exists(exeFolder.filePath(IniName)))
        return {exeFolder.filePath(IniName), exeFolder.filePath(LogsName)};

    QString userHome = env.value(QStringLiteral("HOME"));
    if (userHome.isEmpty())
        userHome = QDir::homePath();
    const QString config =
        XdgFolder(env, QStringLiteral("XDG_CONFIG_HOME"), userHome, QStringLiteral(".config"));
    const QString state =
        XdgFolder(env, QStringLiteral("XDG_STATE_HOME"), userHome, QStringLiteral(".local/state"));
    return {config + QStringLiteral("/tarvio/") + IniName,
            state + QStringLiteral("/tarvio/") + LogsName};
}
