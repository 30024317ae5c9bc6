// SPDX-License-Identifier: MIT
#include "ListProxies.h"

#include "DomainList.h"
#include "StatusLog.h"

#include <QColor>

QStringList StatusIconProxy::kinds()
{
    return {QStringLiteral("error"), QStringLiteral("search"), QStringLiteral("down"),
            QStringLiteral("info"),  QStringLiteral("check"),  QStringLiteral("note"),
            QStringLiteral("blank"), QStringLiteral("warning")};
}

QVariant StatusIconProxy::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DecorationRole)
        return QIdentityProxyModel::data(index, role);
    QString kind = QIdentityProxyModel::data(index, StatusLog::KindRole).toString();
    if (!kinds().contains(kind))
        kind = QStringLiteral("blank");
    auto found = m_icons.find(kind);
    if (found == m_icons.end())
        found = m_icons.insert(kind, QIcon(QStringLiteral(":/shell/status/%1.png").arg(kind)));
    return *found;
}

QVariant DomainLookProxy::data(const QModelIndex &index, int role) const
{
    if (role == Qt::ForegroundRole) {
        if (const auto *domains = qobject_cast<const DomainList *>(sourceModel())) {
            switch (domains->look()) {
            case DomainList::Look::Domains:
                return QColor(0, 128, 0);
            case DomainList::Look::Error:
                return QColor(255, 0, 0);
            case DomainList::Look::Plain:
                break;
            }
        }
    }
    return QIdentityProxyModel::data(index, role);
}
