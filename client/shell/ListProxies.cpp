// SPDX-License-Identifier: MIT
#include "ListProxies.h"

#include "DomainList.h"
#include "UserHostList.h"

#include <QColor>

// Colours list entries without touching the source models: each proxy answers the foreground role
// from the source's own state and passes everything else through. A source of another type, or a
// state without a colour, falls back to the source's own answer.
QVariant DomainLookProxy::data(const QModelIndex &index, int role) const
{
    if (role == Qt::ForegroundRole) {
        if (const auto *domains = qobject_cast<const DomainList *>(sourceModel())) {
            switch (domains->look()) {
            case DomainList::Look::Domains:
                return QColor(0, 128, 0);
            case DomainList::Look::Plain:
                break;
            }
        }
    }
    return QIdentityProxyModel::data(index, role);
}

QVariant UserHostLookProxy::data(const QModelIndex &index, int role) const
{
    if (role == Qt::ForegroundRole && index.column() == UserHostList::StatusColumn) {
        if (const auto *hosts = qobject_cast<const UserHostList *>(sourceModel())) {
            // An identity proxy keeps the rows as they are, so this row is also the source's. The
            // switch has no default, which lets the compiler warn about an outcome added later.
            switch (hosts->at(index.row()).state.outcome) {
            case HostOutcome::Updated:
            case HostOutcome::Current:
                return QColor(0, 128, 0);
            case HostOutcome::Refused:
            case HostOutcome::NotReached:
            case HostOutcome::Stopped:
                return QColor(255, 0, 0);
            case HostOutcome::None:
                break;
            }
        }
    }
    return QIdentityProxyModel::data(index, role);
}
