// SPDX-License-Identifier: MIT
#include "CustomUrlProtocol.h"

#include <gtest/gtest.h>

using namespace CustomUrlProtocol;
using Kind = HostUpdateOutcome::Kind;

// Pins how a user's URL template becomes a request and how the provider's reply becomes an
// outcome. templateProblem judges the template, updateRequest fills its placeholders,
// SuccessRule.parse takes the words or expression that mean success, and readAnswer weighs the
// reply, the HTTP status and that rule into a HostUpdateOutcome. The tests call these directly
// with literal texts, so they need no connection and no stored password.
TEST(CustomUrlProtocol, AddressesArePercentEncodedWhereInserted)
{
    const QString t = QStringLiteral("https://dyn.example/u?token=T0K&ip={address}&ip6={address6}");
    // The colons of the IPv6 address become %3A, while the dots of the IPv4 address need no
    // encoding.
    EXPECT_EQ(
        updateRequest(t, QStringLiteral("203.0.113.7"), QStringLiteral("2001:db8::7")),
        QStringLiteral("https://dyn.example/u?token=T0K&ip=203.0.113.7&ip6=2001%3Adb8%3A%3A7"));
    // A missing address empties its placeholder only; the parameter name in front of it stays in
    // the URL.
    EXPECT_EQ(updateRequest(t, QStringLiteral("203.0.113.7"), QString()),
              QStringLiteral("https://dyn.example/u?token=T0K&ip=203.0.113.7&ip6="));
    // In the path too, each placeholder as often as it stands.
    EXPECT_EQ(updateRequest(QStringLiteral("http://127.0.0.1:81/{address6}/{address6}"), QString(),
                            QStringLiteral("2001:db8::7")),
              QStringLiteral("http://127.0.0.1:81/2001%3Adb8%3A%3A7/2001%3Adb8%3A%3A7"));
    // Whatever an address brings stays inside its own parameter.
    EXPECT_EQ(
        updateRequest(t, QStringLiteral("1.2.3.4&token=X#{address6}"), QString()),
        QStringLiteral("https://dyn.example/u?token=T0K&ip=1.2.3.4%26token%3DX%23%7Baddress6%7D"
                       "&ip6="));
    // The token, from the password store, as well: nothing it holds becomes a placeholder.
    EXPECT_EQ(updateRequest(QStringLiteral("https://dyn.example/{password}?ip={address}"),
                            QStringLiteral("203.0.113.7"), QString(),
                            QStringLiteral("a/b&{address}")),
              QStringLiteral("https://dyn.example/a%2Fb%26%7Baddress%7D?ip=203.0.113.7"));
}

TEST(CustomUrlProtocol, TemplateProblems)
{
    const std::pair<const char *, const char *> rows[] = {
        {"https://dyn.example/u?ip={address}", ""},
        {"http://dyn.example/{address6}", ""},
        {"https://dyn.example/u?ip=", "the URL holds neither {address} nor {address6}"},
        {"https://dyn.example/u?ip={ADDRESS}", "the URL holds neither {address} nor {address6}"},
        {"ftp://dyn.example/{address}", "the URL is not an http or https address"},
        {"dyn.example/u?ip={address}", "the URL is not an http or https address"},
        {"https:///u?ip={address}", "the URL is not an http or https address"},
        // The password as the URL's token: never over plain http to another machine.
        {"https://dyn.example/u/{password}?ip={address}", ""},
        {"http://127.0.0.1:81/u?t={password}&ip={address}", ""},
        {"http://[::1]:81/u?t={password}&ip={address}", ""},
        {"http://dyn.example/u?t={password}&ip={address}",
         "a URL with {password} goes over https only, never in the clear to dyn.example"},
    };
    for (const auto &[text, problem] : rows)
        EXPECT_EQ(templateProblem(QString::fromLatin1(text)), QString::fromLatin1(problem)) << text;
}

TEST(CustomUrlProtocol, SuccessWordsOrExpression)
{
    struct Row
    {
        // Empty for the default words, an expression between slashes, or else words parted by
        // commas or blanks.
        const char *rule;
        const char *answer;
        int status;
        Kind kind;
    };
    // A word rule compares the whole first word of the answer: "not updated" fails because its
    // first word is "not", and "updated!" because the mark belongs to the word.
    const Row rows[] = {
        // The default words.
        {"", "OK", 200, Kind::Confirmed},
        {"", "good 203.0.113.7", 200, Kind::Confirmed},
        {"", "nochg", 200, Kind::Confirmed},
        {"", "KO", 200, Kind::RetryLater},
        {"", "", 200, Kind::RetryLater},
        // Words the user gave: the first word, in any letter case.
        {"updated, unchanged", "  Updated home to 203.0.113.7", 200, Kind::Confirmed},
        {"updated unchanged", "UNCHANGED\n", 200, Kind::Confirmed},
        {"updated", "not updated", 200, Kind::RetryLater},
        {"updated", "updated!", 200, Kind::RetryLater},
        // An expression anywhere in the answer.
        {"/\"success\":\\s*true/", "{\"success\": true}", 200, Kind::Confirmed},
        {"/\"success\":\\s*true/", "{\"success\": false}", 200, Kind::RetryLater},
        {"/^OK$/", "OK", 200, Kind::Confirmed},
        // The status decides first.
        {"", "OK", 500, Kind::RetryLater},
        {"", "OK", 401, Kind::Stopped},
        {"", "forbidden", 403, Kind::Stopped},
    };
    for (const Row &row : rows) {
        SuccessRule rule;
        // The answer can only be judged by a rule that parsed, so a failure here ends the test.
        // The empty rule parses as well.
        ASSERT_TRUE(rule.parse(QString::fromLatin1(row.rule))) << row.rule;
        EXPECT_EQ(readAnswer(QString::fromLatin1(row.answer), row.status, rule).kind, row.kind)
            << row.rule << " / " << row.answer << " / " << row.status;
    }

    // Only the start of the message is compared, since the rest is the regular expression engine's
    // own wording.
    SuccessRule broken;
    EXPECT_FALSE(broken.parse(QStringLiteral("/(unclosed/")));
    EXPECT_TRUE(
        broken.errorString().startsWith(QLatin1String("the regular expression does not compile: ")))
        << broken.errorString().toStdString();
}

TEST(CustomUrlProtocol, ReasonsQuoteTheAnswerShortAndPrintable)
{
    // Used without a call to parse, so a fresh rule has to work as it is.
    const SuccessRule rule;
    // The quote ends at the first line break, so neither the second line nor the 200 letters reach
    // the reason.
    HostUpdateOutcome o =
        readAnswer(QStringLiteral("KO\nsecond line\n") + QString(200, QLatin1Char('x')), 200, rule);
    EXPECT_EQ(o.answer, QStringLiteral("KO"));
    EXPECT_EQ(o.reason,
              QStringLiteral("the provider's answer \"KO\" does not say success (HTTP 200)"));
    // To be tried later, but with no waiting time of its own.
    EXPECT_EQ(o.retryAfterSeconds, 0);
    // Of the 100 letters 60 are kept, so the escape character and the text behind it fall away
    // with the rest.
    o = readAnswer(QString(100, QLatin1Char('y')) + QChar(0x1b) + QStringLiteral("[2J"), 500, rule);
    EXPECT_EQ(o.answer, QString(60, QLatin1Char('y')));
    o = readAnswer(QString(), 404, rule);
    EXPECT_EQ(o.reason, QStringLiteral("the provider's answer is empty (HTTP 404)"));
    // With a 401 the reason speaks of the login and leaves the provider's own word out.
    o = readAnswer(QStringLiteral("denied"), 401, rule);
    EXPECT_EQ(o.reason, QStringLiteral("the provider refused the login or token (HTTP 401)"));
}
