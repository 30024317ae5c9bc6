// SPDX-License-Identifier: MIT
#include "NetworkWatcher.h"

#include <QDBusConnection>
#include <QNetworkInformation>

NetworkWatcher::NetworkWatcher(const SleepClocks &clocks, QObject *parent)
    : QObject(parent), m_sleep(clocks)
{
    connect(&m_routes, &RouteChangeListener::changed, &m_settler,
            [this] { m_settler.note(CheckReason::NetworkChange); });
    connect(&m_sleep, &SleepDetector::resumed, &m_settler,
            [this] { m_settler.note(CheckReason::Resume); });
    connect(&m_settler, &ChangeSettler::settled, this, &NetworkWatcher::checkDue);
}

void NetworkWatcher::start()
{
    m_notes.clear();
    if (!m_routes.open())
        m_notes << m_routes.errorString();
    // Without a system bus (a container, a minimal server) the clock check is enough.
    m_sleep.listenToLogind(QDBusConnection::systemBus());
    watchReachability();
}

// NetworkManager knows one thing the routing tables do not show: that a connection
// which was up all along reaches the Internet now (a captive portal was passed, say).
void NetworkWatcher::watchReachability()
{
    if (!QNetworkInformation::loadBackendByName(u"networkmanager"))
        return;
    connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                if (reachability == QNetworkInformation::Reachability::Online)
                    m_settler.note(CheckReason::NetworkChange);
            });
}
