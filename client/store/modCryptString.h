// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

// The three byte-level text functions behind the enciphered entries of tarvio.ini.
// Texts are handled as their UTF-8 bytes by the callers.

// RC4 as published, applied to every byte (no IV, nothing dropped), so the same call
// both enciphers and deciphers. An empty key leaves the text as it is; the store never
// passes one (an empty CipherKey setting falls back to the default key).
QByteArray EnDeCrypt(const QByteArray &text, const QByteArray &key);

// Keeps ASCII letters and digits, turns a blank into "%20" (or "+" when spaceAsPlus is
// set) and every other byte into "%" and two uppercase hex digits.
QByteArray URLEncode(const QByteArray &text, bool spaceAsPlus = false);

// "+" becomes a blank; "%" reads up to two hex digits (stopping at the first non-hex
// character, none giving 0) and always skips two characters. A cut-short escape at the
// end still yields its byte.
QByteArray URLDecode(const QByteArray &text);
