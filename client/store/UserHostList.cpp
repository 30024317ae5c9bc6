// SPDX-License-Identifier: MIT
#include "UserHostList.h"

#include "HostStateKeys.h"
#include "LogLine.h"
#include "clsINI.h"

#include <QUrl>

namespace {

// Keeps the hosts the user added as a table with a check box, and moves the progress of each
// between its entry and its section of the ini file. LoadUserHostState and SaveUserHostState find
// the section through entry.host.name, so the configuration must be in the entry before either
// runs. The model itself never touches the file: its methods change m_entries and announce each
// change with Qt's model signals. change() replaces the configuration and drops the progress,
// while setProgress() replaces the progress and leaves the configuration.
const QString Confirmed4Key = QStringLiteral("Confirmed4");
const QString Confirmed6Key = QStringLiteral("Confirmed6");
const QString UnexpectedKey = QStringLiteral("UnexpectedNochg");

// Handed to LoadHostStateKeys and SaveHostStateKeys as the step from a key's name to the key in
// the file; here the name passes through unchanged.
QString KeyOf(const char *name)
{
    return QLatin1String(name);
}

// Success, family and check mark are left out, so changing only these keeps the confirmed
// addresses. The name is left out too; change() compares it itself.
bool SameAccount(const UserHost &a, const UserHost &b)
{
    return a.protocol == b.protocol && a.server == b.server && a.urlTemplate == b.urlTemplate &&
           a.user == b.user;
}

} // namespace

bool UserHostEntry::operator==(const UserHostEntry &other) const
{
    return host == other.host && state == other.state && confirmedIPv4 == other.confirmedIPv4 &&
           confirmedIPv6 == other.confirmedIPv6 &&
           unexpectedUnchanged == other.unexpectedUnchanged && status == other.status;
}

QStringList LoadUserHostState(clsINI &ini, UserHostEntry &entry)
{
    const QString section = UserHostSection(entry.host.name);
    const std::optional<HostState> state = LoadHostStateKeys(ini, section, KeyOf);
    bool ok = false;
    const QString unexpected = ini.GetKeyValue(section, UnexpectedKey, QString());
    // An absent key also gives ok false and 0, so the test below asks for emptiness first: ""
    // counts as 0 and "3" as 3, while "x" and "-1" are damage.
    const int count = unexpected.trimmed().toInt(&ok);
    entry.confirmedIPv4 = ini.GetKeyValue(section, Confirmed4Key, QString()).trimmed();
    entry.confirmedIPv6 = ini.GetKeyValue(section, Confirmed6Key, QString()).trimmed();
    if (!state || (!unexpected.isEmpty() && (!ok || count < 0))) {
        // Without a trusted state the host is sent at the next check: nothing is
        // confirmed any more.
        entry.state = HostState();
        entry.confirmedIPv4.clear();
        entry.confirmedIPv6.clear();
        entry.unexpectedUnchanged = 0;
        entry.status.clear();
        QStringList problems = ini.takeErrors();
        problems << ProcedureErrorText(QStringLiteral("LoadUserHosts"), 13,
                                       QStringLiteral("[") + section +
                                           QStringLiteral("] has a damaged state of its last "
                                                          "update; it is sent at the next check."));
        return problems;
    }
    entry.state = *state;
    entry.unexpectedUnchanged = unexpected.isEmpty() ? 0 : count;
    // The status text has no key of its own; it is made again from the loaded outcome.
    entry.status = HostStatusText(entry.state.outcome);
    return ini.takeErrors();
}

QStringList SaveUserHostState(clsINI &ini, const UserHostEntry &entry)
{
    const QString section = UserHostSection(entry.host.name);
    const clsINI::Batch batch(ini);
    SaveHostStateKeys(ini, section, KeyOf, entry.state);
    // A count of 0 becomes an empty value, which the loop turns into a deleted key.
    const QList<QPair<QString, QString>> values = {
        {Confirmed4Key, entry.confirmedIPv4},
        {Confirmed6Key, entry.confirmedIPv6},
        {UnexpectedKey,
         entry.unexpectedUnchanged > 0 ? QString::number(entry.unexpectedUnchanged) : QString()},
    };
    for (const auto &[key, value] : values) {
        // A missing key reads as empty, so an empty value without a key needs no deletion. With
        // "2" stored and a count of 0, the two differ and the key goes.
        if (ini.GetKeyValue(section, key, QString()) == value)
            continue;
        if (value.isEmpty())
            ini.DeleteKey(section, key);
        else
            ini.SaveKeyValue(section, key, value);
    }
    return ini.takeErrors();
}

QString UserHostProviderText(const UserHost &host)
{
    if (host.protocol == UserHost::Protocol::Dyndns2)
        return QStringLiteral("dyndns2 at ") + host.server;
    // The template's host only: its path and query may hold the account's token.
    const QString server = QUrl(host.urlTemplate).host();
    // A template in which QUrl finds no host shows as plain "URL".
    return server.isEmpty() ? QStringLiteral("URL") : QStringLiteral("URL at ") + server;
}

// An address confirmed for a family the host no longer sends stays in the entry but is not shown.
QString UserHostAddressText(const UserHostEntry &entry)
{
    QStringList addresses;
    if (entry.host.sendsIPv4() && !entry.confirmedIPv4.isEmpty())
        addresses << entry.confirmedIPv4;
    if (entry.host.sendsIPv6() && !entry.confirmedIPv6.isEmpty())
        addresses << entry.confirmedIPv6;
    return addresses.join(QStringLiteral(", "));
}

UserHostList::UserHostList(QObject *parent) : QAbstractTableModel(parent) {}

int UserHostList::indexOfName(const QString &name) const
{
    for (int row = 0; row < count(); ++row) {
        if (m_entries.at(row).host.name.compare(name, Qt::CaseInsensitive) == 0)
            return row;
    }
    return -1;
}

// The entries are taken as they come: names are not compared, and no checkMarkChanged() is
// emitted.
void UserHostList::reset(const QList<UserHostEntry> &entries)
{
    beginResetModel();
    m_entries = entries;
    endResetModel();
}

bool UserHostList::add(const UserHost &host)
{
    // The name is tested before beginInsertRows(), because an insertion once announced has to be
    // completed.
    if (indexOfName(host.name) >= 0)
        return false;
    beginInsertRows({}, count(), count());
    m_entries.append(UserHostEntry{host, {}, {}, {}, 0, {}});
    endInsertRows();
    return true;
}

// row must be a valid row, and the new name is not compared with the other rows.
void UserHostList::change(int row, const UserHost &host)
{
    UserHostEntry &entry = m_entries[row];
    // This must run while the entry still holds the old configuration. The comparison minds letter
    // case: "Home" changed to "home" drops both addresses, a changed family drops neither.
    if (!SameAccount(entry.host, host) || entry.host.name != host.name) {
        entry.confirmedIPv4.clear();
        entry.confirmedIPv6.clear();
    }
    const bool markChanged = entry.host.enabled != host.enabled;
    entry.host = host;
    entry.state = HostState();
    entry.unexpectedUnchanged = 0;
    entry.status.clear();
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    // Emitted last, so that a listener calling at(row) finds the new configuration and the cleared
    // state.
    if (markChanged)
        emit checkMarkChanged(row, host.enabled);
}

// Takes the row out of the list only; the section in the file is RemoveUserHost's work. Later rows
// move up by one.
void UserHostList::remove(int row)
{
    beginRemoveRows({}, row, row);
    m_entries.removeAt(row);
    endRemoveRows();
}

// The configuration in the given entry is ignored, so one changed in the list since that entry was
// copied is not overwritten.
void UserHostList::setProgress(int row, const UserHostEntry &entry)
{
    UserHostEntry &kept = m_entries[row];
    kept.state = entry.state;
    kept.confirmedIPv4 = entry.confirmedIPv4;
    kept.confirmedIPv6 = entry.confirmedIPv6;
    kept.unexpectedUnchanged = entry.unexpectedUnchanged;
    kept.status = entry.status;
    emit dataChanged(index(row, AddressColumn), index(row, StatusColumn));
}

void UserHostList::setEnabled(int row, bool enabled)
{
    // An unchanged mark emits nothing, so a listener that sets the same mark again starts no loop.
    if (m_entries.at(row).host.enabled == enabled)
        return;
    // Unlike change(), this leaves state, count and status as they are.
    m_entries[row].host.enabled = enabled;
    emit dataChanged(index(row, HostColumn), index(row, HostColumn), {Qt::CheckStateRole});
    emit checkMarkChanged(row, enabled);
}

int UserHostList::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : count();
}

int UserHostList::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant UserHostList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const UserHostEntry &entry = m_entries.at(index.row());
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case HostColumn:
            return entry.host.name;
        case ProviderColumn:
            return UserHostProviderText(entry.host);
        case AddressColumn:
            return UserHostAddressText(entry);
        case StatusColumn:
            return entry.status;
        }
    }
    if (role == Qt::CheckStateRole && index.column() == HostColumn)
        return entry.host.enabled ? Qt::Checked : Qt::Unchecked;
    // The tool tip gives the stored answer behind the short status; without an answer there is
    // none.
    if (role == Qt::ToolTipRole && index.column() == StatusColumn && !entry.state.answer.isEmpty())
        return entry.state.answer;
    return {};
}

bool UserHostList::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != HostColumn ||
        index.row() >= count())
        return false;
    // Only the number of Qt::Checked, 2, sets the mark. A partial check (1) clears it, and so does
    // a bool true, which converts to 1.
    setEnabled(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags UserHostList::flags(const QModelIndex &index) const
{
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == HostColumn)
        result |= Qt::ItemIsUserCheckable;
    return result;
}

QVariant UserHostList::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case HostColumn:
        return tr("Host");
    case ProviderColumn:
        return tr("Provider");
    case AddressColumn:
        return tr("IP Address");
    case StatusColumn:
        return tr("Status");
    }
    return {};
}
