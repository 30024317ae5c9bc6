// SPDX-License-Identifier: MIT
#include "Dyndns2Protocol.h"

#include <gtest/gtest.h>

using namespace Dyndns2Protocol;
using Kind = HostUpdateOutcome::Kind;

namespace {

// Pins the text side of the dyndns2 protocol: the update URL made from server, host names and
// addresses, and the outcomes read from a reply. Names turns literals into the host list for
// updateRequest, while readAnswer gets the reply, the number of hosts asked for and the HTTP
// status, and returns one outcome for each host in request order. The tests call both directly,
// mostly from tables of rows, and need no connection.
QStringList Names(std::initializer_list<const char *> names)
{
    QStringList out;
    for (const char *name : names)
        out << QString::fromLatin1(name);
    return out;
}

} // namespace

TEST(Dyndns2Protocol, UpdateRequest)
{
    // The server may be a bare host, a host with a port or a URL. Without a scheme it gets https,
    // and without a path it gets /nic/update; a scheme or path that is given stays, as the
    // /v3/update row shows.
    struct Row
    {
        const char *server;
        QStringList hosts;
        const char *address;
        const char *address6;
        // Empty when no request can be made: an unusable server or an empty host list. A request
        // with no address at all is still valid and simply leaves myip out.
        const char *url;
    };
    // Bare commas part the hosts and the two addresses, so a comma within a name has to be
    // encoded: "b,c" goes out as b%2Cc and stays one host.
    const Row rows[] = {
        {"members.dyn.example", Names({"home.dyn.example"}), "203.0.113.7", "",
         "https://members.dyn.example/nic/update?hostname=home.dyn.example&myip=203.0.113.7"},
        {"members.dyn.example:8443", Names({"a.example", "b.example"}), "203.0.113.7",
         "2001:db8::7",
         "https://members.dyn.example:8443/nic/update?hostname=a.example,b.example"
         "&myip=203.0.113.7,2001:db8::7"},
        {"http://127.0.0.1:8080", Names({"a.example"}), "", "2001:db8::7",
         "http://127.0.0.1:8080/nic/update?hostname=a.example&myip=2001:db8::7"},
        {"https://api.dyn.example/", Names({"a.example"}), "192.0.2.1", "",
         "https://api.dyn.example/nic/update?hostname=a.example&myip=192.0.2.1"},
        // A provider whose endpoint lives elsewhere.
        {"https://api.dyn.example/v3/update", Names({"a.example"}), "192.0.2.1", "",
         "https://api.dyn.example/v3/update?hostname=a.example&myip=192.0.2.1"},
        // What a name brings cannot add a parameter or another host.
        {"dyn.example", Names({"a.example&myip=1.1.1.1", "b,c"}), "192.0.2.1", "",
         "https://dyn.example/nic/update?hostname=a.example%26myip%3D1.1.1.1,b%2Cc"
         "&myip=192.0.2.1"},
        {"dyn.example", Names({"a.example"}), "", "",
         "https://dyn.example/nic/update?hostname=a.example"},
        // Servers that cannot be used.
        {"", Names({"a.example"}), "192.0.2.1", "", ""},
        {"ftp://dyn.example", Names({"a.example"}), "192.0.2.1", "", ""},
        {"https://dyn.example/nic/update?hostname=x", Names({"a.example"}), "192.0.2.1", "", ""},
        {"https://user:pw@dyn.example", Names({"a.example"}), "192.0.2.1", "", ""},
        {"dyn.example", {}, "192.0.2.1", "", ""},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(updateRequest(QString::fromLatin1(row.server), row.hosts,
                                QString::fromLatin1(row.address),
                                QString::fromLatin1(row.address6)),
                  QString::fromLatin1(row.url))
            << row.server << " " << row.hosts.join(u' ').toStdString();
    }
}

// Every word of the protocol, alone and with the address it may carry, in a 200 and in
// an error page's status.
TEST(Dyndns2Protocol, EachAnswerWord)
{
    struct Row
    {
        const char *answer;
        // When the text is no word of the protocol, the status chooses: 401 and 403 stop, 200 and
        // 502 are tried again, and the number is quoted in the reason.
        int status;
        Kind kind;
        // A known word comes back in lower case without its address; other text is kept for the
        // reason with its control characters removed. The comparison is made before that removal:
        // the row with \x01 and \x7f shows "good" as its answer and still is not confirmed.
        const char *word;
        const char *reason;
        // Half an hour, 1800 s, for 911 and dnserr. Other outcomes carry 0, even those to be tried
        // again.
        int retryAfterSeconds;
    };
    const Row rows[] = {
        {"good 203.0.113.7", 200, Kind::Confirmed, "good", "", 0},
        {"good", 200, Kind::Confirmed, "good", "", 0},
        {"GOOD 203.0.113.7\r\n", 200, Kind::Confirmed, "good", "", 0},
        {"nochg 203.0.113.7", 200, Kind::Confirmed, "nochg", "", 0},
        {"911", 500, Kind::RetryLater, "911", "the provider has trouble on its side (911)",
         30 * 60},
        {"dnserr", 200, Kind::RetryLater, "dnserr", "the provider's name servers failed (dnserr)",
         30 * 60},
        {"badauth", 401, Kind::Stopped, "badauth",
         "the provider refused the user name or password (badauth)", 0},
        {"!donator", 200, Kind::Stopped, "!donator",
         "the provider offers what the request asked for to paying customers only (!donator)", 0},
        {"notfqdn", 200, Kind::Stopped, "notfqdn",
         "the provider says the host name is not a fully qualified domain name (notfqdn)", 0},
        {"nohost", 200, Kind::Stopped, "nohost",
         "the provider knows no such host in this account (nohost)", 0},
        {"numhost", 200, Kind::Stopped, "numhost",
         "the provider refused the number of hosts in one request (numhost)", 0},
        {"abuse", 200, Kind::Stopped, "abuse", "the provider blocked the host for abuse (abuse)",
         0},
        {"badagent", 200, Kind::Stopped, "badagent",
         "the provider blocked this client or the form of its request (badagent)", 0},
        {"badsys", 200, Kind::Stopped, "badsys",
         "the provider refused the request's system parameter (badsys)", 0},
        // No word of the protocol.
        {"<html><body>Unauthorized</body></html>", 401, Kind::Stopped,
         "<html><body>Unauthorized</body></html>",
         "the provider refused the user name or password (HTTP 401)", 0},
        {"", 403, Kind::Stopped, "", "the provider refused the user name or password (HTTP 403)",
         0},
        {"goodness", 200, Kind::RetryLater, "goodness",
         "the provider's answer \"goodness\" is not one of the protocol's (HTTP 200)", 0},
        {"\x01\x7f"
         "good",
         200, Kind::RetryLater, "good",
         "the provider's answer \"good\" is not one of the protocol's (HTTP 200)", 0},
        {"", 502, Kind::RetryLater, "", "the provider gave no answer for the host (HTTP 502)", 0},
    };
    for (const Row &row : rows) {
        const QList<HostUpdateOutcome> outcomes =
            readAnswer(QString::fromLatin1(row.answer), 1, row.status);
        // One host was asked for, so one outcome comes back even for an empty reply. The test must
        // stop on an empty list, because constFirst needs an element.
        ASSERT_EQ(outcomes.size(), 1);
        const HostUpdateOutcome &o = outcomes.constFirst();
        SCOPED_TRACE(row.answer);
        EXPECT_EQ(o.kind, row.kind);
        EXPECT_EQ(o.answer, QString::fromLatin1(row.word));
        EXPECT_EQ(o.reason, QString::fromLatin1(row.reason));
        // Taken from the raw text of the row and sensitive to letter case, so a row with "NOCHG"
        // would need an expected value of its own.
        EXPECT_EQ(o.unchanged, QByteArray(row.answer).startsWith("nochg"));
        EXPECT_EQ(o.retryAfterSeconds, row.retryAfterSeconds);
    }
}

TEST(Dyndns2Protocol, SeveralHostsOneLineEachInRequestOrder)
{
    // The blank line is skipped and uses up no host, so "nochg" belongs to the second host and
    // "nohost" to the third. The status is left to its default, which shows as HTTP 200 in a
    // reason further down.
    QList<HostUpdateOutcome> o =
        readAnswer(QStringLiteral("good 192.0.2.1\n\nnochg 192.0.2.1\nnohost\n"), 3);
    ASSERT_EQ(o.size(), 3);
    EXPECT_EQ(o[0].kind, Kind::Confirmed);
    EXPECT_FALSE(o[0].unchanged);
    EXPECT_EQ(o[1].kind, Kind::Confirmed);
    EXPECT_TRUE(o[1].unchanged);
    EXPECT_EQ(o[2].kind, Kind::Stopped);
    EXPECT_EQ(o[2].answer, QStringLiteral("nohost"));

    // One refusal for the whole request holds for each host.
    o = readAnswer(QStringLiteral("badauth\n"), 3, 401);
    ASSERT_EQ(o.size(), 3);
    for (const HostUpdateOutcome &each : o)
        EXPECT_EQ(each.answer, QStringLiteral("badauth"));
    // Trouble on the provider's side spreads like a refusal: the second host gets the same half
    // hour from the single line.
    o = readAnswer(QStringLiteral("911"), 2, 500);
    EXPECT_EQ(o[1].kind, Kind::RetryLater);
    EXPECT_EQ(o[1].retryAfterSeconds, 30 * 60);

    // One confirmation stands for the first host only; the others are asked again.
    o = readAnswer(QStringLiteral("good 192.0.2.1"), 2);
    // Spreading "good" in the same way would mark a host as updated that the provider never
    // mentioned.
    EXPECT_EQ(o[0].kind, Kind::Confirmed);
    EXPECT_EQ(o[1].kind, Kind::RetryLater);
    EXPECT_EQ(o[1].reason, QStringLiteral("the provider gave no answer for the host (HTTP 200)"));
    // Lines beyond the number of hosts are ignored, so the late "badauth" changes neither of the
    // two outcomes.
    o = readAnswer(QStringLiteral("good\nnochg\nbadauth\nabuse"), 2);
    ASSERT_EQ(o.size(), 2);
    EXPECT_EQ(o[1].answer, QStringLiteral("nochg"));

    // No hosts give no outcomes, whatever the reply says.
    EXPECT_TRUE(readAnswer(QStringLiteral("good"), 0).isEmpty());
}
