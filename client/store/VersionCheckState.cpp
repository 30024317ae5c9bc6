// SPDX-License-Identifier: MIT
#include "VersionCheckState.h"

#include "clsINI.h"

// Reads and records the time as plain text by switching the store's encryption off, then puts the
// caller's setting back.
bool TakeVersionCheckTurn(clsINI &ini, const QDateTime &now)
{
    const bool encrypted = ini.Encrypted();
    ini.setEncrypted(false);
    const QDateTime last = QDateTime::fromString(
        ini.GetKeyValue(StateSection, LastVersionCheckKey, QString()), Qt::ISODate);
    constexpr qint64 Day = qint64{24} * 60 * 60;
    // A time 86,399 seconds old is not due; one 86,400 seconds old is.
    const bool due = !last.isValid() || last > now || last.secsTo(now) >= Day;
    if (due) {
        ini.SaveKeyValue(StateSection, LastVersionCheckKey, now.toUTC().toString(Qt::ISODate));
    }
    ini.setEncrypted(encrypted);
    return due;
}
