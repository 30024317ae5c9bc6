// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QString>

class clsINI;

// A tool run from cron or a timer detects the address at every run; the maker's server
// is asked for a new version at most once a day. The time of the last question is kept
// in tarvio.ini, section [State], key LastVersionCheck (UTC, ISO 8601).
inline const QString StateSection = QStringLiteral("State");
inline const QString LastVersionCheckKey = QStringLiteral("LastVersionCheck");

// Whether the version check is due at now: never asked, asked a day or more ago, or a
// stored time that is damaged or lies ahead (the clock was set back). When it is due the
// time is recorded, so that the next run within the day does not ask.
bool TakeVersionCheckTurn(clsINI &ini, const QDateTime &now);
