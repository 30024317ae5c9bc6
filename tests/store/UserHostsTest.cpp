// SPDX-License-Identifier: MIT
#include "UserHosts.h"
#include "DomainList.h"
#include "SettingsStorage.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace {

// A file as a copy of an earlier release writes it: the account and one provider host.
const QByteArray Earlier = "[Main]\r\nUserName=alice\r\nUpdateInterval=5\r\n"
                           "[Domains]\r\nCount=1\r\n1-Domain=home.example\r\n"
                           "1-UpdateURL=http://127.0.0.1/nic/update?host=home.example\r\n"
                           "1-CurrentIP=203.0.113.7\r\n1-Enabled=True\r\n";

// The protocol and the enabled mark are left at their defaults, which the saved section shows as
// dyndns2 and True.
UserHost Dyndns2Host()
{
    UserHost host;
    host.name = QStringLiteral("nas.dyn.example");
    host.server = QStringLiteral("members.dyn.example");
    host.user = QStringLiteral("bob");
    host.family = UserHost::Family::Both;
    return host;
}

// This host uses the other protocol and moves the enabled mark off its default, so a field lost in
// saving or loading shows up in the comparison. The template contains "=", "&" and braces, and the
// success pattern its slashes; all have to come back as written.
UserHost UrlHost()
{
    UserHost host;
    host.name = QStringLiteral("cam.dyn.example");
    host.protocol = UserHost::Protocol::Url;
    host.urlTemplate = QStringLiteral("https://dyn.example/u?token=T0K&ip6={address6}");
    host.success = QStringLiteral("/^OK/");
    host.family = UserHost::Family::IPv6;
    host.enabled = false;
    return host;
}

using UserHostsTest = IniFileTest;

} // namespace

// The hosts go into sections of their own: the [Domains] rows and everything else of the
// file stay byte for byte, so an earlier release reads its hosts as before.
TEST_F(UserHostsTest, SectionsOfTheirOwnBesideUntouchedDomains)
{
    WriteBytes(path, Earlier);
    EXPECT_TRUE(SaveUserHost(ini, Dyndns2Host()).isEmpty());
    EXPECT_TRUE(SaveUserHost(ini, UrlHost()).isEmpty());
    // New sections go behind the existing bytes, so the earlier content has to be an exact prefix
    // of the file after two saves.
    EXPECT_TRUE(ReadBytes(path).startsWith(Earlier));
    EXPECT_TRUE(text().contains(QLatin1String("[Host nas.dyn.example]\r\nProtocol=dyndns2\r\n"
                                              "Server=members.dyn.example\r\nUser=bob\r\n"
                                              "Family=both\r\nEnabled=True\r\n")))
        << text().toStdString();

    clsINI fresh;
    fresh.setINIFile(path);
    QList<UserHost> hosts;
    EXPECT_TRUE(LoadUserHosts(fresh, hosts).isEmpty());
    // The hosts are compared as whole values and in order: they come back in the order in which
    // their sections were saved.
    EXPECT_EQ(hosts, (QList<UserHost>{Dyndns2Host(), UrlHost()}));
    DomainList domains;
    EXPECT_TRUE(LoadDomainList(fresh, domains).isEmpty());
    ASSERT_EQ(domains.count(), 1);
    EXPECT_EQ(domains.at(0).domain, QStringLiteral("home.example"));

    // Saving the provider's hosts leaves the user's sections alone.
    EXPECT_TRUE(SaveDomainList(fresh, domains).isEmpty());
    // The list still holds two hosts from the first load. Emptying it makes sure the count of 2
    // below comes from the file as it is after the domain save.
    hosts.clear();
    EXPECT_TRUE(LoadUserHosts(fresh, hosts).isEmpty());
    EXPECT_EQ(hosts.size(), 2);
}

TEST_F(UserHostsTest, ChangesKeepOnlyTheKeysOfTheProtocolAndRemoveGoesWhole)
{
    EXPECT_TRUE(SaveUserHost(ini, Dyndns2Host()).isEmpty());
    UserHost changed = UrlHost();
    // With the same name, the save has to rewrite the existing section instead of adding a second
    // one.
    changed.name = Dyndns2Host().name;
    EXPECT_TRUE(SaveUserHost(ini, changed).isEmpty());
    // These keys belong to the dyndns2 form only. If the save merely added the keys of the url
    // form, the old server and user would stay behind in the section.
    EXPECT_FALSE(text().contains(QLatin1String("Server=")));
    EXPECT_FALSE(text().contains(QLatin1String("User=")));
    QList<UserHost> hosts;
    EXPECT_TRUE(LoadUserHosts(ini, hosts).isEmpty());
    EXPECT_EQ(hosts, QList<UserHost>{changed});

    QStringList problems;
    // Host names are matched without regard to case, so the upper-case spelling removes the
    // section saved as "nas".
    EXPECT_TRUE(RemoveUserHost(ini, QStringLiteral("NAS.dyn.example"), &problems));
    // A name that is not in the file gives false but no message: having nothing to remove is not a
    // problem.
    EXPECT_FALSE(RemoveUserHost(ini, QStringLiteral("other.example"), &problems));
    EXPECT_TRUE(problems.isEmpty());
    EXPECT_FALSE(text().contains(QLatin1String("[Host")));
}

// A damaged section is named and passed over, and stays in the file as it was.
TEST_F(UserHostsTest, DamagedSectionsArePassedOverAndKept)
{
    // The first four sections each have a fault that rules the host out: an unknown protocol, an
    // unknown family, no server, and a name with a space. The last has a protocol in mixed case,
    // which is accepted, and an unreadable enabled value, which is reported while the host stays
    // enabled.
    const QByteArray damaged =
        "[Host a.example]\r\nProtocol=dyndns3\r\nServer=x\r\n"
        "[Host b.example]\r\nProtocol=url\r\nURL=https://x/{address}\r\n"
        "Family=ipv5\r\n"
        "[Host c.example]\r\nProtocol=dyndns2\r\n"
        "[Host bad name!]\r\nProtocol=dyndns2\r\nServer=x\r\n"
        "[Host d.example]\r\nProtocol=DynDNS2\r\nServer=x\r\nEnabled=maybe\r\n";
    WriteBytes(path, damaged);
    QList<UserHost> hosts;
    const QStringList problems = LoadUserHosts(ini, hosts);
    ASSERT_EQ(hosts.size(), 1);
    EXPECT_EQ(hosts.at(0).name, QStringLiteral("d.example"));
    EXPECT_TRUE(hosts.at(0).enabled);
    // Five messages for one loaded host: four for skipped sections and one for the host that loads
    // in spite of its fault.
    ASSERT_EQ(problems.size(), 5) << problems.join(u'\n').toStdString();
    EXPECT_TRUE(problems.at(0).contains(QLatin1String(
        "[Host a.example] Protocol is \"dyndns3\", neither dyndns2 nor url; skipped.")))
        << problems.at(0).toStdString();
    EXPECT_TRUE(problems.at(1).contains(QLatin1String("Family is \"ipv5\"")));
    EXPECT_TRUE(problems.at(2).contains(QLatin1String("[Host c.example] has no Server; skipped.")));
    // The name has two characters that are not allowed, and the message gives the first one, the
    // space before the "!".
    EXPECT_TRUE(problems.at(3).contains(QLatin1String("holds \" \"")));
    EXPECT_TRUE(problems.at(4).contains(QLatin1String("Enabled is \"maybe\"")));
    EXPECT_EQ(ReadBytes(path), damaged);
}

TEST_F(UserHostsTest, WhatCannotBeStoredAsGivenIsNotWritten)
{
    UserHost host = UrlHost();
    // Written as it is, the line break would end the URL entry and the rest would be read as the
    // start of a [Main] section. Such a value is refused with one message.
    host.urlTemplate = QStringLiteral("https://dyn.example/u?ip={address}\r\n[Main]");
    ASSERT_EQ(SaveUserHost(ini, host).size(), 1);
    host = Dyndns2Host();
    // The same holds for the name, which becomes part of the section header: the bracket would
    // close the header early.
    host.name = QStringLiteral("x.example]\r\n[Main");
    ASSERT_EQ(SaveUserHost(ini, host).size(), 1);
    // An absent file and an empty one both read as no bytes, so this holds as long as neither
    // refused save wrote anything.
    EXPECT_TRUE(ReadBytes(path).isEmpty());

    // An empty second text marks a name that is allowed. Underscores and hyphens are accepted, and
    // an empty label is found between two dots as well as before a leading one.
    const std::pair<const char *, const char *> names[] = {
        {"home.dyn.example", ""},
        {"_acme.home-1.example", ""},
        {"", "the host name is empty"},
        {"a..example", "the host name has an empty label"},
        {".example", "the host name has an empty label"},
        {"a b",
         "the host name holds \" \"; only letters, digits, '-', '_' and '.' may stand in one"},
    };
    for (const auto &[name, problem] : names)
        EXPECT_EQ(HostNameProblem(QString::fromLatin1(name)), QString::fromLatin1(problem)) << name;
    // 254 characters are one more than the limit, and all of them are allowed letters, so only the
    // length can be the cause.
    EXPECT_EQ(HostNameProblem(QString(254, QLatin1Char('a'))),
              QStringLiteral("the host name is longer than 253 characters"));
}
