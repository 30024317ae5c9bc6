// SPDX-License-Identifier: MIT
#include "NetworkWatcher.h"
#include "EventWait.h"
#include "PrivateBus.h"

#include <gtest/gtest.h>

namespace {

// The bus stamps a signal with the connection that sent it, so the choice of connection decides
// whether the same signal comes from NetworkManager or from a stranger.
void SendStateChanged(QDBusConnection &from, uint state)
{
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/NetworkManager"),
        QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("StateChanged"));
    // StateChanged carries one unsigned 32-bit number, which is what a uint becomes on the bus.
    signal << state;
    ASSERT_TRUE(from.send(signal));
}

} // namespace

using NetworkManagerTest = PrivateBusTest;

// Only NetworkManager telling that the Internet is reachable again brings a check.
TEST_F(NetworkManagerTest, ReachableAgainGivesACheck)
{
    SystemSleepClocks clocks;
    NetworkWatcher watcher(clocks);
    watcher.settler().setTimes(50, 1000);
    watcher.start(connect(QStringLiteral("watcher")));
    QList<CheckReason> checks;
    QObject::connect(&watcher, &NetworkWatcher::checkDue,
                     [&checks](CheckReason reason) { checks.append(reason); });

    QDBusConnection manager = connect(QStringLiteral("manager"));
    // The name is taken only after the watcher has started, so the watcher has to accept an owner
    // that appears later.
    ASSERT_TRUE(
        manager.interface()->registerService(QStringLiteral("org.freedesktop.NetworkManager")));
    QDBusConnection stranger = connect(QStringLiteral("stranger"));

    // Connected only locally, disconnected, or a process that is not NetworkManager.
    SendStateChanged(manager, 50);
    SendStateChanged(manager, 20);
    SendStateChanged(stranger, 70);
    // Six times the 50 ms given to the settler, so a check wrongly caused by one of the three
    // signals would have shown by now.
    RunEventsFor(300);
    EXPECT_TRUE(checks.isEmpty());

    // The stranger's 70 brought nothing, so here only the sender makes the difference.
    SendStateChanged(manager, 70);
    EXPECT_TRUE(WaitUntil([&checks] { return !checks.isEmpty(); }, 5000));
    EXPECT_EQ(checks, QList<CheckReason>{CheckReason::NetworkChange});
}
