// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QDate>
#include <QLocale>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

class Settings;
class StatusLog;

// Appends every status line to the month's log file while the LogStatus setting is
// checked: <logs folder>/<YYYY MMMM>.log, UTF-8, CR LF. An update run over many hosts logs
// several lines per host, so lines are collected and the file is opened once for all of
// them: at the end of every operation (its separator line), when MaxBufferBytes are
// collected, FlushDelayMs after the first line not yet written, and when the writer goes
// away (every way the program ends, SIGTERM included, destroys it). The folder is created
// when missing; folders and files it creates are the user's alone (0700, 0600). A failure
// is put into the status log once per kind of failure until lines are written again; the
// lines that failed are dropped and the next ones try again.
class LogFileWriter : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype MaxBufferBytes = qsizetype{64} * 1024;
    static constexpr int FlushDelayMs = 1000;

    LogFileWriter(StatusLog &log, const Settings &settings, const QString &logsFolder,
                  QObject *parent = nullptr);
    ~LogFileWriter() override;

    // The language of the month names in the file names.
    void setLocale(const QLocale &locale);
    QString logsFolder() const { return m_logsFolder; }
    QString logFilePath(const QDate &date) const;

    // Writes the lines collected so far.
    void flush();

private:
    enum class Failure
    {
        Folder,
        Open,
        Write
    };

    void takeLine(const QString &line, const QDateTime &when);
    void report(Failure failure, const QString &message);

    StatusLog &m_log;
    const Settings &m_settings;
    QString m_logsFolder;
    QLocale m_locale;
    QSet<int> m_reported;
    bool m_reporting = false;
    bool m_closing = false;
    QByteArray m_buffer;
    QDate m_bufferMonth; // a day of the month whose file the collected lines belong to
    QString m_bufferFile;
    QTimer m_flushTimer;
};
