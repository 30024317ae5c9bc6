// SPDX-License-Identifier: MIT
#include "ListProxies.h"

#include "DomainList.h"

#include <QColor>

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
