// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractNativeEventFilter>
#include <QDBusConnection>
#include <QObject>
#include <QTimer>

#include <optional>

class QDBusPendingCallWatcher;

// Where a tray icon can show. Qt chooses the kind of icon once per process, when the first
// one is made: a StatusNotifierItem on the session bus when a host of those is registered
// there, an XEmbed icon otherwise, for good. So the icon is made once a host is there, and
// this says which host is there and when one comes.
class TrayHost : public QObject
{
    Q_OBJECT

public:
    enum class Kind
    {
        None,
        StatusNotifier,
        XEmbed
    };

    using QObject::QObject;

    // The host an icon made now would use.
    virtual Kind present() const = 0;
    // Whether an XEmbed tray holds its selection now (an XEmbed icon's balloons show there).
    virtual bool xembedTrayPresent() const = 0;

signals:
    // A host may have come: ask present() again.
    void appeared();
};

// The desktop's hosts: org.kde.StatusNotifierWatcher on the session bus, and the X
// display's system tray selection.
class DesktopTrayHost final : public TrayHost, private QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    // A panel that hosts both kinds registers the StatusNotifierItem host next to its
    // XEmbed tray; a tray that appears is told after this long, so that the other kind,
    // which Qt prefers, is there by then.
    static constexpr int SettleMs = 1500;

    explicit DesktopTrayHost(const QDBusConnection &bus, QObject *parent = nullptr);

    Kind present() const override;
    bool xembedTrayPresent() const override;

private slots:
    void onHostRegistered();

private:
    bool statusNotifierHostPresent() const;
    // Asks the watcher whether its host is there, without waiting; one question at a
    // time, and one more for everything that came while it was under way.
    void askWatcher();
    void takeWatcherAnswer(QDBusPendingCallWatcher *call);
    void watchXEmbedTrays();
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    QDBusConnection m_bus;
    // The watcher's last answer; none before the first question.
    mutable std::optional<bool> m_hostRegistered;
    QDBusPendingCallWatcher *m_asking = nullptr;
    bool m_askAgain = false;
    QTimer m_settle;
    // The X display's atoms; 0 without one.
    quint32 m_trayAtom = 0;
    quint32 m_managerAtom = 0;
};
