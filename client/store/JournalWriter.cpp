// SPDX-License-Identifier: MIT
#include "JournalWriter.h"

#include "LogLine.h"
#include "StatusLog.h"
#include "WriteAll.h"

#include <sys/stat.h>

JournalWriter::JournalWriter(StatusLog &log, int fd, Stamp stamp, QObject *parent)
    : QObject(parent), m_fd(fd), m_stamp(stamp)
{
    connect(&log, &StatusLog::lineLogged, this,
            [this](const QString &line, StatusKind kind, const QDateTime &) {
                // A closed or full stream loses the copy; the list and the file keep it.
                WriteAll(m_fd, JournalLine(line, kind, m_stamp));
            });
}

QByteArray JournalLine(const QString &line, StatusKind kind, JournalWriter::Stamp stamp)
{
    if (line == LogSeparator())
        return {};
    const char *priority = "<6>";
    if (kind == StatusKind::Error)
        priority = "<3>";
    else if (kind == StatusKind::Warning)
        priority = "<4>";
    // A line break inside a message would start a journal entry without its priority.
    QString text = line;
    // "<date> <time> <AM/PM> : message": the stamp holds no " : " of its own.
    const qsizetype stampEnd = text.indexOf(QLatin1String(" : "));
    if (stamp == JournalWriter::Stamp::Omit && stampEnd >= 0)
        text.remove(0, stampEnd + 3);
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QByteArray(priority) + text.toUtf8() + '\n';
}

bool StreamIsJournal(int fd, const QByteArray &journalStream)
{
    const qsizetype colon = journalStream.indexOf(':');
    if (colon <= 0)
        return false;
    bool deviceOk = false;
    bool inodeOk = false;
    const qulonglong device = journalStream.left(colon).toULongLong(&deviceOk);
    const qulonglong inode = journalStream.mid(colon + 1).toULongLong(&inodeOk);
    struct stat info
    {
    };
    if (!deviceOk || !inodeOk || ::fstat(fd, &info) != 0)
        return false;
    return static_cast<qulonglong>(info.st_dev) == device &&
           static_cast<qulonglong>(info.st_ino) == inode;
}
