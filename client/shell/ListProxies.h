// SPDX-License-Identifier: MIT
#pragma once

#include "StatusKindKeys.h"

#include <QIdentityProxyModel>

// What the window adds to the core models for showing them: the lists' colours
// (the status kinds' pictures are named by StatusKindKey).

// Colours the domain list after a download: green for a domain list, red for the
// provider's error answer.
class DomainLookProxy : public QIdentityProxyModel
{
    Q_OBJECT

public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};

// Colours the status column of the user's hosts by the last attempt's outcome: green for
// a confirmed address, red for a refusal or no answer, as the window shows outcomes.
class UserHostLookProxy : public QIdentityProxyModel
{
    Q_OBJECT

public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};
