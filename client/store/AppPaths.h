// SPDX-License-Identifier: MIT
#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <functional>

// Where tarvio.ini and the logs folder live.
struct AppPaths
{
    QString iniFile;
    QString logsFolder;
};

// TARVIO_HOME when set; else the executable's folder when a tarvio.ini stands there
// (portable use); else $XDG_CONFIG_HOME/tarvio/tarvio.ini and $XDG_STATE_HOME/tarvio/logs
// (defaults ~/.config and ~/.local/state), so an installed program never writes beside
// its executable. Touches the file system only through fileExists.
AppPaths ResolveAppPaths(const QString &executableDir, const QProcessEnvironment &env,
                         const std::function<bool(const QString &)> &fileExists = {});
