// SPDX-License-Identifier: MIT
#pragma once

#include "StatusLog.h"

#include <QStringList>

// The messages of one kind that a status log takes while this lives, without the time in
// front ("01/03/2027 05:01:40 PM : "): why a store's write failed, for a command's answer.
class LogEntries
{
public:
    LogEntries(StatusLog &log, StatusKind kind)
        : m_connection(QObject::connect(
              &log, &StatusLog::lineLogged,
              [this, kind](const QString &line, StatusKind logged, const QDateTime &) {
                  if (logged == kind)
                      m_lines << line.section(QStringLiteral(" : "), 1);
              }))
    {}
    ~LogEntries() { QObject::disconnect(m_connection); }
    LogEntries(const LogEntries &) = delete;
    LogEntries &operator=(const LogEntries &) = delete;

    QString first() const { return m_lines.value(0); }
    const QStringList &lines() const { return m_lines; }

private:
    QStringList m_lines;
    QMetaObject::Connection m_connection;
};
