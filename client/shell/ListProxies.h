// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QIcon>
#include <QIdentityProxyModel>

// What the window adds to the core models for showing them: pictures and colours.

// Gives each status entry the picture of its kind ("error", "search", "down", "info",
// "check", "note", "blank", "warning"); an unknown kind shows the blank picture.
class StatusIconProxy : public QIdentityProxyModel
{
    Q_OBJECT

public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    static QStringList kinds();

private:
    mutable QHash<QString, QIcon> m_icons;
};

// Colours the domain list after a download: green for a domain list, red for the
// provider's error answer.
class DomainLookProxy : public QIdentityProxyModel
{
    Q_OBJECT

public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};
