// SPDX-License-Identifier: MIT
#include "UserHostCheck.h"

#include <gtest/gtest.h>

#include <functional>

using Field = UserHostProblem::Field;

namespace {

// Checks the validation of a host's settings, which returns a list of problems, each naming a
// field and carrying a message. Two builder functions supply hosts that pass, one for each
// protocol, and the tests change single fields of them. That way a reported problem can be traced
// to the change just made. The tests cover settings that pass, one bad field at a time, and
// several bad fields at once, where the order of the list matters too.
UserHost Dyndns2Host()
{
    UserHost host;
    host.name = QStringLiteral("home.example.org");
    host.server = QStringLiteral("members.example.net");
    host.user = QStringLiteral("alice");
    return host;
}

// The template has {address} but no {address6}, which is enough for the default family. Switching
// the family to IPv6 or Both without changing the template makes this host invalid.
UserHost UrlHost()
{
    UserHost host;
    host.name = QStringLiteral("nas.example.org");
    host.protocol = UserHost::Protocol::Url;
    host.urlTemplate = QStringLiteral("https://dyn.example/u?token=T&ip={address}");
    return host;
}

} // namespace

TEST(UserHostCheck, SoundHostsPass)
{
    EXPECT_TRUE(UserHostProblems(Dyndns2Host()).isEmpty());
    UserHost withPath = Dyndns2Host();
    // The server may be a bare name, as in the builder, or a full http address with port and path.
    withPath.server = QStringLiteral("http://127.0.0.1:8245/custom/path");
    // An empty user name is no problem; the rows below object to what a name contains.
    withPath.user.clear();
    EXPECT_TRUE(UserHostProblems(withPath).isEmpty());
    UserHost both = UrlHost();
    both.urlTemplate = QStringLiteral("https://dyn.example/u?ip={address}&ip6={address6}");
    both.family = UserHost::Family::Both;
    // Text between slashes is taken as a regular expression. The doubled backslash is C++ spelling
    // for \b, a word boundary.
    both.success = QStringLiteral("/^(OK|updated)\\b/");
    EXPECT_TRUE(UserHostProblems(both).isEmpty());
    // The fields of the other protocol do not count.
    UserHost leftOver = UrlHost();
    // This value would fail for its blank and its query if the server were checked, but a host
    // using the Url protocol has no use for it.
    leftOver.server = QStringLiteral("bad server?query");
    EXPECT_TRUE(UserHostProblems(leftOver).isEmpty());
}

// One bad field per row: the problem lands on that field, and only there.
TEST(UserHostCheck, EachBadFieldIsNamed)
{
    struct Row
    {
        const char *what;
        std::function<UserHost()> host;
        Field field;
        const char *message;
    };
    // The part before the x characters is 37 long, so the URL has 2085 characters against a limit
    // of 2048. It contains {address}, which leaves the length as the one fault.
    const QString longUrl =
        QStringLiteral("https://dyn.example/u?ip={address}&t=") + QString(2048, QLatin1Char('x'));
    // A row must break exactly one rule, since the loop below accepts a single problem. A null
    // message leaves the wording open and asks only that it end with a full stop.
    const Row rows[] = {
        {"empty name",
         [] {
             UserHost h = Dyndns2Host();
             h.name.clear();
             return h;
         },
         Field::Name, "The host name is empty."},
        {"name with a blank",
         [] {
             UserHost h = Dyndns2Host();
             h.name = QStringLiteral("my host");
             return h;
         },
         Field::Name, nullptr},
        {"name with an empty label",
         [] {
             UserHost h = UrlHost();
             h.name = QStringLiteral("a..example");
             return h;
         },
         Field::Name, "The host name has an empty label."},
        {"no server",
         [] {
             UserHost h = Dyndns2Host();
             h.server.clear();
             return h;
         },
         Field::Server, "The server is missing."},
        {"server with a query",
         [] {
             // A path is allowed in a server, as the passing host above shows, so the query is
             // what gets refused here.
             UserHost h = Dyndns2Host();
             h.server = QStringLiteral("https://members.example.net/nic/update?x=1");
             return h;
         },
         Field::Server, nullptr},
        {"server of another scheme",
         [] {
             UserHost h = Dyndns2Host();
             h.server = QStringLiteral("ftp://members.example.net");
             return h;
         },
         Field::Server, nullptr},
        {"server with a blank at its end",
         [] {
             // The blank is reported and not silently trimmed.
             UserHost h = Dyndns2Host();
             h.server = QStringLiteral("members.example.net ");
             return h;
         },
         Field::Server, "The server begins or ends with a blank."},
        {"no URL",
         [] {
             // An empty URL yields the one message that it is missing; the lack of placeholders is
             // not reported on top.
             UserHost h = UrlHost();
             h.urlTemplate.clear();
             return h;
         },
         Field::UrlTemplate, "The update URL is missing."},
        {"URL without a placeholder",
         [] {
             UserHost h = UrlHost();
             h.urlTemplate = QStringLiteral("https://dyn.example/u?ip=");
             return h;
         },
         Field::UrlTemplate, "The URL holds neither {address} nor {address6}."},
        {"URL of another scheme",
         [] {
             // The placeholder stays in, so the scheme is the one thing wrong.
             UserHost h = UrlHost();
             h.urlTemplate = QStringLiteral("ftp://dyn.example/{address}");
             return h;
         },
         Field::UrlTemplate, "The URL is not an http or https address."},
        {"IPv6 host whose URL has no {address6}",
         [] {
             // The template itself is sound and the family makes it wrong: it offers {address},
             // while an IPv6 host needs {address6}.
             UserHost h = UrlHost();
             h.family = UserHost::Family::IPv6;
             return h;
         },
         Field::UrlTemplate,
         "The update URL has no {address6}, so the IPv6 address could not be sent."},
        {"host of both families whose URL has no {address}",
         [] {
             // The reverse case: with both families wanted, the message names the placeholder that
             // is absent.
             UserHost h = UrlHost();
             h.urlTemplate = QStringLiteral("https://dyn.example/u?ip6={address6}");
             h.family = UserHost::Family::Both;
             return h;
         },
         Field::UrlTemplate,
         "The update URL has no {address}, so the IPv4 address could not be sent."},
        {"URL too long to keep",
         [longUrl] {
             UserHost h = UrlHost();
             h.urlTemplate = longUrl;
             return h;
         },
         Field::UrlTemplate, "The update URL is longer than 2048 characters."},
        {"broken expression",
         [] {
             // Between the slashes stands "(OK", a group that is never closed, so the expression
             // cannot be compiled.
             UserHost h = UrlHost();
             h.success = QStringLiteral("/(OK/");
             return h;
         },
         Field::Success, nullptr},
        {"user name with a line break",
         [] {
             UserHost h = Dyndns2Host();
             h.user = QStringLiteral("alice\nbob");
             return h;
         },
         Field::User, "The user name holds a line break."},
        {"user name with a colon",
         [] {
             // HTTP Basic login sends user and password joined by a colon and splits them at the
             // first one, so "alice:x" would arrive as user "alice". The row uses the other
             // builder, which shows that the user is checked for this protocol too.
             UserHost h = UrlHost();
             h.user = QStringLiteral("alice:x");
             return h;
         },
         Field::User, "The user name holds a colon, which a login over HTTP cannot carry."},
    };
    for (const Row &row : rows) {
        const QList<UserHostProblem> problems = UserHostProblems(row.host());
        // This must be fatal because the next lines read problems[0], which does not exist in an
        // empty list.
        ASSERT_EQ(problems.size(), 1) << row.what;
        EXPECT_EQ(problems[0].field, row.field) << row.what;
        if (row.message)
            EXPECT_EQ(problems[0].message, QString::fromUtf8(row.message)) << row.what;
        else
            EXPECT_TRUE(problems[0].message.endsWith(QLatin1Char('.'))) << row.what;
    }
}

TEST(UserHostCheck, EveryBadFieldIsNamedInFieldOrder)
{
    UserHost host = UrlHost();
    // The name has two faults, a leading hyphen and a blank, yet the field is expected just once
    // in the result.
    host.name = QStringLiteral("-bad name");
    host.urlTemplate = QStringLiteral("https://dyn.example/");
    host.success = QStringLiteral("/[/");
    host.user = QStringLiteral(" alice");
    QList<Field> fields;
    for (const UserHostProblem &problem : UserHostProblems(host))
        fields << problem.field;
    // The order is fixed as name, URL, success rule, user, so a caller can take the first entry as
    // the topmost bad field. The server is absent because this host uses the Url protocol.
    EXPECT_EQ(fields, (QList<Field>{Field::Name, Field::UrlTemplate, Field::Success, Field::User}));
}
