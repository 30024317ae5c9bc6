// SPDX-License-Identifier: MIT
// IPv6 for real: this machine's side in a network namespace of the test's own, joined by a
// veth pair to a second one where the stand-in serves the IP check. Needs root, the ip tool
// and veth pairs, and is skipped with the reason where one of them is missing.
#include "EventWait.h"
#include "HttpClient.h"
#include "LocalIPv6Address.h"
#include "OwnNamespaceTest.h"
#include "RouteChangeListener.h"
#include "StandinServer.h"
#include "Waiter.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <unistd.h>

namespace {

using Kind = RouteEvent::Kind;

// Near is the end in the test's own namespace, Far its peer in the second one. The kernel limits
// interface names to 15 characters.
const QString Near = QStringLiteral("v6near0");
const QString Far = QStringLiteral("v6far0");

// SetUp builds the second namespace and the link, and each test then adds the addresses it needs.
// Whatever SetUp managed to make is recorded in the members, so that TearDown can undo a setup
// that stopped halfway.
class IPv6NamespaceTest : public OwnNamespaceTest
{
protected:
    void SetUp() override
    {
        // The base setup comes first, because the handle opened below must refer to the namespace
        // the test will run in.
        OwnNamespaceTest::SetUp();
        // A skip or a fatal failure in the base only returns from the base's own function. Without
        // this check the steps below would go on regardless.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Namespaces belong to threads, so thread-self is read and not self, which would give the
        // main thread's. The handle is the way back in startFarServer().
        mine = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(mine, 0) << std::strerror(errno);
        // The process ID and a random number from 0 to 999999 make a clash with another run's
        // namespace unlikely.
        farName = QStringLiteral("tarvio-v6-%1-%2")
                      .arg(::getpid())
                      .arg(QRandomGenerator::global()->bounded(1000000));
        if (!run({QStringLiteral("netns"), QStringLiteral("add"), farName}))
            GTEST_SKIP() << "ip netns add is not allowed here";
        // Set before the next step, which may skip: TearDown must delete the namespace even then.
        farMade = true;
        // Both ends are made in one command, with the far one created directly in the second
        // namespace.
        if (!run({QStringLiteral("link"), QStringLiteral("add"), Near, QStringLiteral("type"),
                  QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), Far,
                  QStringLiteral("netns"), farName}))
            GTEST_SKIP() << "no veth pairs here";
        // A new network namespace starts with its loopback interface down.
        ASSERT_TRUE(far({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                         QStringLiteral("up")}));
        // Both ends have to be up, as a veth end has no carrier while its peer is down.
        ASSERT_TRUE(
            far({QStringLiteral("link"), QStringLiteral("set"), Far, QStringLiteral("up")}));
        ASSERT_TRUE(
            run({QStringLiteral("link"), QStringLiteral("set"), Near, QStringLiteral("up")}));
        // if_nametoindex() returns 0 for an unknown name. The index is kept for comparison with
        // the interface in the listener's events.
        nearIndex = int(if_nametoindex(Near.toLatin1().constData()));
        ASSERT_GT(nearIndex, 0);
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown after a skipped or failed SetUp too, hence the checks below.
        // The server goes first, since its sockets live in the far namespace and would keep it
        // alive after its name is deleted.
        server.stop();
        if (farMade)
            run({QStringLiteral("netns"), QStringLiteral("del"), farName});
        if (mine >= 0)
            ::close(mine);
        OwnNamespaceTest::TearDown();
    }

    // Runs ip inside the far namespace through its -n option, so the test's own thread stays where
    // it is.
    bool far(QStringList arguments) const
    {
        return run(QStringList{QStringLiteral("-n"), farName} + arguments);
    }
    // "ip addr add CIDR dev DEVICE nodad [more...]", IPv6 without duplicate detection.
    bool address(const QString &cidr, const QStringList &more = {}) const
    {
        QStringList arguments{QStringLiteral("addr"), QStringLiteral("add"), cidr,
                              QStringLiteral("dev"), Near};
        // The colon tells the families apart. Without nodad a new IPv6 address would stay
        // tentative for a while, and the tests would have to wait before using it.
        if (cidr.contains(QLatin1Char(':')))
            arguments << QStringLiteral("nodad");
        return run(arguments + more);
    }
    // Starts the stand-in in the far namespace, on both families.
    bool startFarServer()
    {
        const QByteArray path = "/run/netns/" + farName.toLatin1();
        const int farFd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        // setns() moves only the calling thread, which is why the thread must go back below.
        if (farFd < 0 || ::setns(farFd, CLONE_NEWNET) != 0)
            return false;
        ::close(farFd);
        // The server's thread starts here and stays in the far namespace.
        const bool started = server.start(0, QHostAddress(QHostAddress::Any));
        // The return is made whether or not the server started; otherwise the rest of the test
        // would run in the far namespace.
        return ::setns(mine, CLONE_NEWNET) == 0 && started;
    }

    QString farName;
    // -1 means not opened, so TearDown has nothing to close.
    int mine = -1;
    bool farMade = false;
    int nearIndex = 0;
    StandinServer server;
};

// Compares parsed addresses, so the spelling does not matter. The place in the list and the number
// of matches are not looked at.
bool Has(const QList<RouteEvent> &events, Kind kind, const char *address)
{
    const QHostAddress wanted(QString::fromLatin1(address));
    return std::any_of(events.cbegin(), events.cend(),
                       [&](const RouteEvent &e) { return e.kind == kind && e.address == wanted; });
}

} // namespace

// A stable, a deprecated and a unique-local address: local detection takes the stable one,
// and the IP check asked over each family gets that family's address of this side.
TEST_F(IPv6NamespaceTest, StableAddressIsFoundLocallyAndByTheIPv6Check)
{
    // A preferred lifetime of 0 makes the address deprecated at once, while it remains valid and
    // assigned.
    ASSERT_TRUE(address(QStringLiteral("2001:db8:33::2/64"),
                        {QStringLiteral("preferred_lft"), QStringLiteral("0"),
                         QStringLiteral("valid_lft"), QStringLiteral("forever")}));
    ASSERT_TRUE(address(QStringLiteral("2001:db8:33::1/64")));
    ASSERT_TRUE(address(QStringLiteral("fd33::1/64")));
    ASSERT_TRUE(address(QStringLiteral("192.0.2.33/24")));
    ASSERT_TRUE(
        far({QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("2001:db8:33::100/64"),
             QStringLiteral("dev"), Far, QStringLiteral("nodad")}));
    ASSERT_TRUE(far({QStringLiteral("addr"), QStringLiteral("add"),
                     QStringLiteral("192.0.2.100/24"), QStringLiteral("dev"), Far}));

    EXPECT_EQ(QueryLocalIPv6Address(), QStringLiteral("2001:db8:33::1"));

    ASSERT_TRUE(startFarServer()) << server.errorString().toStdString();
    HttpClient client;
    Waiter waiter;
    // The name gets one address per family, so the family passed to FetchURL() decides which one
    // is asked. The port is read only after the server has started.
    client.pinAddresses(QStringLiteral("ipcheck.test"), server.port(),
                        {QStringLiteral("192.0.2.100"), QStringLiteral("2001:db8:33::100")});
    const QString url =
        QStringLiteral("http://ipcheck.test:%1/tarvio/ipcheck.asp").arg(server.port());
    // The answer shows which source address the kernel picked: ::1 is expected, not the deprecated
    // ::2 or the unique-local fd33::1.
    FetchResult r = client.FetchURL(url, waiter, HttpClient::Family::IPv6);
    ASSERT_TRUE(r.ok) << r.errorDescription.toStdString();
    EXPECT_EQ(r.body, QStringLiteral("2001:db8:33::1"));
    r = client.FetchURL(url, waiter, HttpClient::Family::IPv4);
    ASSERT_TRUE(r.ok) << r.errorDescription.toStdString();
    EXPECT_EQ(r.body, QStringLiteral("192.0.2.33"));

    // Once the stable address goes, nothing usable is left.
    ASSERT_TRUE(run({QStringLiteral("addr"), QStringLiteral("del"),
                     QStringLiteral("2001:db8:33::1/64"), QStringLiteral("dev"), Near}));
    // The deprecated and the unique-local address are still assigned at this point, and neither
    // may be returned as a substitute.
    EXPECT_EQ(QueryLocalIPv6Address(), QString());
}

TEST_F(IPv6NamespaceTest, ListenerHearsIPv6ChangesButNotLinkLocalOnesOrRepeats)
{
    // Opened before the first change, because the kernel does not repeat earlier announcements to
    // a new subscriber.
    RouteChangeListener listener;
    ASSERT_TRUE(listener.open()) << qPrintable(listener.errorString());
    QList<RouteEvent> events;
    QObject::connect(&listener, &RouteChangeListener::changed,
                     [&events](const QList<RouteEvent> &batch) { events += batch; });

    // Adding the address also makes the kernel add a route for its /64, which is the 2001:db8:44::
    // route expected below.
    ASSERT_TRUE(address(QStringLiteral("2001:db8:44::5/64")));
    ASSERT_TRUE(address(QStringLiteral("fe80::5/64")));
    ASSERT_TRUE(run({QStringLiteral("-6"), QStringLiteral("route"), QStringLiteral("add"),
                     QStringLiteral("2001:db8:99::/48"), QStringLiteral("dev"), Near}));
    // Lifetimes set (the address is no longer permanent), then renewed: only the first is
    // a change.
    const QStringList change{QStringLiteral("addr"),
                             QStringLiteral("change"),
                             QStringLiteral("2001:db8:44::5/64"),
                             QStringLiteral("dev"),
                             Near,
                             QStringLiteral("valid_lft"),
                             QStringLiteral("600"),
                             QStringLiteral("preferred_lft")};
    ASSERT_TRUE(run(change + QStringList{QStringLiteral("300")}));
    ASSERT_TRUE(run(change + QStringList{QStringLiteral("200")}));
    // This address serves as an end mark. Announcements arrive in order, so once it is seen, the
    // earlier ones have been handled and the checks for absent events mean something.
    ASSERT_TRUE(address(QStringLiteral("2001:db8:44::6/64")));
    ASSERT_TRUE(WaitUntil([&] { return Has(events, Kind::AddressAdded, "2001:db8:44::6"); }, 5000));

    EXPECT_TRUE(Has(events, Kind::RouteChanged, "2001:db8:44::"));
    EXPECT_TRUE(Has(events, Kind::RouteChanged, "2001:db8:99::"));
    const QHostAddress five(QStringLiteral("2001:db8:44::5"));
    const auto fives = std::count_if(events.cbegin(), events.cend(), [&](const RouteEvent &e) {
        return e.kind == Kind::AddressAdded && e.address == five;
    });
    // One for the new address and one for the change to lifetimes of 600 and 300. The renewal with
    // 200 would make it three if it were passed on.
    EXPECT_EQ(fives, 2);
    for (const RouteEvent &e : std::as_const(events)) {
        EXPECT_FALSE(e.address.isLinkLocal()) << e.address.toString().toStdString();
        // A MessagesLost event is not tied to an interface, so its index is not checked.
        if (e.kind != Kind::MessagesLost) {
            EXPECT_EQ(e.interfaceIndex, nearIndex) << e.address.toString().toStdString();
        }
    }
}
