// SPDX-License-Identifier: MIT
// The tray's partners on the session bus, played by objects of the test on a private bus: a
// notification server, and a StatusNotifierWatcher with its host.
#include "DesktopNotifications.h"
#include "FakeTrayHost.h"
#include "PrivateBus.h"
#include "TrayHost.h"
#include "frmSysTray.h"

#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>
#include <QVariantMap>
#include <atomic>
#include <functional>

// Tests desktop notifications, tray balloons and the search for a tray host against a real but
// private session bus. The code under test talks over one connection, while the objects defined
// here answer on a second one, so calls and signals pass through the bus as they would between
// programs. NotificationServer records what it is sent and its signals are emitted by hand to play
// the user's clicks. Replies and signals arrive through the event loop, so a test waits with
// WaitUntil before it looks at a result.
class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // One received Notify call, with the fields in the order of its arguments, which the brace
    // initialisation in Notify relies on.
    struct Notice
    {
        QString app;
        uint replaces = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeOut = 0;
    };
    QVector<Notice> notices;
    // Leaves out "body-markup", so by default the body is expected as plain text; the markup test
    // adds it before the server is registered.
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("actions")};

public slots:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints,
                int timeOut)
    {
        notices.append({app, replaces, icon, summary, body, actions, hints, timeOut});
        // Every notification gets the same id, which the tests expect back as replaces and send
        // with ActionInvoked.
        return 41;
    }

signals:
    void ActionInvoked(uint id, const QString &action);
    void NotificationClosed(uint id, uint reason);
};

// Lives on a thread of its own: the host asks it with a blocking call, as Qt does.
class StatusNotifierWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)

public:
    std::atomic<bool> hostRegistered{false};
    bool isHostRegistered() const { return hostRegistered; }

signals:
    void StatusNotifierHostRegistered();
};

// A watcher that takes every call and answers none.
class MuteWatcher : public QDBusVirtualObject
{
public:
    int calls = 0;
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override
    {
        ++calls;
        return true;
    }
};

namespace {

const QString NotificationsName = QStringLiteral("org.freedesktop.Notifications");
const QString NotificationsPath = QStringLiteral("/org/freedesktop/Notifications");

class DesktopBusTest : public PrivateBusTest
{
protected:
    void SetUp() override
    {
        PrivateBusTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be checked before the bus is used here.
        if (IsSkipped() || HasFatalFailure())
            return;
        client = connect(QStringLiteral("client"));
        desktop = connect(QStringLiteral("desktop"));
        ASSERT_TRUE(client.isConnected() && desktop.isConnected());
    }
    void serveNotifications()
    {
        // The object is registered before the name, so whoever sees the name appear can already
        // call it.
        ASSERT_TRUE(desktop.registerObject(NotificationsPath, &server,
                                           QDBusConnection::ExportAllSlots |
                                               QDBusConnection::ExportAllSignals));
        ASSERT_TRUE(desktop.registerService(NotificationsName));
    }

    // Placeholders without a connection, since the bus to connect to exists only once SetUp has
    // run.
    QDBusConnection client{QString()};
    QDBusConnection desktop{QString()};
    NotificationServer server;
};

TEST_F(DesktopBusTest, NotificationCarriesTheProgramsNameEntryAndPlainText)
{
    serveNotifications();
    DesktopNotifications notifications(client);
    // The update run's summary, as the engine writes it.
    notifications.notify(QStringLiteral("IP Update Status"),
                         QStringLiteral("Current IP: 203.0.113.7\r\n\r\nUpdated: a<b>.example "
                                        "\r\n\r\n"),
                         30000);
    ASSERT_TRUE(WaitUntil([this] { return server.notices.size() == 1; }, 5000));
    const NotificationServer::Notice &notice = server.notices.first();
    EXPECT_EQ(notice.app, QStringLiteral("Tarvio Update"));
    EXPECT_EQ(notice.icon, QStringLiteral("tarvioupdate"));
    EXPECT_EQ(notice.hints.value(QStringLiteral("desktop-entry")).toString(),
              QStringLiteral("tarvioupdate"));
    EXPECT_EQ(notice.summary, QStringLiteral("IP Update Status"));
    // Line ends become plain \n and the blank tail is cut off, while a<b> stays unescaped because
    // this server does not announce markup.
    EXPECT_EQ(notice.body, QStringLiteral("Current IP: 203.0.113.7\n\nUpdated: a<b>.example"));
    EXPECT_EQ(notice.timeOut, 30000);
    EXPECT_TRUE(notice.actions.contains(QStringLiteral("default")));
    // By the notification protocol 0 asks for a new notification instead of replacing one.
    EXPECT_EQ(notice.replaces, 0u);

    // The next one replaces it while it shows (once the server's answer is back); a click
    // on it is the user's, on another program's notification not.
    RunEventsFor(200);
    notifications.notify(QStringLiteral("New IP"), QStringLiteral("New IP detected (x)."), 30000);
    ASSERT_TRUE(WaitUntil([this] { return server.notices.size() == 2; }, 5000));
    EXPECT_EQ(server.notices.at(1).replaces, 41u);
    int clicks = 0;
    QObject::connect(&notifications, &DesktopNotifications::clicked, [&] { ++clicks; });
    // Id 40 was never handed out by this server, so only the signal for 41 may count as a click.
    emit server.ActionInvoked(40, QStringLiteral("default"));
    emit server.ActionInvoked(41, QStringLiteral("default"));
    EXPECT_TRUE(WaitUntil([&] { return clicks == 1; }, 5000));
    // Gives a wrongly counted second click time to arrive before the total is checked.
    RunEventsFor(200);
    EXPECT_EQ(clicks, 1);
}

TEST_F(DesktopBusTest, MarkupIsEscapedForAServerThatReadsIt)
{
    server.capabilities << QStringLiteral("body-markup");
    serveNotifications();
    DesktopNotifications notifications(client);
    notifications.notify(QStringLiteral("IP Update Status"), QStringLiteral("Updated: <b>&x"),
                         30000);
    ASSERT_TRUE(WaitUntil([this] { return server.notices.size() == 1; }, 5000));
    // The ampersand is escaped as well as the angle brackets, each once: "<b>&x" becomes
    // "&lt;b&gt;&amp;x".
    EXPECT_EQ(server.notices.first().body, QStringLiteral("Updated: &lt;b&gt;&amp;x"));
}

// Qt's balloon where it shows at an XEmbed icon; a notification where a StatusNotifierItem
// host holds the icon, or no tray at all is there.
TEST_F(DesktopBusTest, BalloonsGoToNotificationsWhereNoTrayDrawsThem)
{
    serveNotifications();
    // trayLeft takes the XEmbed tray away after the icon has been set up, and notified is the
    // outcome expected at the server.
    const struct
    {
        const char *what;
        TrayHost::Kind kind;
        bool trayLeft;
        bool notified;
    } cases[] = {
        {"no tray", TrayHost::Kind::None, false, true},
        {"XEmbed tray", TrayHost::Kind::XEmbed, false, false},
        {"XEmbed tray gone since", TrayHost::Kind::XEmbed, true, true},
        {"StatusNotifierItem host", TrayHost::Kind::StatusNotifier, false, true},
    };
    for (const auto &c : cases) {
        // Host and notifications are declared before the tray, so they are destroyed after the
        // object that was given their addresses.
        FakeTrayHost host;
        host.kind = c.kind;
        host.xembedTray = c.kind == TrayHost::Kind::XEmbed;
        DesktopNotifications notifications(client);
        frmSysTray tray;
        tray.setHost(&host);
        tray.setNotifications(&notifications);
        tray.setToolTip(QStringLiteral("Tarvio Update"));
        // kind stays XEmbed here and only xembedTray changes, so the balloon has to depend on the
        // tray's presence at the moment it is shown.
        if (c.trayLeft)
            host.xembedTray = false;
        // The server is shared by all cases, so notices of the case before would be counted again.
        server.notices.clear();
        tray.ShowBalloonTip(QStringLiteral("New IP detected (203.0.113.7)."),
                            QStringLiteral("New IP"), frmSysTray::Information, 30000);
        // An expected notification ends the wait as soon as it arrives; where none is expected,
        // 300 ms are allowed for a wrong one to show up.
        WaitUntil([this] { return !server.notices.isEmpty(); }, c.notified ? 5000 : 300);
        EXPECT_EQ(server.notices.size(), c.notified ? 1 : 0) << c.what;

        // A click on the notification shows the window.
        if (c.notified) {
            int shows = 0;
            QObject::connect(&tray, &frmSysTray::showRequested, [&] { ++shows; });
            emit server.ActionInvoked(41, QStringLiteral("default"));
            EXPECT_TRUE(WaitUntil([&] { return shows == 1; }, 5000)) << c.what;
        }
    }
}

TEST_F(DesktopBusTest, StatusNotifierHostIsFoundWhenItComesLater)
{
    DesktopTrayHost host(client);
    int appeared = 0;
    // Counts both steps below: 1 once the watcher's name is on the bus, 2 once it announces its
    // host.
    QObject::connect(&host, &TrayHost::appeared, [&] { ++appeared; });
    EXPECT_EQ(host.present(), TrayHost::Kind::None);

    // The watcher starts before the panel that hosts its items. It answers on a thread of
    // its own, since looking for the host is a blocking call; everything the bus does with
    // it (registering, relaying its signal, letting it go) happens on that thread.
    auto *watcher = new StatusNotifierWatcher;
    QThread watcherThread;
    watcher->moveToThread(&watcherThread);
    watcherThread.start();
    const auto inWatcherThread = [&](const std::function<void()> &work) {
        // Blocks until the work is done, so the lambdas may capture locals by reference and their
        // results can be read straight afterwards. Calling it from the watcher's own thread would
        // deadlock.
        QMetaObject::invokeMethod(watcher, work, Qt::BlockingQueuedConnection);
    };
    // Runs on a failed ASSERT too. The watcher is unregistered and deleted on its own thread while
    // that still handles events; then the thread is stopped and waited for, as a QThread must not
    // be destroyed while running.
    const auto stop = qScopeGuard([&] {
        inWatcherThread([&] {
            desktop.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
            delete watcher;
        });
        watcherThread.quit();
        watcherThread.wait();
    });
    bool registered = false;
    inWatcherThread([&] {
        registered = desktop.registerObject(QStringLiteral("/StatusNotifierWatcher"), watcher,
                                            QDBusConnection::ExportAllProperties |
                                                QDBusConnection::ExportAllSignals);
    });
    // Asserted out here because ASSERT_TRUE inside the lambda would leave only the lambda and let
    // the test run on.
    ASSERT_TRUE(registered);
    ASSERT_TRUE(desktop.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    ASSERT_TRUE(WaitUntil([&] { return appeared == 1; }, 5000));
    EXPECT_EQ(host.present(), TrayHost::Kind::None) << "a watcher without its host";

    inWatcherThread([&] {
        // Set before the signal, so a host that reacts by reading the property already gets true.
        watcher->hostRegistered = true;
        emit watcher->StatusNotifierHostRegistered();
    });
    ASSERT_TRUE(WaitUntil([&] { return appeared == 2; }, 5000));
    EXPECT_EQ(host.present(), TrayHost::Kind::StatusNotifier);
}

TEST_F(DesktopBusTest, AWatcherThatNeverAnswersCostsTheClientNoWait)
{
    MuteWatcher watcher;
    ASSERT_TRUE(desktop.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &watcher));
    ASSERT_TRUE(desktop.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    DesktopTrayHost host(client);
    // As the tray does: each appearance asks which host is there.
    QObject::connect(&host, &TrayHost::appeared, [&] { host.present(); });
    RunEventsFor(100);

    for (int n = 0; n < 60; ++n)
        desktop.send(QDBusMessage::createSignal(QStringLiteral("/StatusNotifierWatcher"),
                                                QStringLiteral("org.kde.StatusNotifierWatcher"),
                                                QStringLiteral("StatusNotifierHostRegistered")));
    ASSERT_TRUE(WaitUntil([&] { return watcher.calls > 0; }, 2000));
    // The client's own events go on meanwhile (a blocking question holds them 2 s a signal).
    QElapsedTimer responsive;
    responsive.start();
    RunEventsFor(500);
    EXPECT_LT(responsive.elapsed(), 1500);
    EXPECT_EQ(host.present(), TrayHost::Kind::None);
    EXPECT_EQ(watcher.calls, 1) << "signals that came while a question was under way wait";
    desktop.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
}

} // namespace

#include "DesktopBusTest.moc"
