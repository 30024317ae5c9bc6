// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class StatusLog;
enum class StatusKind;

// Copies every status entry to a stream (standard error) with the syslog priority prefix
// that systemd's journal reads: <3> errors, <4> warnings, <6> the rest; the separator
// lines are left out. So `journalctl` shows what the window's status list shows. Each
// entry is one line and one write, so that other writers cannot cut into it.
class JournalWriter : public QObject
{
    Q_OBJECT

public:
    // The journal stamps every line itself: there the entry's own time is left out. On a
    // terminal the time stays.
    enum class Stamp
    {
        Keep,
        Omit
    };

    JournalWriter(StatusLog &log, int fd, Stamp stamp, QObject *parent = nullptr);

private:
    int m_fd;
    Stamp m_stamp;
};

// The line a status entry becomes; empty for a separator.
QByteArray JournalLine(const QString &line, StatusKind kind,
                       JournalWriter::Stamp stamp = JournalWriter::Stamp::Keep);

// Whether fd is the stream systemd connected to the journal: JOURNAL_STREAM holds its
// "device:inode", and is inherited by children whose streams may lead elsewhere.
bool StreamIsJournal(int fd, const QByteArray &journalStream);
