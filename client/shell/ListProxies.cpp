// SPDX-License-Identifier: MIT
#include "ListProxies.h"

#include "DomainList.h"
#include "StatusLog.h"

#include <QColor>

namespace {
constexpr StatusKind AllKinds[] = {StatusKind::Error, StatusKind::Search, StatusKind::Down,
                                   StatusKind::Info,  StatusKind::Check,  StatusKind::Note,
                                   StatusKind::Blank, StatusKind::Warning};
} // namespace

QString StatusKindKey(StatusKind kind)
{
    switch (kind) {
    case StatusKind::Error:
        return QStringLiteral("error");
    case StatusKind::Search:
        return QStringLiteral("search");
    case StatusKind::Down:
        return QStringLiteral("down");
    case StatusKind::Info:
        return QStringLiteral("info");
    case StatusKind::Check:
        return QStringLiteral("check");
    case StatusKind::Note:
        return QStringLiteral("note");
    case StatusKind::Blank:
        break;
    case StatusKind::Warning:
        return QStringLiteral("warning");
    }
    return QStringLiteral("blank");
}

StatusKind StatusKindOfKey(const QString &key)
{
    for (const StatusKind kind : AllKinds) {
        if (StatusKindKey(kind) == key)
            return kind;
    }
    return StatusKind::Blank;
}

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
