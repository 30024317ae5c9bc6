// SPDX-License-Identifier: MIT
#pragma once

#include <QProxyStyle>

// Every character of a password box shows as a filled lozenge. A style of its own does
// that for the boxes that take it; a style sheet would bring Qt's style-sheet machinery
// into the whole window.
class LozengePasswordStyle : public QProxyStyle
{
public:
    explicit LozengePasswordStyle(QObject *owner) { setParent(owner); }
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override;
};
