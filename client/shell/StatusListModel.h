// SPDX-License-Identifier: MIT
#pragma once

#include "CoalescedCall.h"
#include "StatusLog.h"

#include <QAbstractListModel>
#include <QHash>
#include <QIcon>
#include <QVector>

// The status list as the window shows it: the status log's entries, each with the picture
// of its kind (StatusKindKey). Entries come over in batches (CoalescedCall): an
// update run logs several entries per host, a download one per line, and a burst then costs
// the view one insertion, one layout, one scroll to the newest entry and one repaint per
// batch instead of one of each per entry.
class StatusListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // A batch at most this often during a burst: an update run at a provider that answers
    // in 50 ms logs an entry every few tens of milliseconds, and each batch repaints the
    // whole list. Four times a second is as fast as anyone reads it.
    static constexpr int BatchIntervalMs = 250;

    explicit StatusListModel(const StatusLog &log, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

signals:
    // A batch has arrived; the newest entry is the last row.
    void entriesAdded();

private:
    void takeBatch();

    const StatusLog &m_log;
    QVector<StatusLog::Entry> m_rows;
    int m_unseen = 0; // entries logged since the last batch
    CoalescedCall m_batch;
    mutable QHash<int, QIcon> m_icons;
};
