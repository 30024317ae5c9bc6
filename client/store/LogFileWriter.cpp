// SPDX-License-Identifier: MIT
#include "LogFileWriter.h"

#include "LogLine.h"
#include "Settings.h"
#include "StatusLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

LogFileWriter::LogFileWriter(StatusLog &log, const Settings &settings, const QString &logsFolder,
                             QObject *parent)
    : QObject(parent), m_log(log), m_settings(settings), m_logsFolder(logsFolder)
{
    connect(&log, &StatusLog::lineLogged, this,
            [this](const QString &line, const QString &, const QDateTime &when) {
                writeLine(line, when);
            });
}

QString LogFileWriter::logFilePath(const QDate &date) const
{
    return QDir(m_logsFolder).filePath(LogFileName(date, m_locale));
}

void LogFileWriter::writeLine(const QString &line, const QDateTime &when)
{
    // The report of a failure is itself a status line; it must not try the file again.
    if (m_reporting || m_settings.logStatus() != 1)
        return;
    if (!QFileInfo(m_logsFolder).isDir() && !QDir().mkpath(m_logsFolder)) {
        report(Failure::Folder,
               QStringLiteral("RunLog Error: (75) Cannot create the log folder '%1'.")
                   .arg(m_logsFolder));
        return;
    }
    QFile file(logFilePath(when.date()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        report(Failure::Open, QStringLiteral("RunLog Error: (%1) Cannot open the log file '%2': %3")
                                  .arg(file.error())
                                  .arg(file.fileName(), file.errorString()));
        return;
    }
    const QByteArray data = (line + QStringLiteral("\r\n")).toUtf8();
    if (file.write(data) != data.size() || !file.flush()) {
        report(Failure::Write,
               QStringLiteral("RunLog Error: (%1) Cannot write to the log file '%2': %3")
                   .arg(file.error())
                   .arg(file.fileName(), file.errorString()));
        return;
    }
    file.close();
    m_reported.clear();
}

void LogFileWriter::report(Failure failure, const QString &message)
{
    if (m_reported.contains(static_cast<int>(failure)))
        return;
    m_reported.insert(static_cast<int>(failure));
    m_reporting = true;
    m_log.RunLog(message, QStringLiteral("error"));
    m_reporting = false;
}
