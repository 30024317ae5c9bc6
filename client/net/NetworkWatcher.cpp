// SPDX-License-Identifier: MIT
#include "NetworkWatcher.h"

namespace {

// NetworkManager's overall state: a connection with a way to the Internet.
constexpr uint ConnectedGlobal = 70;

} // namespace

NetworkWatcher::NetworkWatcher(const SleepClocks &clocks, QObject *parent)
    : QObject(parent), m_sleep(clocks)
{
    connect(&m_routes, &RouteChangeListener::changed, this, &NetworkWatcher::onRoutes);
    connect(&m_router, &RouterWatch::addressChanged, &m_settler,
            [this] { m_settler.note(CheckReason::RouterChange); });
    connect(&m_router, &RouterWatch::note, this, &NetworkWatcher::routerNote);
    m_router.setUpnpEnabled(true);
    connect(&m_sleep, &SleepDetector::resumed, &m_settler,
            [this] { m_settler.note(CheckReason::Resume); });
    connect(&m_settler, &ChangeSettler::settled, this, &NetworkWatcher::checkDue);
}

void NetworkWatcher::start(const QDBusConnection &systemBus)
{
    m_notes.clear();
    if (!m_routes.open())
        m_notes << m_routes.errorString();
    // Without a system bus (a container, a minimal server) the clock check is enough.
    m_sleep.listenToLogind(systemBus);
    watchReachability(systemBus);
    m_started = true;
    if (m_routerEnabled)
        startRouter();
}

void NetworkWatcher::setRouterEnabled(bool enabled)
{
    if (enabled == m_routerEnabled)
        return;
    m_routerEnabled = enabled;
    if (!enabled)
        m_router.stop();
    else if (m_started)
        startRouter();
}

void NetworkWatcher::startRouter()
{
    if (!m_router.start())
        emit routerNote(QStringLiteral("The router's announcements are not heard: ") +
                            m_router.errorString(),
                        false);
    m_router.setGateway(QueryDefaultGateway());
}

void NetworkWatcher::onRoutes(const QList<RouteEvent> &events)
{
    m_settler.note(CheckReason::NetworkChange);
    if (!m_router.isRunning())
        return;
    // The default route may lead through another router now.
    for (const RouteEvent &event : events) {
        if (event.kind == RouteEvent::Kind::MessagesLost ||
            (event.kind == RouteEvent::Kind::RouteChanged && event.prefixLength == 0)) {
            m_router.setGateway(QueryDefaultGateway());
            return;
        }
    }
}

// NetworkManager knows one thing the routing tables do not show: that a connection
// which was up all along reaches the Internet now (a captive portal was passed, say).
// Its StateChanged signal is matched on the bus directly: that costs one match rule,
// holds also when NetworkManager starts later, and loads no further library.
void NetworkWatcher::watchReachability(const QDBusConnection &bus)
{
    if (!bus.isConnected())
        return;
    QDBusConnection(bus).connect(QStringLiteral("org.freedesktop.NetworkManager"),
                                 QStringLiteral("/org/freedesktop/NetworkManager"),
                                 QStringLiteral("org.freedesktop.NetworkManager"),
                                 QStringLiteral("StateChanged"), this,
                                 SLOT(onNetworkManagerState(uint)));
}

void NetworkWatcher::onNetworkManagerState(uint state)
{
    // The signal comes only with a change: this state is new.
    if (state == ConnectedGlobal)
        m_settler.note(CheckReason::NetworkChange);
}
