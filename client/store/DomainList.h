// SPDX-License-Identifier: MIT
#pragma once

#include "CoalescedCall.h"
#include "HostState.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QVector>

// One host of the account: its name, its update URL at the provider (the row's key,
// unique in the list), the address the provider last confirmed for it (or that it was
// found to resolve to), the status of the last run and the state of its last attempt.
struct DomainEntry
{
    QString domain;
    QString updateUrl;
    QString currentIp;
    QString status;
    bool enabled = true;
    HostState state;
};

// The row that earlier versions stored in place of the hosts when the provider refused the
// domain-list download: its text is the provider's answer, its key this word. It names no
// host and can never be updated.
inline bool IsErrorRow(const DomainEntry &entry)
{
    return entry.updateUrl == QLatin1String("error");
}

// Whether update runs take the entry: checked, and neither an error row nor a name with
// "ERROR" in capitals.
inline bool IsUpdatable(const DomainEntry &entry)
{
    return entry.enabled && !entry.domain.contains(QLatin1String("ERROR")) && !IsErrorRow(entry);
}

// The domain list shown on the Settings page. Columns: Domain (checkable), IP Address,
// Status. The engine, the download and the storage work on it without any widget, through
// count(), at() and the changers, which always see every entry. Views see appended
// entries in batches (CoalescedCall): a download appends one per line of the answer and
// lets the event loop turn in between, and a view laid out anew for each row would make
// the whole download grow with the square of the list.
class DomainList : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        DomainColumn = 0,
        AddressColumn = 1,
        StatusColumn = 2,
        ColumnCount = 3
    };

    // How the list looks: green text once a domain list was downloaded. The view maps
    // the look to its text colour.
    enum class Look
    {
        Plain,
        Domains
    };

    explicit DomainList(QObject *parent = nullptr);

    int count() const { return m_entries.size(); }
    const DomainEntry &at(int row) const { return m_entries.at(row); }
    int indexOfKey(const QString &updateUrl) const;

    // Adds an entry at the end. Refuses (returns false) an entry whose update URL is
    // already the key of another row.
    bool append(const DomainEntry &entry);
    void clear();
    void setAddressAndStatus(int row, const QString &address, const QString &status);
    void setHostState(int row, const HostState &state);
    // A change of the check mark emits checkMarkChanged().
    void setEnabled(int row, bool enabled);

    Look look() const { return m_look; }
    void setLook(Look look);

    // The provider refused the download: its answer stands above the list (refusal()),
    // while the entries stay as they were, in view and checkable, for the user, the engine
    // and the storage. The next clear() or change of look (a download that succeeded)
    // takes the answer away.
    void showRefusal(const QString &answer);
    QString refusal() const { return m_refusal; }

    // The rows the views know of: every entry but those appended since the last batch.
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

signals:
    // The check mark of the row was set or cleared.
    void checkMarkChanged(int row, bool checked);
    // The provider's answer to a refused download, or the empty text when it is gone.
    void refusalChanged(const QString &answer);

private:
    void showAppended();
    // Whether views know the entry of this row.
    bool isShown(int row) const { return row < m_shown; }
    void setRefusal(const QString &answer);

    QVector<DomainEntry> m_entries;
    int m_shown = 0; // the entries the views know of: the first ones
    CoalescedCall m_showAppended;
    QHash<QString, int> m_rowOfKey; // keeps loading a long list linear
    Look m_look = Look::Plain;
    QString m_refusal;
};
