// SPDX-License-Identifier: MIT
#pragma once

#include <QLocale>
#include <QObject>
#include <QSet>
#include <QString>

class Settings;
class StatusLog;

// Appends every status line to the month's log file while the LogStatus setting is
// checked: <logs folder>/<YYYY MMMM>.log, UTF-8, CR LF, the file opened and closed for
// each line so nothing is lost when the program dies. The folder is created when
// missing; folders and files it creates are the user's alone (0700, 0600). A failure is put into
// the status log once per kind of failure until a line is written again; the next line tries again.
class LogFileWriter : public QObject
{
    Q_OBJECT

public:
    LogFileWriter(StatusLog &log, const Settings &settings, const QString &logsFolder,
                  QObject *parent = nullptr);

    void setLocale(const QLocale &locale) { m_locale = locale; }
    QString logsFolder() const { return m_logsFolder; }
    QString logFilePath(const QDate &date) const;

private:
    enum class Failure
    {
        Folder,
        Open,
        Write
    };

    void writeLine(const QString &line, const QDateTime &when);
    void report(Failure failure, const QString &message);

    StatusLog &m_log;
    const Settings &m_settings;
    QString m_logsFolder;
    QLocale m_locale;
    QSet<int> m_reported;
    bool m_reporting = false;
};
