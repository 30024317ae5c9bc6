// SPDX-License-Identifier: MIT
#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

// The separator entry that closes each larger operation.
inline const QString &LogSeparator()
{
    static const QString separator(30, QLatin1Char('-'));
    return separator;
}

// An error entry of a procedure: "<procedure> Error: (<number>) <description>".
QString ProcedureErrorText(const QString &procedure, int number, const QString &description);

// "MM/DD/YYYY HH:NN:SS AMPM : message" with the locale's separators and AM/PM
// designator; the separator line for an empty message. What the line takes from the
// locale is looked up once, when the format is made, not for every line.
class LogLineFormat
{
public:
    explicit LogLineFormat(const QLocale &locale = QLocale());

    QString line(const QString &message, const QDateTime &when) const;

private:
    QString m_dateSeparator;
    QString m_timeSeparator;
    QString m_am;
    QString m_pm;
};

// The locale's separators as its short date and time formats use them ("/" and ":" for
// American English, "." and ":" for German).
QString DateSeparator(const QLocale &locale);
QString TimeSeparator(const QLocale &locale);

// "<YYYY> <full month name in the locale's language>.log", for example "2007 April.log".
QString LogFileName(const QDate &date, const QLocale &locale = QLocale());
