// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringView>

// Cut text at the first occurrence of delimiter (searched without regard to case):
// returns the part before it (with the delimiter when excludeDelimiter is false) and
// leaves the part after it in text. A count other than 0 then takes that many
// characters from the front of what remains instead. Returns "" and leaves text alone
// when neither applies or text is empty. A negative count is ignored.
QString LeftBite(QString &text, const QString &delimiter, int count, bool excludeDelimiter);

// The mirror image of LeftBite: cuts at the last occurrence of delimiter and returns
// the part after it (prefixed by the delimiter when excludeDelimiter is false), leaving
// the part before it in text; a count takes characters from the end.
QString RightBite(QString &text, const QString &delimiter, int count, bool excludeDelimiter);

// The text without the space characters at both ends. Only the space counts: tabs and
// line ends belong to the text (a host name, an answer, a tag's text) as it stands.
QStringView TrimSpaces(QStringView text);
