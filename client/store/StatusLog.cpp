// SPDX-License-Identifier: MIT
#include "StatusLog.h"

#include "LogLine.h"

StatusLog::StatusLog(QObject *parent)
    : QAbstractListModel(parent), m_clock([] { return QDateTime::currentDateTime(); })
{}

void StatusLog::RunLog(const QString &message, const QString &kind)
{
    const QString entryKind = kind.isEmpty() ? QStringLiteral("blank") : kind;
    const QDateTime when = m_clock();
    const QString line = FormatLogLine(message, when, m_locale);

    const int row = m_entries.size();
    beginInsertRows({}, row, row);
    m_entries.append({line, entryKind});
    endInsertRows();
    if (m_entries.size() > MaxEntries) {
        beginRemoveRows({}, 0, 0);
        m_entries.removeFirst();
        endRemoveRows();
    }
    emit lineLogged(line, entryKind, when);
}

int StatusLog::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_entries.size();
}

QVariant StatusLog::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const Entry &entry = m_entries.at(index.row());
    if (role == Qt::DisplayRole)
        return entry.line;
    if (role == KindRole)
        return entry.kind;
    return {};
}

QVariant StatusLog::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return tr("Status Message");
    return {};
}
