// SPDX-License-Identifier: MIT
#pragma once

#include "EventWait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A private bus daemon standing in for the system or the session bus, and connections to
// it by name.
class PrivateBusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        // The skip leaves SetUp() at once, but TearDown() still runs.
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        // Without --nofork the daemon would leave this process and bus could not stop it; the
        // address goes to standard output, where readLine() finds it.
        bus.start(daemon,
                  {QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1"),
                   QStringLiteral("--address=unix:path=") + dir.filePath(QStringLiteral("bus"))});
        ASSERT_TRUE(bus.waitForStarted());
        // The printed address also tells that the daemon is up.
        ASSERT_TRUE(WaitUntil([this] { return bus.canReadLine(); }, 5000)) << "no bus address";
        address = QString::fromUtf8(bus.readLine()).trimmed();
    }
    void TearDown() override
    {
        // Qt keeps connections by name for the whole process, so each one is dropped here before
        // the daemon ends.
        for (const QString &name : std::as_const(connections))
            QDBusConnection::disconnectFromBus(name);
        // False after a skipped SetUp(), where nothing was started.
        if (bus.state() != QProcess::NotRunning) {
            bus.terminate();
            bus.waitForFinished();
        }
    }
    QDBusConnection connect(const QString &name)
    {
        // Noted before connecting, so TearDown() covers failed attempts too.
        connections << name;
        return QDBusConnection::connectToBus(address, name);
    }

    // Declared before bus, so the socket's folder outlives the process object.
    QTemporaryDir dir;
    QProcess bus;
    QString address;
    QStringList connections;
};
