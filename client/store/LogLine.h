// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The separator entry that closes each larger operation.
inline const QString &LogSeparator()
{
    static const QString separator(30, QLatin1Char('-'));
    return separator;
}

// "MM/DD/YYYY HH:NN:SS AMPM : message" with the locale's separators and AM/PM
// designator; the separator line for an empty message.
QString FormatLogLine(const QString &message, const QDateTime &when,
                      const QLocale &locale = QLocale());
