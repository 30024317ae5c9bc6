// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVector>
#include <optional>

class QDBusPendingCallWatcher;

// Balloons as desktop notifications (org.freedesktop.Notifications), for where Qt's own
// balloon would not do: a StatusNotifierItem host (Qt's balloon there turns the tray icon
// into the message for its whole time-out), or no tray at all. They carry the program's
// name and desktop entry, so the notification server shows the program's icon, and a new
// one replaces the last that is still shown, as a balloon replaces the one before.
class DesktopNotifications : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *DesktopEntry = "tarvioupdate";

    explicit DesktopNotifications(const QDBusConnection &bus, QObject *parent = nullptr);

    // Sent once the server has said whether it reads markup; without a server it is
    // dropped (the status log holds every balloon's text too).
    void notify(const QString &title, const QString &message, int timeOutMs);

signals:
    // The user clicked one of ours.
    void clicked();

private slots:
    void onActionInvoked(uint id, const QString &action);
    void onClosed(uint id, uint reason);

private:
    struct Notice
    {
        QString title;
        QString message;
        int timeOutMs = 0;
    };
    void askCapabilities();
    void send(const Notice &notice);

    QDBusConnection m_bus;
    // Whether the server reads markup in the body; unknown until it has answered.
    std::optional<bool> m_markup;
    bool m_asking = false;
    QVector<Notice> m_waiting;
    QSet<uint> m_shown;
    uint m_last = 0;
};
