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

// Appends value with at least `width` digits, zeros in front. Every status entry writes six
// such numbers: QString::arg would take the locale's number machinery for each.
void AppendDigits(QString &text, int value, int width)
{
    char16_t digits[12];
    int count = 0;
    unsigned rest = static_cast<unsigned>(value);
    do {
        digits[count++] = static_cast<char16_t>(u'0' + rest % 10);
        rest /= 10;
    } while (rest != 0 && count < 12);
    for (int i = count; i < width; ++i)
        text += QLatin1Char('0');
    while (count > 0)
        text += QChar(digits[--count]);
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
    QString text;
    text.reserve(26 + designator.size() + message.size());
    AppendDigits(text, day.month(), 2);
    text += m_dateSeparator;
    AppendDigits(text, day.day(), 2);
    text += m_dateSeparator;
    AppendDigits(text, day.year(), 4);
    text += QLatin1Char(' ');
    AppendDigits(text, hour12, 2);
    text += m_timeSeparator;
    AppendDigits(text, clock.minute(), 2);
    text += m_timeSeparator;
    AppendDigits(text, clock.second(), 2);
    text += QLatin1Char(' ') + designator + QLatin1Char(' ') + m_timeSeparator + QLatin1Char(' ') +
            message;
    return text;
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
