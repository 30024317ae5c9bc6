// SPDX-License-Identifier: MIT
#include "HashToString.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

// Pins down three text helpers: one that turns bytes into hexadecimal digits, one that digests a
// user name and password, and one that hides such a digest inside a longer text. The expected
// digests are written out as literals, so a change of letter case, separator or text encoding
// shows up as a failed comparison. The last two tests walk a table of rows, and a trace names the
// failing row.
TEST(HashToString, WritesEveryByteAsTwoUpperCaseDigits)
{
    // QString treats a null and an empty string as equal, so either result passes here.
    EXPECT_EQ(HashToString(QByteArray()), QString());
    // Bytes below 0x10 keep their leading zero: 0x0f becomes "0F", so the digit count stays twice
    // the byte count.
    EXPECT_EQ(HashToString(QByteArray::fromHex("000fa0ff")), QStringLiteral("000FA0FF"));
    EXPECT_EQ(HashToString(QCryptographicHash::hash("abc", QCryptographicHash::Sha1)),
              QStringLiteral("A9993E364706816ABA3E25717850C26C9CD0D89D"));
}

TEST(AccountDigest, HashesUserBarPasswordAsTyped)
{
    struct Case
    {
        const char *user;
        const char *password;
        const char *digest;
    };
    // The escape \xb6 ends at the "r" because r is no hexadecimal digit; a letter from a to f
    // there would be swallowed into the escape.
    const Case cases[] = {
        {"Alice", "Secret", "51A1EAA35D620F89B8B5640A0BC4A69226EF3DF0"},
        // An empty password still hashes the user name followed by "|".
        {"user", "", "1499D68683812177CB8F0B7A2AAA391A0BBF15FB"},
        {"", "", "3EB416223E9E69E6BB8EE19793911AD1AD2027D8"},
        // Non-ASCII characters go in as UTF-8; blanks are not trimmed.
        {"j\xc3\xb6rg", "p w", "F138679A0E5A7B3F4DC4A03B385150B549443E7D"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user);
        EXPECT_EQ(AccountDigest(QString::fromUtf8(c.user), QString::fromUtf8(c.password)),
                  QLatin1String(c.digest));
    }
}

// A value is masked when its name follows "?" or "&", in either letter case, and the name keeps
// its case. The mask has four asterisks whatever the length, so "1" and a 40-digit digest look
// alike afterwards. The value ends at "&", at a blank or at the end of the text.
TEST(MaskDigest, HidesOnlyTheShaQueryValue)
{
    const char *const digest = "51A1EAA35D620F89B8B5640A0BC4A69226EF3DF0";
    struct Case
    {
        QString in;
        QString out;
    };
    const Case cases[] = {
        {QStringLiteral("http://h.example/api/?action=getdyndns&sha=") + QLatin1String(digest),
         QStringLiteral("http://h.example/api/?action=getdyndns&sha=****")},
        {QStringLiteral("http://h.example/?SHA=") + QLatin1String(digest) +
             QStringLiteral("&x=1#f"),
         QStringLiteral("http://h.example/?SHA=****&x=1#f")},
        // An error text quoting the URL.
        {QStringLiteral("Error transferring http://h/?sha=") + QLatin1String(digest) +
             QStringLiteral(" - server replied: Not Found"),
         QStringLiteral("Error transferring http://h/?sha=**** - server replied: Not Found")},
        {QStringLiteral("a?sha=1&b=2&sha=3"), QStringLiteral("a?sha=****&b=2&sha=****")},
        // Not a query item of its own, or no value: left alone.
        {QStringLiteral("http://h/?parsha=abc&mysha=def"),
         QStringLiteral("http://h/?parsha=abc&mysha=def")},
        {QStringLiteral("sha=abc"), QStringLiteral("sha=abc")},
        {QStringLiteral("http://h/?sha=&a=b"), QStringLiteral("http://h/?sha=&a=b")},
        {QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(MaskDigest(c.in), c.out);
    }
}
