// SPDX-License-Identifier: MIT
#include "UserHostList.h"
#include "ClientStore.h"
#include "DomainList.h"
#include "Settings.h"
#include "StatusLog.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace {

UserHost Host(const QString &name, UserHost::Family family = UserHost::Family::Both)
{
    UserHost host;
    host.name = name;
    host.server = QStringLiteral("members.dyn.example");
    host.user = QStringLiteral("bob");
    host.family = family;
    return host;
}

// The client's store on the test's file, as the running client holds it.
class UserHostListTest : public IniFileTest
{
protected:
    ClientStore &store()
    {
        if (!m_store)
            m_store = std::make_unique<ClientStore>(ini, settings, domains, log);
        return *m_store;
    }
    // A second client started on the same file later.
    ClientStore &restarted()
    {
        m_ini2.setINIFile(path);
        m_store2 = std::make_unique<ClientStore>(m_ini2, settings, domains, log2);
        return *m_store2;
    }

    Settings settings;
    DomainList domains;
    StatusLog log;
    StatusLog log2;

private:
    clsINI m_ini2;
    std::unique_ptr<ClientStore> m_store;
    std::unique_ptr<ClientStore> m_store2;
};

UserHostEntry Progressed(const UserHostEntry &entry)
{
    UserHostEntry after = entry;
    after.state.recordRefusal(QDateTime(QDate(2027, 1, 3), QTime(12, 0), Qt::UTC),
                              QStringLiteral("911"));
    after.confirmedIPv4 = QStringLiteral("192.0.2.7");
    after.confirmedIPv6 = QStringLiteral("2001:db8::7");
    after.unexpectedUnchanged = 1;
    after.status = HostStatusText(after.state.outcome);
    return after;
}

} // namespace

// What the engine learnt of a host (its state, the confirmed addresses, the count of
// unexpected "nochg") comes back after a restart, beside its configuration.
TEST_F(UserHostListTest, StateAndConfirmedAddressesSurviveARestart)
{
    UserHostList &hosts = store().userHosts();
    ASSERT_TRUE(hosts.add(Host(QStringLiteral("nas.dyn.example"))));
    ASSERT_TRUE(hosts.add(Host(QStringLiteral("cam.dyn.example"), UserHost::Family::IPv6)));
    EXPECT_FALSE(hosts.add(Host(QStringLiteral("NAS.dyn.example"))));
    ASSERT_TRUE(store().SaveUserHost(0));
    ASSERT_TRUE(store().SaveUserHost(1));
    hosts.setProgress(0, Progressed(hosts.at(0)));
    ASSERT_TRUE(store().SaveUserHostStates());

    ClientStore &again = restarted();
    ASSERT_TRUE(again.LoadUserHosts()) << log2.count();
    ASSERT_EQ(again.userHosts().count(), 2);
    EXPECT_EQ(again.userHosts().at(0), hosts.at(0));
    EXPECT_EQ(again.userHosts().at(1), hosts.at(1));
    EXPECT_EQ(again.userHosts().at(0).status, QStringLiteral("Refused"));
    EXPECT_EQ(UserHostAddressText(again.userHosts().at(0)),
              QStringLiteral("192.0.2.7, 2001:db8::7"));

    // Back to no attempt: the state keys go, the configuration stays.
    UserHostEntry cleared = hosts.at(0);
    cleared.state = HostState();
    cleared.confirmedIPv4.clear();
    cleared.confirmedIPv6.clear();
    cleared.unexpectedUnchanged = 0;
    hosts.setProgress(0, cleared);
    ASSERT_TRUE(store().SaveUserHostStates());
    for (const char *key : {"State=", "Confirmed4=", "Confirmed6=", "UnexpectedNochg=", "Answer="})
        EXPECT_FALSE(text().contains(QLatin1String(key))) << key;
    EXPECT_TRUE(text().contains(QLatin1String("Server=members.dyn.example")));
}

// A damaged state is dropped with a sentence: nothing counts as confirmed, so the host is
// sent at the next check; its configuration loads as it is.
TEST_F(UserHostListTest, ADamagedStateIsDroppedAndTheHostSentAgain)
{
    const char *damages[] = {"State=maybe\r\n", "State=refused\r\nRetryMinutes=-5\r\n",
                             "State=updated\r\nLastAttempt=yesterday\r\n",
                             "State=updated\r\nUnexpectedNochg=x\r\n"};
    for (const char *damage : damages) {
        WriteBytes(path, QByteArray("[Host nas.dyn.example]\r\nProtocol=dyndns2\r\n"
                                    "Server=members.dyn.example\r\nConfirmed4=192.0.2.7\r\n") +
                             damage);
        ClientStore &again = restarted();
        EXPECT_FALSE(again.LoadUserHosts()) << damage;
        ASSERT_EQ(again.userHosts().count(), 1);
        const UserHostEntry &entry = again.userHosts().at(0);
        EXPECT_EQ(entry.state.outcome, HostOutcome::None) << damage;
        EXPECT_TRUE(entry.confirmedIPv4.isEmpty()) << damage;
        EXPECT_EQ(entry.host.server, QStringLiteral("members.dyn.example"));
    }
}

// A change by the user starts the host's state afresh; the confirmed addresses stay only
// for the same account at the same provider.
TEST_F(UserHostListTest, AChangeStartsTheStateAfresh)
{
    UserHostList &hosts = store().userHosts();
    hosts.add(Host(QStringLiteral("nas.dyn.example")));
    hosts.setProgress(0, Progressed(hosts.at(0)));

    UserHost unchecked = hosts.at(0).host;
    unchecked.enabled = false;
    int marks = 0;
    QObject::connect(&hosts, &UserHostList::checkMarkChanged, [&marks] { ++marks; });
    hosts.change(0, unchecked);
    EXPECT_EQ(marks, 1);
    EXPECT_EQ(hosts.at(0).state.outcome, HostOutcome::None);
    EXPECT_EQ(hosts.at(0).unexpectedUnchanged, 0);
    EXPECT_EQ(hosts.at(0).confirmedIPv4, QStringLiteral("192.0.2.7"));

    hosts.setProgress(0, Progressed(hosts.at(0)));
    UserHost otherUser = hosts.at(0).host;
    otherUser.user = QStringLiteral("carol");
    hosts.change(0, otherUser);
    EXPECT_TRUE(hosts.at(0).confirmedIPv4.isEmpty());
    EXPECT_TRUE(hosts.at(0).confirmedIPv6.isEmpty());

    ASSERT_TRUE(store().SaveUserHost(0));
    ASSERT_TRUE(store().RemoveUserHost(QStringLiteral("NAS.dyn.example")));
    EXPECT_EQ(hosts.count(), 0);
    EXPECT_FALSE(text().contains(QLatin1String("nas.dyn.example")));
}
