// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

// The bytes of a digest as upper-case hexadecimal, two digits per byte, no separator.
QString HashToString(const QByteArray &digest);

// The text that authenticates the account at the provider's API: the SHA-1 digest of
// the user name, "|" and the password, exactly as typed, taken as UTF-8 bytes. The
// result is a credential; keep it out of logs and error texts (see MaskDigest).
QString AccountDigest(const QString &userName, const QString &password);

// Hides the value of every "sha" query item in text (a URL, or an error text that quotes
// one), so the account digest can be logged. The key is matched without regard to case
// and only where it starts a query item (after "?" or "&"); the value runs to the next
// "&", "#", quote, angle bracket or white space.
QString MaskDigest(const QString &text);
