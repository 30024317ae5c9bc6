// SPDX-License-Identifier: MIT
#pragma once

#include <QIdentityProxyModel>

// What the window adds to the core models for showing them: the keys of the status
// kinds' pictures (StatusListModel shows them) and the domain list's colours.

enum class StatusKind;

// The key of a kind's picture: "error", "search", "down", "info", "check", "note",
// "blank", "warning" (the picture is ":/shell/status/<key>.png").
QString StatusKindKey(StatusKind kind);
// The kind of a key; an unknown key is Blank.
StatusKind StatusKindOfKey(const QString &key);

// Colours the domain list after a download: green for a domain list, red for the
// provider's error answer.
class DomainLookProxy : public QIdentityProxyModel
{
    Q_OBJECT

public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};
