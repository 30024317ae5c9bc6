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
// (defaults ~/.config and ~/.local/state, the account's home when HOME is unset), so an
// installed program never writes beside its executable. Touches the file system only
// through fileExists (and the account database when HOME is unset).
AppPaths ResolveAppPaths(const QString &executableDir, const QProcessEnvironment &env,
                         const std::function<bool(const QString &)> &fileExists = {});

// $XDG_STATE_HOME/tarvio (default ~/.local/state/tarvio): the program's own state.
QString StateFolder(const QProcessEnvironment &env);

// The folder for the instance lock and the command socket, a folder of the program's own
// that it creates 0700: "tarvio" inside $XDG_RUNTIME_DIR when that is a folder of this
// user that nobody else can write (isOwnFolder decides; by default PrivateFolderProblem),
// else "run" inside StateFolder(), which other users cannot create first. The runtime
// folder itself is never changed.
QString ResolveRuntimeFolder(const QProcessEnvironment &env,
                             const std::function<bool(const QString &)> &isOwnFolder = {});
