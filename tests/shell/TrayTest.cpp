// SPDX-License-Identifier: MIT
#include "FakeTrayHost.h"
#include "frmSysTray.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <gtest/gtest.h>

namespace {

TEST(Tray, TextsAreCutToTheirCapacity)
{
    frmSysTray tray;
    // Reading the tooltip back shows that the cut text is what the tray keeps: 200 characters come
    // back as 127.
    tray.setToolTip(QString(200, QLatin1Char('t')));
    EXPECT_EQ(tray.toolTip().size(), 127);
    // Balloons pass through the same cut; sending a long one must not fail.
    tray.ShowBalloonTip(QString(400, QLatin1Char('m')), QString(100, QLatin1Char('T')),
                        frmSysTray::Information, 30000);
}

TEST(Tray, SameIconChangesNothing)
{
    frmSysTray tray;
    const QIcon icon(QStringLiteral(":/shell/tarvio-16.png"));
    tray.setIconHandle(icon);
    // Setting the icon already in use must not count as a change, so repeated updates with one
    // picture cost nothing.
    tray.setIconHandle(icon);
    EXPECT_EQ(tray.iconChangeCount(), 1);
    tray.setIconHandle(QIcon(QStringLiteral(":/shell/status/info.png")));
    EXPECT_EQ(tray.iconChangeCount(), 2);
}

TEST(Tray, MenuItemsRaiseTheirIntents)
{
    // AddMenuItem returns the item's index from zero. The separator takes an index as well, so
    // "Shutdown" is 3 and the indexes match the positions in the menu's action list.
    frmSysTray tray;
    EXPECT_EQ(tray.AddMenuItem(QStringLiteral("Show  Tarvio Update"), QStringLiteral("show"), true),
              0);
    EXPECT_EQ(
        tray.AddMenuItem(QStringLiteral("Copy IP to Clipboard"), QStringLiteral("copyip"), false),
        1);
    EXPECT_EQ(tray.AddMenuItem(QStringLiteral("-"), QString(), false), 2);
    EXPECT_EQ(tray.AddMenuItem(QStringLiteral("Shutdown"), QStringLiteral("shutdown"), false), 3);
    QList<QPair<int, QString>> clicks;
    int show = 0, copy = 0, shutdown = 0;
    // A chosen item raises MenuClick with its index and key and, besides that, the signal that
    // belongs to its key. The test listens to both.
    QObject::connect(&tray, &frmSysTray::MenuClick, [&](int index, const QString &key) {
        clicks.append({index, key});
    });
    QObject::connect(&tray, &frmSysTray::showRequested, [&] { ++show; });
    QObject::connect(&tray, &frmSysTray::copyIPRequested, [&] { ++copy; });
    QObject::connect(&tray, &frmSysTray::shutdownRequested, [&] { ++shutdown; });

    tray.menu()->actions().at(1)->trigger();
    tray.menu()->actions().at(3)->trigger();
    tray.ChooseMenuItem(2); // the separator cannot be chosen
    tray.menu()->actions().at(0)->trigger();
    // Four choices were made, but the one aimed at the separator raises nothing, which leaves
    // three.
    ASSERT_EQ(clicks.size(), 3);
    EXPECT_EQ(clicks.at(0).second, QStringLiteral("copyip"));
    EXPECT_EQ(clicks.at(1).first, 3);
    EXPECT_EQ(copy, 1);
    EXPECT_EQ(shutdown, 1);
    EXPECT_EQ(show, 1);

    // An index outside the items makes the first one the default.
    tray.setDefaultMenuIndex(7);
    // 7 lies beyond the last index, 3, so the default falls back to 0.
    EXPECT_EQ(tray.defaultMenuIndex(), 0);
    tray.EnableMenuItem(9, false); // ignored
}

TEST(Tray, RightButtonOpensTheMenuAndLeftDoesNot)
{
    frmSysTray tray;
    tray.AddMenuItem(QStringLiteral("Show  Tarvio Update"), QStringLiteral("show"), true);
    tray.SysTrayMouseDownEvent(frmSysTray::LeftButton);
    EXPECT_FALSE(tray.menu()->isVisible());
    tray.SysTrayMouseDownEvent(frmSysTray::RightButton);
    EXPECT_TRUE(tray.menu()->isVisible());
    // The true given to AddMenuItem is what makes this item the menu's default.
    EXPECT_EQ(tray.menu()->defaultAction(), tray.menu()->actions().first());
    // An open popup holds the mouse and keyboard input, so it is closed before the tray goes.
    tray.menu()->hide();
}

TEST(Tray, UnloadRemovesIconAndItemsAndNextUseStartsAfresh)
{
    frmSysTray tray;
    tray.AddMenuItem(QStringLiteral("Show  Tarvio Update"), QStringLiteral("show"), true);
    tray.setToolTip(QStringLiteral("Current IP: 203.0.113.7"));
    // Unloading drops the items for good. The next setter loads the tray again by itself but with
    // an empty menu, so whoever wants the menu back must add its items anew.
    tray.Unload();
    EXPECT_FALSE(tray.isLoaded());
    tray.setToolTip(QStringLiteral("x"));
    EXPECT_TRUE(tray.isLoaded());
    EXPECT_TRUE(tray.menu()->actions().isEmpty());
}

// Shutdown from the menu unloads the tray while the menu is still handling that click:
// the menu must outlive the click and go afterwards.
TEST(Tray, UnloadFromAMenuClickKeepsTheMenuUntilTheClickHasReturned)
{
    frmSysTray tray;
    tray.AddMenuItem(QStringLiteral("Show  Tarvio Update"), QStringLiteral("show"), true);
    tray.AddMenuItem(QStringLiteral("Shutdown"), QStringLiteral("shutdown"), false);
    // Both ends live in one thread, so Unload runs directly inside the signal, while the menu's
    // own mouse handler is still on the stack.
    QObject::connect(&tray, &frmSysTray::shutdownRequested, &tray, &frmSysTray::Unload);
    // QPointer turns null when the menu is destroyed, which lets the test see the moment it goes.
    QPointer<QMenu> menu = tray.menu();
    tray.ShowMenu();
    ASSERT_TRUE(menu->isVisible());
    const QPoint at = menu->actionGeometry(menu->actions().at(1)).center();
    // A menu item is triggered by the release, after a press on it. The release event names no
    // button as still held, as a real one would.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent click(type, at, menu->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(menu, &click);
    }
    EXPECT_FALSE(tray.isLoaded());
    // sendEvent does not carry out deferred deletions, so the menu must still exist here.
    ASSERT_FALSE(menu.isNull());
    // Delivers the pending deletion by hand, in place of the event loop that would do it after the
    // click.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(menu.isNull());
}

TEST(Tray, IconWaitsForAHostKeepingWhatItWillShow)
{
    // Declared before the tray, so the host is still there when the tray is destroyed.
    FakeTrayHost host;
    frmSysTray tray;
    // The host has to be set before the first call that loads the tray, or the tray would not know
    // to wait for it.
    tray.setHost(&host);
    tray.AddMenuItem(QStringLiteral("Show  Tarvio Update"), QStringLiteral("show"), true);
    tray.setToolTip(QStringLiteral("Current IP: 203.0.113.7"));
    // Being loaded and having an icon are separate states: the tray takes items and texts while
    // the icon is still to come.
    EXPECT_TRUE(tray.isLoaded());
    EXPECT_FALSE(tray.hasIcon());
    // The signal alone creates no icon; the host must also report a kind of tray.
    emit host.appeared(); // nothing there yet
    EXPECT_FALSE(tray.hasIcon());
    host.appear(TrayHost::Kind::XEmbed);
    ASSERT_TRUE(tray.hasIcon());
    EXPECT_EQ(tray.toolTip(), QStringLiteral("Current IP: 203.0.113.7"));
    EXPECT_EQ(tray.menuItemCount(), 1);

    // Qt has chosen the kind of icon now: it no longer waits, also when the tray is gone.
    host.kind = TrayHost::Kind::None;
    // From here the host reports no tray again, yet the next tooltip creates the icon at once
    // instead of waiting.
    tray.Unload();
    tray.setToolTip(QStringLiteral("x"));
    EXPECT_TRUE(tray.hasIcon());
}

} // namespace
