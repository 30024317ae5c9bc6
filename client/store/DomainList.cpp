// SPDX-License-Identifier: MIT
#include "DomainList.h"

// A table model whose entries are stored at once but announced to the views in batches. append()
// adds to m_entries and to the map from update URL to row, then requests showAppended(), which
// inserts the waiting rows together. Until then m_shown, the row count the views know, lags behind
// m_entries.size(). Setters take rows of m_entries and signal data changes only for rows already
// shown.
DomainList::DomainList(QObject *parent)
    : QAbstractTableModel(parent), m_showAppended([this] { showAppended(); })
{}

int DomainList::indexOfKey(const QString &updateUrl) const
{
    return m_rowOfKey.value(updateUrl, -1);
}

bool DomainList::append(const DomainEntry &entry)
{
    // The update URL is the key, so two entries may share a domain name if their URLs differ.
    if (indexOfKey(entry.updateUrl) >= 0)
        return false;
    m_rowOfKey.insert(entry.updateUrl, static_cast<int>(m_entries.size()));
    m_entries.append(entry);
    m_showAppended.request();
    return true;
}

void DomainList::showAppended()
{
    // A reset by clear() or setLook() may have levelled the counts before a pending request runs.
    // With 5 shown of 5, the range below would be 5 to 4, which is invalid; with 3 shown of 5 it
    // is 3 to 4.
    if (m_shown == m_entries.size())
        return;
    beginInsertRows({}, m_shown, static_cast<int>(m_entries.size()) - 1);
    // Raised before endInsertRows(), because views ask for rowCount() as soon as that signals.
    m_shown = static_cast<int>(m_entries.size());
    endInsertRows();
}

void DomainList::clear()
{
    setRefusal(QString());
    if (m_entries.isEmpty())
        return;
    beginResetModel();
    m_entries.clear();
    m_rowOfKey.clear();
    // Back to zero with the entries, so a request still pending finds nothing to insert.
    m_shown = 0;
    endResetModel();
}

void DomainList::setAddressAndStatus(int row, const QString &address, const QString &status)
{
    DomainEntry &entry = m_entries[row];
    entry.currentIp = address;
    entry.status = status;
    // A row still waiting needs no signal: its view reads the new values once it is inserted.
    if (isShown(row))
        emit dataChanged(index(row, AddressColumn), index(row, StatusColumn));
}

void DomainList::setHostState(int row, const HostState &state)
{
    // No dataChanged here, since data() returns nothing from the state.
    m_entries[row].state = state;
}

void DomainList::setEnabled(int row, bool enabled)
{
    // Compared before the write: the view is refreshed either way, but checkMarkChanged goes out
    // only for a real change.
    const bool changed = enabled != m_entries.at(row).enabled;
    m_entries[row].enabled = enabled;
    if (isShown(row))
        emit dataChanged(index(row, DomainColumn), index(row, DomainColumn), {Qt::CheckStateRole});
    if (changed)
        emit checkMarkChanged(row, enabled);
}

void DomainList::setLook(Look look)
{
    setRefusal(QString());
    if (m_look == look)
        return;
    beginResetModel();
    m_look = look;
    // The reset makes views read everything again, so waiting rows are shown along with it.
    m_shown = static_cast<int>(m_entries.size());
    endResetModel();
}

void DomainList::showRefusal(const QString &answer)
{
    setRefusal(answer);
}

void DomainList::setRefusal(const QString &answer)
{
    if (m_refusal == answer)
        return;
    m_refusal = answer;
    emit refusalChanged(m_refusal);
}

int DomainList::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return m_shown;
}

int DomainList::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DomainList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    // Entries past m_shown exist but are not announced yet, so they yield nothing.
    if (index.row() >= m_shown)
        return {};
    const DomainEntry &entry = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case DomainColumn:
            return entry.domain;
        case AddressColumn:
            return entry.currentIp;
        case StatusColumn:
            return entry.status;
        }
        break;
    case Qt::CheckStateRole:
        if (index.column() == DomainColumn)
            return entry.enabled ? Qt::Checked : Qt::Unchecked;
        break;
    case Qt::ToolTipRole:
        return entry.updateUrl;
    }
    return {};
}

bool DomainList::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != DomainColumn ||
        !isShown(index.row()))
        return false;
    // Only Qt::Checked enables the entry; a partial check counts as off.
    setEnabled(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags DomainList::flags(const QModelIndex &index) const
{
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == DomainColumn)
        result |= Qt::ItemIsUserCheckable;
    return result;
}

QVariant DomainList::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case DomainColumn:
        return tr("Domain");
    case AddressColumn:
        return tr("IP Address");
    case StatusColumn:
        return tr("Status");
    }
    return {};
}
