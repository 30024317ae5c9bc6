// SPDX-License-Identifier: MIT
#include "DesktopNotifications.h"

#include "ShellRules.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QVariantMap>

namespace {

// Sends balloons over D-Bus without blocking: each call gets a watcher, and its answer is handled
// later from the event loop. The first notice triggers a capability query, because the body's form
// depends on the answer; once that is known, notices go out directly. The ids the server returns
// link the parts: the newest is the one to replace, and the set of shown ids decides which click
// signals count.
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage Call(const QString &method)
{
    return QDBusMessage::createMethodCall(Service, Path, Interface, method);
}

} // namespace

DesktopNotifications::DesktopNotifications(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), m_bus(bus)
{
    // Without a bus there are no signals to subscribe to, and notify() makes the same test and
    // drops its notice.
    if (!m_bus.isConnected())
        return;
    m_bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onClosed(uint, uint)));
}

void DesktopNotifications::notify(const QString &title, const QString &message, int timeOutMs)
{
    if (!m_bus.isConnected())
        return;
    const Notice notice{title, message, timeOutMs};
    if (m_markup) {
        send(notice);
        return;
    }
    // The first notices wait for the server's capabilities; a burst keeps only the last,
    // as it would have replaced the others.
    m_waiting = {notice};
    askCapabilities();
}

void DesktopNotifications::askCapabilities()
{
    // One query at a time: notices arriving meanwhile only change m_waiting, which the pending
    // answer will read.
    if (m_asking)
        return;
    m_asking = true;
    auto *watcher =
        new QDBusPendingCallWatcher(m_bus.asyncCall(Call(QStringLiteral("GetCapabilities"))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        m_asking = false;
        const QDBusPendingReply<QStringList> reply = *w;
        if (reply.isError()) {
            // No server (or a broken one): asked again with the next notice.
            m_waiting.clear();
            return;
        }
        m_markup = reply.value().contains(QStringLiteral("body-markup"));
        // The queue is emptied before sending, so no notice stays behind to be sent twice.
        const QVector<Notice> waiting = std::exchange(m_waiting, {});
        for (const Notice &notice : waiting)
            send(notice);
    });
}

void DesktopNotifications::send(const Notice &notice)
{
    QString body = NotificationBody(notice.message);
    // Host names and the provider's words come from outside: shown as text, never as markup.
    if (*m_markup)
        body = body.toHtmlEscaped();
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(DesktopEntry));
    // The cast to uchar makes the hint a D-Bus byte, the type the notification standard asks for;
    // a plain 1 would travel as a 32-bit integer.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    QDBusMessage call = Call(QStringLiteral("Notify"));
    // The order is the Notify signature. m_last is the id to replace, and 0 asks for a new
    // notification; actions come in pairs of key and label.
    call << QStringLiteral("Tarvio Update") << m_last << QString::fromLatin1(DesktopEntry)
         << notice.title << body
         << QStringList{QStringLiteral("default"), QStringLiteral("Show Tarvio Update")} << hints
         << notice.timeOutMs;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            // The server went away: its answer about markup goes with it.
            m_markup.reset();
            return;
        }
        m_last = reply.value();
        m_shown.insert(m_last);
    });
}

void DesktopNotifications::onActionInvoked(uint id, const QString &action)
{
    // The signal can also concern other programs' notifications, so an id not in the set is
    // ignored.
    if (m_shown.contains(id) && action == QLatin1String("default"))
        emit clicked();
}

void DesktopNotifications::onClosed(uint id, uint)
{
    m_shown.remove(id);
    // A closed notification can't be replaced, so the next notice starts from 0; closing an older
    // one leaves m_last alone.
    if (id == m_last)
        m_last = 0;
}
