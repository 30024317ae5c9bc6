// SPDX-License-Identifier: MIT
#include "TestFiles.h"
#include "modCryptString.h"

#include <gtest/gtest.h>

namespace {

// Tests the cipher EnDeCrypt and the percent coding of URLEncode and URLDecode, first apart and
// then chained. The cipher is symmetric, so running it twice with one key gives back the plain
// text. The chain enciphers, encodes, decodes and deciphers, and the coded form must consist of
// letters, digits and percent signs.
TEST(EnDeCrypt, MatchesPublishedRc4Vectors)
{
    struct Vector
    {
        const char *key;
        const char *plain;
        const char *cipherHex;
    };
    const Vector vectors[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
    };
    for (const Vector &v : vectors) {
        const QByteArray cipher = EnDeCrypt(v.plain, v.key);
        EXPECT_EQ(cipher.toHex(), QByteArray(v.cipherHex)) << v.key;
        EXPECT_EQ(EnDeCrypt(cipher, v.key), QByteArray(v.plain)) << v.key;
    }
    EXPECT_TRUE(EnDeCrypt(QByteArray(), "Key").isEmpty());
}

TEST(URLCoding, EncodeAndDecodeTable)
{
    // The flag decides only how a space is written. A hyphen is coded in both forms, as are the
    // underscore, dot and tilde below.
    EXPECT_EQ(URLEncode("a b-c", false), QByteArray("a%20b%2Dc"));
    EXPECT_EQ(URLEncode("a b-c", true), QByteArray("a+b%2Dc"));
    EXPECT_EQ(URLEncode(QByteArray(1, '\n')), QByteArray("%0A"));
    EXPECT_EQ(URLEncode(QByteArray(1, '\xff')), QByteArray("%FF"));
    EXPECT_EQ(URLEncode("_.~Zz09"), QByteArray("%5F%2E%7EZz09"));

    struct Decode
    {
        QByteArray coded;
        QByteArray plain;
    };
    // Missing or invalid digits count as nothing: "ab%" ends in a zero byte and "ab%4" in the byte
    // 4. Results with a zero byte need an explicit length, as a C string would stop there.
    const Decode decodes[] = {
        {"a+b%41%4a", "a bAJ"},
        {"ab%", QByteArray("ab\0", 3)},
        {"ab%4", "ab\x04"},
        // A non-hex character ends the number but two characters are still skipped.
        {"%4Gx", "\x04x"},
        {"%zz1", QByteArray("\0"
                            "1",
                            2)},
        {"plain", "plain"},
    };
    for (const Decode &d : decodes)
        EXPECT_EQ(URLDecode(d.coded), d.plain) << d.coded.constData();
}

TEST(URLCoding, CipherRoundTripUsesOnlySafeCharacters)
{
    // All 256 byte values take part, including zero.
    QByteArray allBytes;
    for (int b = 0; b < 256; ++b)
        allBytes.append(static_cast<char>(b));
    const QByteArray texts[] = {QByteArray(), "x", "p@ss w\xc3\xb6rd!", allBytes,
                                QByteArray(5000, 'a')};
    for (const QByteArray &text : texts) {
        const QByteArray coded = URLEncode(EnDeCrypt(text, "Quietmarblegardens!"));
        EXPECT_TRUE(OnlyLettersDigitsPercent(QString::fromLatin1(coded)));
        EXPECT_EQ(EnDeCrypt(URLDecode(coded), "Quietmarblegardens!"), text);
    }
}

} // namespace
