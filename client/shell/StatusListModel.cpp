// SPDX-License-Identifier: MIT
#include "StatusListModel.h"

#include "ListProxies.h"
#include "ShellIcons.h"

// Shows the status log from its own copy of the entries, brought up to date in batches. A logged
// line only raises m_unseen and requests a run of m_batch; takeBatch() then carries the change
// into m_rows, where rows and their data are read. Entries logged before construction count as
// unseen and are taken at once, so the model starts filled.
StatusListModel::StatusListModel(const StatusLog &log, QObject *parent)
    : QAbstractListModel(parent), m_log(log), m_batch([this] { takeBatch(); }, BatchIntervalMs)
{
    connect(&log, &StatusLog::lineLogged, this, [this] {
        ++m_unseen;
        m_batch.request();
    });
    m_unseen = log.count();
    takeBatch();
}

void StatusListModel::takeBatch()
{
    // The log only appends and drops its oldest entries: its newest ones are the unseen
    // ones, and of ours only those stay that the log still holds.
    const int total = m_log.count();
    // More lines may arrive between two batches than the log keeps, so the count is capped at what
    // it still holds.
    const int added = qMin(m_unseen, total);
    m_unseen = 0;
    if (added == 0)
        return;
    // With 100 rows here and a log of 100 entries, 5 of them new, 100 - (100 - 5) = 5 of the
    // oldest rows go.
    const int dropped = m_rows.size() - (total - added);
    if (dropped > 0) {
        beginRemoveRows({}, 0, dropped - 1);
        m_rows.remove(0, dropped);
        endRemoveRows();
    }
    const int first = m_rows.size();
    beginInsertRows({}, first, first + added - 1);
    for (int i = total - added; i < total; ++i)
        m_rows.append(m_log.at(i));
    endInsertRows();
    emit entriesAdded();
}

int StatusListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

QVariant StatusListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const StatusLog::Entry &entry = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return entry.line;
    case StatusLog::KindRole:
        return static_cast<int>(entry.kind);
    case Qt::DecorationRole: {
        const int kind = static_cast<int>(entry.kind);
        // A kind's icon is loaded when first asked for and reused afterwards, so repaints do not
        // decode the picture again.
        auto found = m_icons.find(kind);
        if (found == m_icons.end()) {
            const QString key = StatusKindKey(entry.kind);
            found =
                m_icons.insert(kind, SmallIcon(QStringLiteral(":/shell/status/%1.png").arg(key)));
        }
        return *found;
    }
    default:
        return {};
    }
}

QVariant StatusListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return m_log.headerData(section, orientation, role);
}
