// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayView>
#include <QString>

// What a server sent, fit to be quoted in a message: the first maxBytes bytes, of which
// only printable ASCII is kept (control characters could break a log line).
inline QString PrintableExcerpt(QByteArrayView text, qsizetype maxBytes)
{
    QString out;
    for (char c : text.first(qMin(text.size(), maxBytes))) {
        if (c >= 0x20 && c < 0x7f)
            out += QLatin1Char(c);
    }
    return out;
}
