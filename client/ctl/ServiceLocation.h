// SPDX-License-Identifier: MIT
#pragma once

#include "AppPaths.h"

#include <QProcessEnvironment>
#include <QString>
#include <optional>

// Where the client of a service that tarvkeep installed keeps its settings, read from the
// unit (and its drop-ins) and its parameters file, never guessed: the unit's
// Environment= TARVIO_HOME, HOME or XDG_CONFIG_HOME, else the home of its User= account
// (root without one; the user for a user service), and the folder of its Command's
// program for a portable copy, resolved as the client resolves them (ResolveAppPaths).
struct ServiceLocation
{
    std::optional<AppPaths> paths;
    QString error; // when paths is empty: why, as a clause for tarvioctl's message
};

// The unit folder that tarvkeep writes to: TARVKEEP_UNIT_DIR when set, else the system's
// for root and the user's own for anybody else.
QString ServiceUnitFolder(const QProcessEnvironment &env, bool root);

ServiceLocation LocateService(const QString &name, const QProcessEnvironment &env, bool root);

// The assignments of one Environment= value, as systemd splits it ("A=1" "B=two words").
// Nothing for a value that does not parse.
std::optional<QStringList> SplitEnvironmentValue(const QString &value);
