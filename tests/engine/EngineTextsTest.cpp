// SPDX-License-Identifier: MIT
#include "EngineTexts.h"

#include <gtest/gtest.h>

TEST(EngineTexts, AddressScopeTexts)
{
    EXPECT_EQ(AddressScopeText(AddressScope::Shared),
              QStringLiteral("a shared address (100.64.0.0/10)"));
    EXPECT_EQ(AddressScopeText(AddressScope::Benchmarking),
              QStringLiteral("a benchmarking address (198.18.0.0/15)"));
}

TEST(EngineTexts, UpdateIntervalMustBeOneTo999Minutes)
{
    EXPECT_EQ(ParseUpdateInterval(QStringLiteral("5")), 5);
    EXPECT_EQ(ParseUpdateInterval(QStringLiteral("1")), 1);
    EXPECT_EQ(ParseUpdateInterval(QStringLiteral("999")), 999);
    EXPECT_EQ(ParseUpdateInterval(QStringLiteral(" 7 ")), 7);
    for (const char *bad : {"0", "1000", "-5", "abc", "", "5.5", "1e2", "99999"})
        EXPECT_FALSE(ParseUpdateInterval(QString::fromLatin1(bad)).has_value()) << bad;
}

TEST(EngineTexts, SummaryBalloon)
{
    const QString ip = QStringLiteral("203.0.113.7");
    EXPECT_EQ(UpdateSummary(ip, QStringLiteral("Updated: a.example "),
                            QStringLiteral("Not Changed: b.example "),
                            QStringLiteral("Not updated: ")),
              QStringLiteral("Current IP: 203.0.113.7\r\n\r\nUpdated: a.example \r\n\r\n"
                             "Not Changed: b.example "));
    EXPECT_EQ(UpdateSummary(ip, QStringLiteral("Updated: a.example "),
                            QStringLiteral("Not Changed: "), QStringLiteral("Not updated: ")),
              QStringLiteral("Current IP: 203.0.113.7\r\n\r\nUpdated: a.example \r\n\r\n"));
    EXPECT_EQ(UpdateSummary(ip, QStringLiteral("Updated: "), QStringLiteral("Not Changed: "),
                            QStringLiteral("Not updated: ")),
              QString());
    EXPECT_EQ(UpdateSummary(ip, QStringLiteral("Updated: "),
                            QStringLiteral("Not Changed: b.example "),
                            QStringLiteral("Not updated: c.example ")),
              QStringLiteral("Current IP: 203.0.113.7\r\n\r\nNot Changed: b.example \r\n\r\n"
                             "Not updated: c.example "));
}

TEST(EngineTexts, HealthToolTip)
{
    const QString ip = QStringLiteral("203.0.113.9");
    EXPECT_EQ(HealthToolTip(ip, true, 0), QStringLiteral("Current IP: 203.0.113.9"));
    EXPECT_EQ(HealthToolTip(ip, true, 1),
              QStringLiteral("Current IP: 203.0.113.9 \u00b7 1 host not updated"));
    EXPECT_EQ(HealthToolTip(ip, true, 2),
              QStringLiteral("Current IP: 203.0.113.9 \u00b7 2 hosts not updated"));
    EXPECT_EQ(HealthToolTip(UnknownAddress, false, 3),
              QStringLiteral("Current IP: 0.0.0.0 \u00b7 address not detected"));
    // An IP-check answer is at most an address, but the tray takes 127 characters at most.
    EXPECT_EQ(HealthToolTip(QString(200, QLatin1Char('9')), true, 2).size(), 127);
}

TEST(EngineTexts, CurrentIPCaption)
{
    const QDateTime when(QDate(2007, 4, 26), QTime(21, 5, 33));
    EXPECT_EQ(CurrentIPCaption(QStringLiteral("0.0.0.0"), when,
                               QLocale(QLocale::English, QLocale::UnitedStates)),
              QStringLiteral("Current IP: 0.0.0.0   Last Check: 4/26/07 9:05:33 PM"));
}

// A provider's answer goes into a status entry and a line of tarvioctl: one line, no
// control characters, bounded, and nothing of the credential its update URL carries.
TEST(EngineTexts, ProviderAnswerExcerpt)
{
    const QString url = QStringLiteral("http://user:pa55word@dyn.example/u?host=home.example"
                                       "&key=Zx81secret&ttl=60");
    struct Row
    {
        const char *name;
        QString answer;
        QString excerpt;
    };
    const Row rows[] = {
        {"first line", QStringLiteral("\r\nERROR: host is locked\r\nsince 2026\n"),
         QStringLiteral("ERROR: host is locked")},
        {"control and direction characters",
         QStringLiteral("bad\x1b[31m key\t\u202Eevil\u00e9 \U0001F600"),
         QStringLiteral("bad?[31m key??evil\u00e9 \U0001F600")},
        {"key and password of the update URL",
         QStringLiteral("ERROR: key Zx81secret (pa55word) for home.example refused"),
         QStringLiteral("ERROR: key **** (****) for home.example refused")},
        {"an account digest",
         QStringLiteral(
             "ERROR: /api/?action=getdyndns&sha=0123456789ABCDEF0123456789ABCDEF01234567"),
         QStringLiteral("ERROR: /api/?action=getdyndns&sha=****")},
        {"long", QString(300, QLatin1Char('x')),
         QString(120, QLatin1Char('x')) + QStringLiteral("...")},
        {"exactly the bound", QString(120, QLatin1Char('y')), QString(120, QLatin1Char('y'))},
        {"empty", QString(), QString()},
    };
    for (const Row &row : rows)
        EXPECT_EQ(ProviderAnswerExcerpt(row.answer, url), row.excerpt) << row.name;
}
