// SPDX-License-Identifier: MIT
#include "HashToString.h"

#include <QCryptographicHash>

// Builds the account digest and masks it in text. AccountDigest() hashes the joined name and
// password and has HashToString() write the bytes out; MaskDigest() scans finished text and
// replaces the values it finds.
QString HashToString(const QByteArray &digest)
{
    static const char digits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(digest.size() * 2);
    for (const char c : digest) {
        // A plain char may be signed, and a negative one would index outside digits. As unsigned,
        // 0xA7 gives "A", then "7".
        const auto byte = static_cast<unsigned char>(c);
        text.append(QLatin1Char(digits[byte >> 4]));
        text.append(QLatin1Char(digits[byte & 0x0F]));
    }
    return text;
}

QString AccountDigest(const QString &userName, const QString &password)
{
    const QByteArray input = (userName + QLatin1Char('|') + password).toUtf8();
    return HashToString(QCryptographicHash::hash(input, QCryptographicHash::Sha1));
}

namespace {

bool endsValue(QChar c)
{
    switch (c.unicode()) {
    case '&':
    case '#':
    case '"':
    case '\'':
    case '<':
    case '>':
        return true;
    default:
        return c.isSpace();
    }
}

} // namespace

QString MaskDigest(const QString &text)
{
    static const QLatin1String key("sha=");
    static const QLatin1String mask("****");
    QString masked;
    qsizetype copiedUpTo = 0;
    qsizetype pos = 0;
    while ((pos = text.indexOf(key, pos, Qt::CaseInsensitive)) >= 0) {
        const qsizetype valueStart = pos + key.size();
        // Testing for position 0 first keeps at(pos - 1) inside the text. A key inside a longer
        // name, as in "?xsha=1", is passed over.
        if (pos == 0 ||
            (text.at(pos - 1) != QLatin1Char('?') && text.at(pos - 1) != QLatin1Char('&'))) {
            pos = valueStart;
            continue;
        }
        qsizetype valueEnd = valueStart;
        while (valueEnd < text.size() && !endsValue(text.at(valueEnd)))
            ++valueEnd;
        // In "?a=1&sha=AB12&b=2" this copies the first 9 characters, the mask replaces AB12, and
        // the scan goes on at 13.
        masked.append(QStringView(text).mid(copiedUpTo, valueStart - copiedUpTo));
        if (valueEnd > valueStart)
            masked.append(mask);
        copiedUpTo = valueEnd;
        pos = valueEnd;
    }
    // Each masked item moves copiedUpTo past its key, so zero means no item was found.
    if (copiedUpTo == 0)
        return text;
    masked.append(QStringView(text).mid(copiedUpTo));
    return masked;
}
