// SPDX-License-Identifier: MIT
#pragma once

#include "ChangeSettler.h"
#include "RouteChangeListener.h"
#include "RouterWatch.h"
#include "SleepDetector.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

// Tells when the machine's address may have changed before the next timed check would
// notice: the kernel announced an IPv4 or IPv6 address or route change, NetworkManager reports
// the Internet reachable again, the home router reports a new public address, or the
// machine woke from sleep. The notices of one burst
// come out as one checkDue() once things have settled.
//
// Every source is optional: one the system does not offer is left out (see notes()),
// and the timed check remains in any case.
class NetworkWatcher : public QObject
{
    Q_OBJECT

public:
    explicit NetworkWatcher(const SleepClocks &clocks, QObject *parent = nullptr);

    // Opens the sources in the calling thread (and its network namespace); logind and
    // NetworkManager are listened to on the given bus.
    void start(const QDBusConnection &systemBus = QDBusConnection::systemBus());
    // Asking the home router (off until called) can be turned on and off while running.
    void setRouterEnabled(bool enabled);
    // For a tick the program has anyway: the clock check for a wake from sleep.
    void tick() { m_sleep.checkClocks(); }

    // What start() could not use, one line each, for the status log.
    QStringList notes() const { return m_notes; }
    ChangeSettler &settler() { return m_settler; }
    SleepDetector &sleepDetector() { return m_sleep; }
    RouterWatch &router() { return m_router; }

signals:
    void checkDue(CheckReason reason);
    // What the router said that the user should read in the status log.
    void routerNote(const QString &text, bool warning);

private slots:
    void onNetworkManagerState(uint state);

private:
    void watchReachability(const QDBusConnection &bus);
    void onRoutes(const QList<RouteEvent> &events);
    void startRouter();

    RouteChangeListener m_routes;
    RouterWatch m_router;
    bool m_started = false;
    bool m_routerEnabled = false;
    SleepDetector m_sleep;
    ChangeSettler m_settler;
    QStringList m_notes;
};
