// SPDX-License-Identifier: MIT
#pragma once

#include "TrayHost.h"

#include <QIcon>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>
#include <memory>

class DesktopNotifications;
class QAction;
class QMenu;
class QSystemTrayIcon;

// The notification-area icon with its tooltip, popup menu and balloons. It turns the
// user's clicks into intent signals; the main window decides what they do. The tray comes
// into being with the first operation and goes with Unload(). Its icon shows once a tray
// host is there (TrayHost); until then it keeps the picture, tooltip and menu for it, and
// balloons go to the desktop's notifications.
class frmSysTray : public QObject
{
    Q_OBJECT

public:
    enum Button
    {
        LeftButton = 1,
        RightButton = 2
    };

    // The picture of a balloon, in the numbering of the tray's eIcon.
    enum BalloonIcon
    {
        NoIcon = 0,
        Information = 1,
        Warning = 2,
        Error = 3
    };

    explicit frmSysTray(QObject *parent = nullptr);
    ~frmSysTray() override;

    // Where the icon may show, and where balloons go that no tray draws. Without a host
    // the icon is made at once; without notifications those balloons are dropped.
    void setHost(TrayHost *host);
    void setNotifications(DesktopNotifications *notifications);

    // Texts are cut to what the tray can hold.
    void ShowBalloonTip(const QString &message, const QString &title, BalloonIcon icon,
                        int timeOutMs);
    void setToolTip(const QString &tip);

    QString toolTip() const { return m_tip; }
    // Replaces the icon; an icon equal to the current one changes nothing.
    void setIconHandle(const QIcon &icon);
    int iconChangeCount() const { return m_iconChanges; }

    int AddMenuItem(const QString &caption, const QString &key, bool isDefault);
    void EnableMenuItem(int index, bool enabled);
    void setDefaultMenuIndex(int index);
    int defaultMenuIndex() const { return m_defaultIndex; }
    int menuItemCount() const { return m_items.size(); }
    void ShowMenu();
    QMenu *menu() const { return m_menu.get(); }

    bool isLoaded() const { return m_loaded; }
    // Whether the icon is made (a host was there, or no host is watched).
    bool hasIcon() const { return m_icon != nullptr; }
    // Removes the icon and forgets the menu items.
    void Unload();

    // The mouse on the icon, in the numbering of the tray's events.
    void SysTrayMouseDownEvent(int button);
    void SysTrayDoubleClickEvent(int button);
    void ChooseMenuItem(int index);
    // What the icon reports (QSystemTrayIcon::ActivationReason).
    void OnActivated(int reason);

signals:
    void SysTrayMouseDown(int button);
    void SysTrayMouseUp(int button);
    void SysTrayDoubleClick(int button);
    void MenuClick(int index, const QString &key);
    void BalloonClicked();

    // What the user asked for.
    void showRequested();
    void showOrHideRequested();
    void copyIPRequested();
    void shutdownRequested();

private:
    void Load();
    void MakeIcon();
    void OnHostAppeared();
    bool BalloonsShowAtTheIcon() const;

    struct Item
    {
        QString key;
        QAction *action = nullptr;
    };

    TrayHost *m_host = nullptr;
    DesktopNotifications *m_notifications = nullptr;
    bool m_loaded = false;
    // The kind of icon is Qt's choice for the whole process, made with the first icon.
    bool m_iconKindChosen = false;
    bool m_statusNotifierItem = false;
    // The menu is declared first, so that the icon that shows it goes first.
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    QVector<Item> m_items;
    QIcon m_picture;
    QString m_tip;
    int m_iconChanges = 0;
    int m_defaultIndex = 0;
    // A single click waits to see whether it is the first of a double click.
    QTimer m_singleClick;
};
