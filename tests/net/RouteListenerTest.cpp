// SPDX-License-Identifier: MIT
// The routing socket for real, in a network namespace of the test's own: needs root, the
// ip tool and tun devices, and is skipped with the reason where one of them is missing.
#include "EventWait.h"
#include "NetworkWatcher.h"
#include "OwnNamespaceTest.h"
#include "RouteChangeListener.h"

#include <gtest/gtest.h>

#include <net/if.h>

namespace {

using Kind = RouteEvent::Kind;
const QString Tunnel = QStringLiteral("tw0");

// A namespace of the test's own with a tun device up.
class NamespaceTest : public OwnNamespaceTest
{
protected:
    void SetUp() override
    {
        OwnNamespaceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!run({QStringLiteral("tuntap"), QStringLiteral("add"), QStringLiteral("dev"), Tunnel,
                  QStringLiteral("mode"), QStringLiteral("tun")}))
            GTEST_SKIP() << "ip tuntap cannot make a tun device here";
        ASSERT_TRUE(
            run({QStringLiteral("link"), QStringLiteral("set"), Tunnel, QStringLiteral("up")}));
        tunnelIndex = int(if_nametoindex("tw0"));
        ASSERT_GT(tunnelIndex, 0);
    }
    bool address(const char *change, const char *cidr, const QString &device) const
    {
        return run({QStringLiteral("addr"), QString::fromLatin1(change), QString::fromLatin1(cidr),
                    QStringLiteral("dev"), device});
    }

    int tunnelIndex = 0;
};

// For a route event the address compared is the destination network, for an address event the
// interface's own address.
bool Has(const QList<RouteEvent> &events, Kind kind, int index, const char *address)
{
    const QHostAddress wanted(QString::fromLatin1(address));
    return std::any_of(events.cbegin(), events.cend(), [&](const RouteEvent &e) {
        return e.kind == kind && e.interfaceIndex == index && e.address == wanted;
    });
}

} // namespace

TEST_F(NamespaceTest, ListenerHearsTheTunnelAndNotLoopback)
{
    // Opened after SetUp's move, so its socket belongs to the new namespace, and before the first
    // change, since a routing socket does not replay what happened earlier.
    RouteChangeListener listener;
    ASSERT_TRUE(listener.open()) << qPrintable(listener.errorString());
    QList<RouteEvent> events;
    QObject::connect(&listener, &RouteChangeListener::changed,
                     [&events](const QList<RouteEvent> &batch) { events += batch; });

    // An address on lo that is not 127.x: only the interface tells it apart.
    ASSERT_TRUE(address("add", "10.9.9.9/32", QStringLiteral("lo")));
    ASSERT_TRUE(address("add", "203.0.113.5/24", Tunnel));
    ASSERT_TRUE(run({QStringLiteral("route"), QStringLiteral("add"),
                     QStringLiteral("198.51.100.0/24"), QStringLiteral("dev"), Tunnel}));
    // The removal comes last on purpose: once its event has arrived, those of the earlier changes
    // have been delivered as well, and the checks below need no wait of their own.
    ASSERT_TRUE(address("del", "203.0.113.5/24", Tunnel));
    EXPECT_TRUE(WaitUntil(
        [&] { return Has(events, Kind::AddressRemoved, tunnelIndex, "203.0.113.5"); }, 5000));

    EXPECT_TRUE(Has(events, Kind::AddressAdded, tunnelIndex, "203.0.113.5"));
    EXPECT_TRUE(Has(events, Kind::RouteChanged, tunnelIndex, "203.0.113.0"));
    EXPECT_TRUE(Has(events, Kind::RouteChanged, tunnelIndex, "198.51.100.0"));
    const int lo = int(if_nametoindex("lo"));
    for (const RouteEvent &e : std::as_const(events)) {
        EXPECT_NE(e.interfaceIndex, lo) << e.address.toString().toStdString();
        EXPECT_NE(e.address.toString().toStdString(), "10.9.9.9");
    }
}

TEST_F(NamespaceTest, WatcherGivesOneCheckPerSettledChange)
{
    SystemSleepClocks clocks;
    NetworkWatcher watcher(clocks);
    watcher.settler().setTimes(300, 3000);
    watcher.start();
    ASSERT_TRUE(watcher.notes().isEmpty()) << qPrintable(watcher.notes().join(u'\n'));
    QList<CheckReason> checks;
    QObject::connect(&watcher, &NetworkWatcher::checkDue,
                     [&checks](CheckReason reason) { checks.append(reason); });

    ASSERT_TRUE(address("add", "203.0.113.5/24", Tunnel));
    ASSERT_TRUE(WaitUntil([&checks] { return !checks.isEmpty(); }, 5000));
    // One new address brings an address event and the kernel's route for its network, yet the list
    // must hold exactly one check.
    EXPECT_EQ(checks, QList<CheckReason>{CheckReason::NetworkChange});

    // Gone and back within the settling time: one more check, not two.
    ASSERT_TRUE(address("del", "203.0.113.5/24", Tunnel));
    ASSERT_TRUE(address("add", "203.0.113.6/24", Tunnel));
    // Waits the full time instead of stopping at the first new check, so that a surplus one has
    // time to arrive. 1500 ms is five times the settler's 300.
    RunEventsFor(1500);
    // The total includes the check from the first address; one check for each of the two later
    // changes would make it 3.
    EXPECT_EQ(checks.size(), 2);
}
