// SPDX-License-Identifier: MIT
// The dyndns2 and custom-URL requests and their readers against the stand-in, through the
// program's own HTTP client: what goes on the wire and how each answer is taken.
#include "CustomUrlProtocol.h"
#include "Dyndns2Protocol.h"
#include "HttpClient.h"
#include "StandinServer.h"
#include "Waiter.h"

#include <gtest/gtest.h>

namespace {

using Kind = HostUpdateOutcome::Kind;

// Runs whole update requests against a local HTTP server and compares both ends: the outcome read
// from the answer, and the request and addresses the server recorded. SetUp starts the server and
// registers one account with two hosts, and update() then builds the URL, fetches it and hands
// body, host count and status to the reader. The custom-URL test goes round update() with its own
// options and reader. googletest builds a new fixture for each test, so an answer or password
// changed in one does not reach the next.
class UpdateProtocolsWireTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no request is sent to a
        // server that did not start.
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        server.setDyndnsAccount(QStringLiteral("alice"), QStringLiteral("s3cret"));
        for (const QString &host : hosts)
            server.addDyndnsHost(host);
        login.user = QStringLiteral("alice");
        login.password = QStringLiteral("s3cret");
        // With this set, answers such as 401 and 500 still count as fetched and bring their body
        // along. The readers need that body, and the r.ok check in update() relies on it.
        login.answerOfAnyStatus = true;
    }

    // One dyndns2 request for the hosts, read as the engine will read it.
    QList<HostUpdateOutcome> update(const QStringList &names, const QString &address,
                                    const QString &address6)
    {
        const QString url =
            Dyndns2Protocol::updateRequest(server.baseUrl(), names, address, address6);
        const FetchResult r = client.FetchURL(url, waiter, login);
        EXPECT_TRUE(r.ok) << r.errorDescription.toStdString();
        // The host count lets one word stand for several hosts: a single "badauth" for two names
        // must give two outcomes.
        return Dyndns2Protocol::readAnswer(r.body, names.size(), r.httpStatus);
    }

    const QStringList hosts = {QStringLiteral("home.dyn.example"),
                               QStringLiteral("nas.dyn.example")};
    const QString v4 = QStringLiteral("203.0.113.7");
    const QString v6 = QStringLiteral("2001:db8::7");
    StandinServer server;
    HttpClient client;
    Waiter waiter;
    HttpClient::Options login;
};

// Comparing whole lists of kinds also checks the number of outcomes, before single ones are read
// with at().
QList<Kind> Kinds(const QList<HostUpdateOutcome> &outcomes)
{
    QList<Kind> kinds;
    for (const HostUpdateOutcome &o : outcomes)
        kinds << o.kind;
    return kinds;
}

} // namespace

TEST_F(UpdateProtocolsWireTest, Dyndns2SeveralHostsBothFamiliesThenUnchanged)
{
    QList<HostUpdateOutcome> o = update(hosts, v4, v6);
    EXPECT_EQ(Kinds(o), (QList<Kind>{Kind::Confirmed, Kind::Confirmed}));
    EXPECT_FALSE(o.at(0).unchanged);
    for (const QString &host : hosts)
        EXPECT_EQ(server.dyndnsAddresses(host), (QStringList{v4, v6}));
    const StandinRequest request = server.requests().constLast();
    EXPECT_EQ(request.userAgent, HttpClient::defaultUserAgent());
    // Hosts and addresses are comma-separated lists, IPv4 first, and the colons of the IPv6
    // address are not escaped here, unlike in the custom URL below.
    EXPECT_EQ(request.target, QStringLiteral("/nic/update?hostname=home.dyn.example,nas.dyn.example"
                                             "&myip=203.0.113.7,2001:db8::7"));

    o = update(hosts, v4, v6);
    EXPECT_EQ(Kinds(o), (QList<Kind>{Kind::Confirmed, Kind::Confirmed}));
    // Sending the same addresses again is still a success; the flag alone tells it from a real
    // change.
    EXPECT_TRUE(o.at(0).unchanged && o.at(1).unchanged);

    // IPv6 alone.
    o = update({hosts.at(1)}, QString(), QStringLiteral("2001:db8::8"));
    EXPECT_EQ(Kinds(o), QList<Kind>{Kind::Confirmed});
    // The IPv4 address stored by the earlier requests is gone: an update replaces the pair as a
    // whole, and the family left out becomes empty.
    EXPECT_EQ(server.dyndnsAddresses(hosts.at(1)),
              (QStringList{QString(), QStringLiteral("2001:db8::8")}));
}

// Each refusal word of the table stops only its own host; the other is confirmed.
TEST_F(UpdateProtocolsWireTest, Dyndns2EachRefusalStopsItsHost)
{
    for (const char *word :
         {"!donator", "notfqdn", "nohost", "numhost", "abuse", "badagent", "badsys", "dnserr"}) {
        server.setDyndnsAnswer(hosts.at(1), QString::fromLatin1(word));
        const QList<HostUpdateOutcome> o = update(hosts, v4, QString());
        // This has to be fatal, since at(1) on a shorter list would end the whole test program.
        ASSERT_EQ(o.size(), 2);
        SCOPED_TRACE(word);
        EXPECT_EQ(o.at(0).kind, Kind::Confirmed);
        // "dnserr" is the exception among these words: it asks for another try later, while the
        // others stop the host. The QByteArray makes this a comparison of text; two char pointers
        // would compare addresses.
        EXPECT_EQ(o.at(1).kind, QByteArray(word) == "dnserr" ? Kind::RetryLater : Kind::Stopped);
        EXPECT_EQ(o.at(1).answer, QString::fromLatin1(word));
        EXPECT_TRUE(
            o.at(1).reason.endsWith(QStringLiteral("(") + QString::fromLatin1(word) + u')'));
    }
    // A host the account does not have.
    const QList<HostUpdateOutcome> o = update({QStringLiteral("other.dyn.example")}, v4, QString());
    // No answer was prepared for this name, so "nohost" comes from the server's own lookup in the
    // account.
    EXPECT_EQ(o.at(0).answer, QStringLiteral("nohost"));
}

// "911" comes with a 500 and holds for the whole request; a wrong password is one
// "badauth" with a 401 for every host.
TEST_F(UpdateProtocolsWireTest, Dyndns2TroubleAndWrongLoginHoldForEveryHost)
{
    server.setDyndnsAnswer(hosts.at(0), QStringLiteral("911"), 500);
    server.setDyndnsAnswer(hosts.at(1), QStringLiteral("911"), 500);
    QList<HostUpdateOutcome> o = update(hosts, v4, QString());
    EXPECT_EQ(Kinds(o), (QList<Kind>{Kind::RetryLater, Kind::RetryLater}));
    // The wait is given in seconds, 1800 in all, and is checked on the second host to show that it
    // holds for the whole request.
    EXPECT_EQ(o.at(1).retryAfterSeconds, 30 * 60);

    login.password = QStringLiteral("wrong");
    o = update(hosts, v4, QString());
    EXPECT_EQ(Kinds(o), (QList<Kind>{Kind::Stopped, Kind::Stopped}));
    EXPECT_EQ(o.at(1).reason,
              QStringLiteral("the provider refused the user name or password (badauth)"));
    // QStringList(2) is a list of two empty strings, one per address family, so neither request
    // stored anything for this host.
    EXPECT_EQ(server.dyndnsAddresses(hosts.at(0)), QStringList(2)) << "nothing was changed";
}

TEST_F(UpdateProtocolsWireTest, CustomUrlTokenAddressesAndSuccessWords)
{
    server.setCustomToken(QStringLiteral("T0K"));
    const QString urlTemplate =
        server.baseUrl() + QStringLiteral("/custom/update?token=T0K&ip={address}&ip6={address6}");
    ASSERT_EQ(CustomUrlProtocol::templateProblem(urlTemplate), QString());
    // No user or password is set, because the token inside the URL serves as the login.
    HttpClient::Options plain;
    plain.answerOfAnyStatus = true;
    const CustomUrlProtocol::SuccessRule rule;
    auto send = [&](const QString &url) {
        const FetchResult r = client.FetchURL(url, waiter, plain);
        EXPECT_TRUE(r.ok) << r.errorDescription.toStdString();
        return CustomUrlProtocol::readAnswer(r.body, r.httpStatus, rule);
    };

    EXPECT_EQ(send(CustomUrlProtocol::updateRequest(urlTemplate, v4, v6)).kind, Kind::Confirmed);
    // Values put into a template are percent-encoded, so each colon of the IPv6 address arrives as
    // %3A.
    EXPECT_EQ(server.requests().constLast().target,
              QStringLiteral("/custom/update?token=T0K&ip=203.0.113.7&ip6=2001%3Adb8%3A%3A7"));

    server.setCustomAnswer(QStringLiteral("KO"));
    HostUpdateOutcome o = send(CustomUrlProtocol::updateRequest(urlTemplate, v4, v6));
    // An answer that does not meet the success rule is tried again later, unlike the refused token
    // below, which stops the host.
    EXPECT_EQ(o.kind, Kind::RetryLater);
    EXPECT_EQ(o.answer, QStringLiteral("KO"));

    // Only the token differs from the request before. The "KO" answer is still set, yet a 401 is
    // expected, so the server looks at the token first.
    QString wrongToken = urlTemplate;
    wrongToken.replace(QStringLiteral("T0K"), QStringLiteral("nope"));
    o = send(CustomUrlProtocol::updateRequest(wrongToken, v4, v6));
    EXPECT_EQ(o.kind, Kind::Stopped);
    EXPECT_EQ(o.reason, QStringLiteral("the provider refused the login or token (HTTP 401)"));
}
