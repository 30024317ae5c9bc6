// SPDX-License-Identifier: MIT
#include "LogFileWriter.h"

#include "LogLine.h"
#include "PathSafety.h"
#include "Settings.h"
#include "StatusLog.h"
#include "WriteAll.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

// Gathers status lines in memory and appends them to a log file in batches. A line comes from
// lineLogged through takeLine() into m_buffer, and flush() writes the buffer out at a separator
// line, at the size limit, when the timer ends, when the month or locale changes, and on
// destruction. A failure goes back into the same log through report(), with m_reporting keeping
// that entry out of the buffer. The log must therefore outlive the writer.
LogFileWriter::LogFileWriter(StatusLog &log, const Settings &settings, const QString &logsFolder,
                             QObject *parent)
    : QObject(parent), m_log(log), m_settings(settings), m_logsFolder(logsFolder)
{
    connect(
        &log, &StatusLog::lineLogged, this,
        [this](const QString &line, StatusKind, const QDateTime &when) { takeLine(line, when); });
    // takeLine() leaves a running timer alone, so the delay counts from the first waiting line and
    // a steady stream of lines cannot put the write off.
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(FlushDelayMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &LogFileWriter::flush);
}

LogFileWriter::~LogFileWriter()
{
    // A failure now has no status list left to be shown in.
    m_closing = true;
    flush();
}

void LogFileWriter::setLocale(const QLocale &locale)
{
    // The waiting lines still go to the file already chosen under the old locale.
    flush();
    m_locale = locale;
    // A null date matches no real month, so the next line builds the file name anew with the new
    // locale.
    m_bufferMonth = QDate();
}

QString LogFileWriter::logFilePath(const QDate &date) const
{
    return QDir(m_logsFolder).filePath(LogFileName(date, m_locale));
}

void LogFileWriter::takeLine(const QString &line, const QDateTime &when)
{
    // The report of a failure is itself a status line; it must not try the file again.
    if (m_reporting || m_settings.logStatus() != 1)
        return;
    // The file's name changes with the month only.
    const QDate day = when.date();
    if (day.year() != m_bufferMonth.year() || day.month() != m_bufferMonth.month()) {
        // This must come before m_bufferFile changes, or waiting lines of 31 January would land in
        // February's file.
        flush();
        m_bufferMonth = day;
        m_bufferFile = logFilePath(day);
    }
    m_buffer += (line + QStringLiteral("\r\n")).toUtf8();
    if (line == LogSeparator() || m_buffer.size() >= MaxBufferBytes)
        flush();
    else if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void LogFileWriter::flush()
{
    m_flushTimer.stop();
    if (m_buffer.isEmpty())
        return;
    // The buffer is emptied before anything can fail, so lines that cannot be written are dropped,
    // not retried, and a lasting failure cannot make it grow.
    const QByteArray data = std::exchange(m_buffer, QByteArray());
    QString why;
    if (!QFileInfo(m_logsFolder).isDir() && !MakePrivatePath(m_logsFolder, &why)) {
        report(Failure::Folder,
               ProcedureErrorText(
                   QStringLiteral("RunLog"), 75,
                   QStringLiteral("Cannot create the log folder '%1': %2").arg(m_logsFolder, why)));
        return;
    }
    // The lines name the account's user and hosts: a new file is the user's alone. A
    // symbolic link in the file's place is not followed.
    const QString &path = m_bufferFile;
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // errno is copied first, because building the message may change it.
        const int number = errno;
        report(Failure::Open,
               ProcedureErrorText(QStringLiteral("RunLog"), number,
                                  QStringLiteral("Cannot open the log file '%1': %2")
                                      .arg(path, QString::fromLocal8Bit(std::strerror(number)))));
        return;
    }
    const bool written = WriteAll(fd, data);
    // close() may overwrite errno, so the error of the write is kept before it. The file is closed
    // even after a failed write, and a failing close() counts as a write failure too, since some
    // file systems report lost data only then.
    const int saved = errno;
    if (::close(fd) != 0 || !written) {
        const int number = written ? errno : saved;
        report(Failure::Write,
               ProcedureErrorText(QStringLiteral("RunLog"), number,
                                  QStringLiteral("Cannot write to the log file '%1': %2")
                                      .arg(path, QString::fromLocal8Bit(std::strerror(number)))));
        return;
    }
    // A complete write ends the silence: each kind of failure can be reported again from here on.
    m_reported.clear();
}

void LogFileWriter::report(Failure failure, const QString &message)
{
    // Each kind of failure is logged once until a write succeeds, so a full disk does not add an
    // error entry for every batch.
    if (m_closing || m_reported.contains(static_cast<int>(failure)))
        return;
    m_reported.insert(static_cast<int>(failure));
    m_reporting = true;
    m_log.RunLog(message, StatusKind::Error);
    m_reporting = false;
}
