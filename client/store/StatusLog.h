// SPDX-License-Identifier: MIT
#pragma once

#include "LogLine.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QVector>
#include <functional>

// What a status entry reports; the list shows a picture for each. The order is the one
// of the list's pictures.
enum class StatusKind
{
    Error,   // a failure
    Search,  // has a picture; no entry uses it
    Down,    // the download of the domain list begins
    Info,    // progress and ordinary results
    Check,   // a host updated successfully
    Note,    // a newer program version is available
    Blank,   // the separator, and entries of no particular kind
    Warning, // a host already up to date, and other cautions
};

// The status list: every progress report, result and error of the client, newest last,
// at most MaxEntries entries. The window shows it; the monthly log file writer listens
// to lineLogged().
class StatusLog : public QAbstractListModel
{
    Q_OBJECT

public:
    static constexpr int MaxEntries = 100;
    enum Role
    {
        KindRole = Qt::UserRole + 1 // the entry's StatusKind, as an int
    };

    struct Entry
    {
        QString line;
        StatusKind kind;
    };

    using Clock = std::function<QDateTime()>;

    explicit StatusLog(QObject *parent = nullptr);

    // Adds a time-stamped entry; an empty message adds the separator line. Control
    // characters and line breaks in the message are replaced, so that no text can add
    // lines of its own.
    void RunLog(const QString &message, StatusKind kind);
    // The separator that closes each larger operation.
    void addSeparator() { RunLog(QString(), StatusKind::Blank); }
    // "<procedure> Error: (<number>) <description>", of kind Error.
    void logError(const QString &procedure, int number, const QString &description);

    void setClock(Clock clock) { m_clock = std::move(clock); }
    // The locale whose date and time separators and AM/PM designators the lines use.
    void setLocale(const QLocale &locale) { m_format = LogLineFormat(locale); }
    int count() const { return m_entries.size(); }
    const Entry &at(int row) const { return m_entries.at(row); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

signals:
    // Emitted after every entry with the line as shown and its kind; the list has
    // already been trimmed and the new entry is the last one.
    void lineLogged(const QString &line, StatusKind kind, const QDateTime &when);

private:
    QVector<Entry> m_entries;
    Clock m_clock;
    LogLineFormat m_format;
};
