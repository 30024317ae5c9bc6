// SPDX-License-Identifier: MIT
#include "TrayHost.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>

#include <cstdlib>
#include <utility>
#include <xcb/xcb.h>

namespace {

const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString WatcherPath = QStringLiteral("/StatusNotifierWatcher");
// A watcher that does not answer within this counts as no host.
constexpr int WatcherAnswerMs = 2000;

xcb_connection_t *X11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The screen of DISPLAY (":0.1" is screen 1): the tray of that screen holds the icon.
int ScreenNumber()
{
    const QByteArray display = qgetenv("DISPLAY");
    const int dot = display.lastIndexOf('.');
    if (dot < 0 || dot < display.lastIndexOf(':'))
        return 0;
    return display.mid(dot + 1).toInt();
}

xcb_atom_t InternAtom(xcb_connection_t *connection, const QByteArray &name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, name.size(), name.constData()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The question Qt asks when it makes an icon, asked the same way, so that both agree.
// The property is read directly: no introspection round trip, and nothing left in the
// connection's meta-object cache.
QDBusMessage HostQuestion()
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        WatcherService, WatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << WatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    return get;
}

bool HostRegistered(const QDBusMessage &reply)
{
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool();
}

} // namespace

DesktopTrayHost::DesktopTrayHost(const QDBusConnection &bus, QObject *parent)
    : TrayHost(parent), m_bus(bus)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(SettleMs);
    connect(&m_settle, &QTimer::timeout, this, &TrayHost::appeared);
    if (m_bus.isConnected()) {
        auto *watch = new QDBusServiceWatcher(WatcherService, m_bus,
                                              QDBusServiceWatcher::WatchForRegistration, this);
        connect(watch, &QDBusServiceWatcher::serviceRegistered, this,
                &DesktopTrayHost::onHostRegistered);
        // A watcher may start before the panel that hosts the items, and says when it comes.
        m_bus.connect(WatcherService, WatcherPath, WatcherService,
                      QStringLiteral("StatusNotifierHostRegistered"), this,
                      SLOT(onHostRegistered()));
    }
    watchXEmbedTrays();
}

TrayHost::Kind DesktopTrayHost::present() const
{
    if (statusNotifierHostPresent())
        return Kind::StatusNotifier;
    return xembedTrayPresent() ? Kind::XEmbed : Kind::None;
}

bool DesktopTrayHost::statusNotifierHostPresent() const
{
    if (!m_bus.isConnected() || !m_bus.interface()->isServiceRegistered(WatcherService))
        return false;
    // Only the start-up's first question waits for the answer, as Qt's own does; later ones
    // are asked when the watcher says something changed, and their answers kept. A
    // question under way counts as no host until it is answered.
    if (!m_hostRegistered && !m_asking)
        m_hostRegistered =
            HostRegistered(m_bus.call(HostQuestion(), QDBus::Block, WatcherAnswerMs));
    return m_hostRegistered.value_or(false);
}

void DesktopTrayHost::askWatcher()
{
    if (m_asking) {
        m_askAgain = true;
        return;
    }
    m_asking = new QDBusPendingCallWatcher(m_bus.asyncCall(HostQuestion(), WatcherAnswerMs), this);
    connect(m_asking, &QDBusPendingCallWatcher::finished, this,
            &DesktopTrayHost::takeWatcherAnswer);
}

void DesktopTrayHost::takeWatcherAnswer(QDBusPendingCallWatcher *call)
{
    m_hostRegistered = HostRegistered(call->reply());
    call->deleteLater();
    m_asking = nullptr;
    if (std::exchange(m_askAgain, false))
        askWatcher();
    emit appeared();
}

bool DesktopTrayHost::xembedTrayPresent() const
{
    xcb_connection_t *connection = X11Connection();
    if (!connection || m_trayAtom == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, m_trayAtom), nullptr);
    const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return owned;
}

void DesktopTrayHost::onHostRegistered()
{
    askWatcher();
}

void DesktopTrayHost::watchXEmbedTrays()
{
    xcb_connection_t *connection = X11Connection();
    if (!connection)
        return;
    m_trayAtom = InternAtom(connection, "_NET_SYSTEM_TRAY_S" + QByteArray::number(ScreenNumber()));
    m_managerAtom = InternAtom(connection, "MANAGER");
    // A new tray tells the root window's listeners with a MANAGER message; Qt listens there
    // for its own docking, and every event it reads passes this filter.
    QCoreApplication::instance()->installNativeEventFilter(this);
}

bool DesktopTrayHost::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto *announcement = static_cast<const xcb_client_message_event_t *>(message);
    if (announcement->format == 32 && announcement->type == m_managerAtom &&
        announcement->data.data32[1] == m_trayAtom)
        m_settle.start();
    return false;
}
