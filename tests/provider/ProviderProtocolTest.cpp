// SPDX-License-Identifier: MIT
// What the program sends to the outside servers and how it reads their answers.
#include "ProviderProtocol.h"

#include <gtest/gtest.h>

using namespace ProviderProtocol;

// Checks text functions by comparing their results with literal rows, without any network traffic.
// The first two tests cover what is built: addresses, requests and the version number. The others
// cover what is read back: a version number, an IPv4 or IPv6 address, or an answer saying that an
// update worked or failed. The domain list takes two steps, since domainListAddress leaves a
// placeholder in the address and domainListRequest then puts the digest in its place.
TEST(ProviderProtocol, RequestTexts)
{
    struct Row
    {
        QString built;
        const char *expected;
    };
    // The two trailing slashes are deliberate input: the expected addresses have a single slash
    // before "tarvio", as if the base had ended in one or none.
    const QString maker = QStringLiteral("http://127.0.0.1:8080//");
    const QString api = QStringLiteral("https://api.provider.example/");
    // This URL already carries a query, which is why updateRequest can append its item with "&"
    // and not "?".
    const QString update = QStringLiteral("http://p.example/nic/update?host=a.example&key=K");
    const QString digest = QStringLiteral("0123456789ABCDEF0123456789ABCDEF01234567");
    const Row rows[] = {
        {ipCheckAddress(maker), "http://127.0.0.1:8080/tarvio/ipcheck.asp"},
        {versionCheckAddress(maker), "http://127.0.0.1:8080/tarvio/update.php?v="},
        {downloadPageAddress(maker), "http://127.0.0.1:8080/tarvio"},
        {domainListAddress(api),
         "https://api.provider.example/api/?action=getdyndns&sha=%SHAUSERPASS%"},
        {domainListRequest(domainListAddress(api), digest),
         "https://api.provider.example/api/?action=getdyndns&sha="
         "0123456789ABCDEF0123456789ABCDEF01234567"},
        // Only the exact placeholder is replaced, every occurrence of it.
        {domainListRequest(QStringLiteral("x?a=%SHAUSERPASS%&b=%shauserpass%&c=%SHAUSERPASS%"),
                           QStringLiteral("D")),
         "x?a=D&b=%shauserpass%&c=D"},
        {updateRequest(update, QStringLiteral("203.0.113.7")),
         "http://p.example/nic/update?host=a.example&key=K&address=203.0.113.7"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.built, QString::fromLatin1(row.expected));
}

TEST(ProviderProtocol, VersionNumberTextPadsMinorAndRevision)
{
    // The parts are joined as text: "1", then the minor as two digits "08", then the revision as
    // three digits "004".
    EXPECT_EQ(versionNumberText(1, 8, 4), QStringLiteral("108004"));
    // Padding sets a least width and cuts nothing off, so revision 1234 keeps its four digits and
    // the text grows to seven.
    EXPECT_EQ(versionNumberText(2, 10, 1234), QStringLiteral("2101234"));
    EXPECT_EQ(versionNumberText(10, 0, 0), QStringLiteral("1000000"));
}

TEST(ProviderProtocol, VersionAnswers)
{
    struct Row
    {
        const char *answer;
        bool ok;
        qint32 number;
        int errorNumber;
    };
    // White space around the number is dropped, line ends included, but a blank inside it makes
    // the answer invalid. Text that is no whole number expects error 13, while a number too large
    // for qint32 expects 6: 2147483647 still passes and 2147483648 does not.
    const Row rows[] = {
        {"108004", true, 108004, 0},
        {"108005", true, 108005, 0},
        {"107999", true, 107999, 0},
        {" 108004 ", true, 108004, 0},
        {"108004\r\n", true, 108004, 0},
        {"", false, 0, 13},
        {"   ", false, 0, 13},
        {"<html><body>Not Found</body></html>", false, 0, 13},
        {"1.5", false, 0, 13},
        {"108 004", false, 0, 13},
        {"-", false, 0, 13},
        {"99999999999", false, 0, 6},
        {"2147483648", false, 0, 6},
        {"2147483647", true, 2147483647, 0},
    };
    for (const Row &row : rows) {
        const VersionAnswer answer = parseVersionAnswer(QString::fromLatin1(row.answer));
        EXPECT_EQ(answer.ok, row.ok) << row.answer;
        // The number is compared only for a good answer; the 0 in the failing rows is a filler
        // that is not checked.
        if (row.ok)
            EXPECT_EQ(answer.number, row.number) << row.answer;
        else
            EXPECT_EQ(answer.errorNumber, row.errorNumber) << row.answer;
    }
}

TEST(ProviderProtocol, OnlyAnIPv4AddressIsAccepted)
{
    struct Row
    {
        const char *answer;
        const char *accepted;
    };
    // An empty result means refused. Four decimal parts from 0 to 255 are needed, and a part may
    // not have a leading zero, so "01" fails while a plain "0" passes. Text after the address
    // refuses the whole answer; it is not cut off to rescue the part in front.
    const Row rows[] = {
        {"203.0.113.7", "203.0.113.7"},
        {"  203.0.113.7  ", "203.0.113.7"},
        {"0.0.0.0", "0.0.0.0"},
        {"255.255.255.255", "255.255.255.255"},
        {"1.2.3.4&x=y", ""},
        {"1.2.3.4 x", ""},
        {"<html><head><title>Log in</title></head></html>", ""},
        {"1.2.3.4\n", ""}, // only spaces are trimmed
        {"\t1.2.3.4", ""},
        {"1.2.3", ""},
        {"1.2.3.4.5", ""},
        {"256.1.1.1", ""},
        {"01.2.3.4", ""},
        {"1..3.4", ""},
        {"a.b.c.d", ""},
        {"2001:db8::1", ""},
        {"", ""},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(acceptIPv4Answer(QString::fromLatin1(row.answer)),
                  QString::fromLatin1(row.accepted))
            << row.answer;
    }
}

TEST(ProviderProtocol, IPv6CheckAnswerIsAnAddressInItsCanonicalForm)
{
    // An accepted address comes back rewritten, so two spellings of one address compare equal
    // later: "2001:DB8:0:0::1" gives "2001:db8::1". A zone such as "%eth0" is refused, as is an
    // IPv4 address.
    const std::pair<const char *, const char *> rows[] = {
        {"2001:db8::1", "2001:db8::1"},
        {"  2001:DB8:0:0::1 ", "2001:db8::1"},
        {"2001:db8::1\n", ""},
        {"fe80::1%eth0", ""},
        {"203.0.113.7", ""},
        {"<html></html>", ""},
        {"", ""},
    };
    for (const auto &[answer, accepted] : rows) {
        EXPECT_EQ(acceptIPv6Answer(QString::fromLatin1(answer)), QString::fromLatin1(accepted))
            << answer;
    }
}

TEST(ProviderProtocol, AnswerClassification)
{
    EXPECT_TRUE(isUpdatedAnswer(QStringLiteral("Updated a.example to 1.2.3.4")));
    // The trailing blank belongs to the mark: "Updated " passes with nothing behind it, while the
    // bare word does not. Letter case counts too.
    EXPECT_TRUE(isUpdatedAnswer(QStringLiteral("Updated ")));
    EXPECT_FALSE(isUpdatedAnswer(QStringLiteral("Updated")));
    EXPECT_FALSE(isUpdatedAnswer(QStringLiteral("updated a.example")));
    EXPECT_FALSE(isUpdatedAnswer(QStringLiteral("ERROR: bad key")));
    EXPECT_FALSE(isUpdatedAnswer(QString()));

    EXPECT_TRUE(isErrorAnswer(QStringLiteral("ERROR: Invalid login")));
    // The word counts in lower case and deep inside the text as well, so a domain line whose URL
    // contains it is taken for an error.
    EXPECT_TRUE(isErrorAnswer(QStringLiteral("a.example|1.2.3.4|http://x/?error=1")));
    EXPECT_FALSE(isErrorAnswer(QStringLiteral("a.example|1.2.3.4|http://x/?k=1\n")));
    // An empty answer is neither updated nor an error, so a caller testing just one of the two
    // cannot conclude the opposite from false.
    EXPECT_FALSE(isErrorAnswer(QString()));
}
