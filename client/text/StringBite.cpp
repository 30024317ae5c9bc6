// SPDX-License-Identifier: MIT
#include "StringBite.h"

// Takes pieces off either end of a string, changing the caller's text in place so that repeated
// calls work through it, and trims spaces without copying.
QString LeftBite(QString &text, const QString &delimiter, int count, bool excludeDelimiter)
{
    QString result;
    if (text.isEmpty())
        return result;
    if (!delimiter.isEmpty()) {
        const qsizetype pos = text.indexOf(delimiter, 0, Qt::CaseInsensitive);
        if (pos >= 0) {
            const qsizetype end = pos + delimiter.size();
            result = excludeDelimiter ? text.left(pos) : text.left(end);
            text.remove(0, end);
        }
    }
    // Runs after the delimiter cut and overwrites its result: "a=bcd" with "=" and a count of 2
    // returns "bc" and leaves "d", so the "a" is dropped.
    if (count > 0) {
        result = text.left(count);
        text.remove(0, qMin<qsizetype>(count, text.size()));
    }
    return result;
}

QString RightBite(QString &text, const QString &delimiter, int count, bool excludeDelimiter)
{
    QString result;
    if (text.isEmpty())
        return result;
    if (!delimiter.isEmpty()) {
        const qsizetype pos = text.lastIndexOf(delimiter, Qt::CaseInsensitive);
        if (pos >= 0) {
            result = excludeDelimiter ? text.mid(pos + delimiter.size()) : text.mid(pos);
            text.truncate(pos);
        }
    }
    if (count > 0) {
        result = text.right(count);
        text.chop(qMin<qsizetype>(count, text.size()));
    }
    return result;
}

// The result points into the caller's characters, so these must outlive it. Text of nothing but
// spaces gives an empty view.
QStringView TrimSpaces(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}
