// SPDX-License-Identifier: MIT
#pragma once

#include <QStyledItemDelegate>

// Draws a list's entries as usual; an entry that its column cuts shows its whole text as
// its tooltip.
class CutTextToolTip : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
};
