// SPDX-License-Identifier: MIT
#include "LozengePasswordStyle.h"

// Answers the password character hint with U+25C6, the black diamond, and leaves other hints to
// the base style.
int LozengePasswordStyle::styleHint(StyleHint hint, const QStyleOption *option,
                                    const QWidget *widget, QStyleHintReturn *returnData) const
{
    if (hint == SH_LineEdit_PasswordCharacter)
        return 0x25c6;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
