// SPDX-License-Identifier: MIT
#pragma once

#include "HostState.h"
#include "UserHosts.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>

class clsINI;

// A host the user added, as the running client keeps it: its configuration and what the
// engine knows of it. The confirmed addresses decide whether an update is sent (never a
// name lookup): a family is sent when the current address differs from the one the
// provider last confirmed, or when the run is forced. They are kept across restarts.
struct UserHostEntry
{
    UserHost host;
    HostState state;
    QString confirmedIPv4; // the address the provider last confirmed; empty: none
    QString confirmedIPv6;
    // "nochg" answers in a row to requests that changed the address: providers take a
    // client that keeps sending an unchanged address for an abusive one.
    int unexpectedUnchanged = 0;
    QString status; // the status column's text, as the provider's hosts have it

    bool operator==(const UserHostEntry &other) const;
};

// The state keys of a user host, beside its configuration in its "[Host NAME]" section:
// State, LastAttempt, NextAttempt, RetryMinutes and Answer as the provider's hosts have
// them, Confirmed4, Confirmed6 and UnexpectedNochg. A damaged state is dropped with a
// sentence; the host is then sent at the next check.
QStringList LoadUserHostState(clsINI &ini, UserHostEntry &entry);
QStringList SaveUserHostState(clsINI &ini, const UserHostEntry &entry);

// The hosts the user added, for the engine, the Settings page and tarvioctl. Columns: Host
// (checkable), Provider, IP Address, Status.
class UserHostList : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        HostColumn = 0,
        ProviderColumn = 1,
        AddressColumn = 2,
        StatusColumn = 3,
        ColumnCount = 4
    };

    explicit UserHostList(QObject *parent = nullptr);

    int count() const { return static_cast<int>(m_entries.size()); }
    const UserHostEntry &at(int row) const { return m_entries.at(row); }
    // The row of the host with this name (any letter case); -1 for none.
    int indexOfName(const QString &name) const;

    // Replaces every entry (loading).
    void reset(const QList<UserHostEntry> &entries);
    // Adds a new host at the end, without a state; false when the name is taken.
    bool add(const UserHost &host);
    // The user changed the host: the new configuration, and its state starts afresh (a
    // stopped host is sent again). The confirmed addresses are kept when the host is the
    // same account at the same provider, so that a changed check mark sends nothing new.
    void change(int row, const UserHost &host);
    void remove(int row);
    // What an attempt left: the state, the confirmed addresses, the count and the status.
    void setProgress(int row, const UserHostEntry &entry);
    // A change of the check mark emits checkMarkChanged().
    void setEnabled(int row, bool enabled);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

signals:
    void checkMarkChanged(int row, bool checked);

private:
    QList<UserHostEntry> m_entries;
};

// The Provider column's text: "dyndns2 at SERVER", or the update URL's host for a URL.
QString UserHostProviderText(const UserHost &host);
// The IP Address column's text: the confirmed addresses of the host's families.
QString UserHostAddressText(const UserHostEntry &entry);
