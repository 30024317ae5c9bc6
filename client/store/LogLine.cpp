// SPDX-License-Identifier: MIT
#include "LogLine.h"

namespace {

// The first run of non-letter characters between two fields of a date or time format,
// skipping quoted literal text.
QString FirstSeparator(const QString &format, const QString &fallback)
{
    QString run;
    bool seenField = false;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        if (c.isLetter()) {
            if (seenField && !run.isEmpty())
                break;
            seenField = true;
            run.clear();
        } else if (seenField) {
            run += c;
        }
    }
    // A locale whose short format separates its fields by blanks only (the C locale writes
    // "d MMM yyyy") has no separator for an all-numeric pattern: use the usual one.
    const QString trimmed = run.trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

QString TwoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

QString DateSeparator(const QLocale &locale)
{
    return FirstSeparator(locale.dateFormat(QLocale::ShortFormat), QStringLiteral("/"));
}

QString TimeSeparator(const QLocale &locale)
{
    return FirstSeparator(locale.timeFormat(QLocale::ShortFormat), QStringLiteral(":"));
}

LogLineFormat::LogLineFormat(const QLocale &locale)
    : m_dateSeparator(DateSeparator(locale)), m_timeSeparator(TimeSeparator(locale)),
      m_am(locale.amText()), m_pm(locale.pmText())
{}

QString LogLineFormat::line(const QString &message, const QDateTime &when) const
{
    if (message.isEmpty())
        return LogSeparator();
    const QDate day = when.date();
    const QTime clock = when.time();
    const int hour12 = clock.hour() % 12 == 0 ? 12 : clock.hour() % 12;
    const QString &designator = clock.hour() < 12 ? m_am : m_pm;
    const QString &date = m_dateSeparator;
    const QString &time = m_timeSeparator;
    return TwoDigits(day.month()) + date + TwoDigits(day.day()) + date +
           QStringLiteral("%1").arg(day.year(), 4, 10, QLatin1Char('0')) + QLatin1Char(' ') +
           TwoDigits(hour12) + time + TwoDigits(clock.minute()) + time + TwoDigits(clock.second()) +
           QLatin1Char(' ') + designator + QLatin1Char(' ') + time + QLatin1Char(' ') + message;
}

QString LogFileName(const QDate &date, const QLocale &locale)
{
    return QStringLiteral("%1 %2.log")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(locale.standaloneMonthName(date.month(), QLocale::LongFormat));
}

QString ProcedureErrorText(const QString &procedure, int number, const QString &description)
{
    return procedure + QStringLiteral(" Error: (") + QString::number(number) +
           QStringLiteral(") ") + description;
}
