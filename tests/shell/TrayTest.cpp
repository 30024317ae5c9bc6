// SPDX-License-Identifier: MIT
#include "frmSysTray.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <gtest/gtest.h>

namespace {

TEST(Tray, TextsAreCutToTheirCapacity)
{
    frmSysTray tray;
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
    tray.setIconHandle(icon);
    EXPECT_EQ(tray.iconChangeCount(), 1);
    tray.setIconHandle(QIcon(QStringLiteral(":/shell/status/info.png")));
    EXPECT_EQ(tray.iconChangeCount(), 2);
}

TEST(Tray, MenuItemsRaiseTheirIntents)
{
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
    ASSERT_EQ(clicks.size(), 3);
    EXPECT_EQ(clicks.at(0).second, QStringLiteral("copyip"));
    EXPECT_EQ(clicks.at(1).first, 3);
    EXPECT_EQ(copy, 1);
    EXPECT_EQ(shutdown, 1);
    EXPECT_EQ(show, 1);

    // An index outside the items makes the first one the default.
    tray.setDefaultMenuIndex(7);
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
    EXPECT_EQ(tray.menu()->defaultAction(), tray.menu()->actions().first());
    tray.menu()->hide();
}

TEST(Tray, UnloadRemovesIconAndItemsAndNextUseStartsAfresh)
{
    frmSysTray tray;
    tray.AddMenuItem(QStringLiteral("Show  Tarvio Update"), QStringLiteral("show"), true);
    tray.setToolTip(QStringLiteral("Current IP: 203.0.113.7"));
    tray.Unload();
    EXPECT_FALSE(tray.isLoaded());
    tray.setToolTip(QStringLiteral("x"));
    EXPECT_TRUE(tray.isLoaded());
    EXPECT_TRUE(tray.menu()->actions().isEmpty());
}

} // namespace
