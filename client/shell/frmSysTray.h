// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

// The notification-area icon with its tooltip, popup menu and balloons. It turns the
// user's clicks into intent signals; the main window decides what they do. The icon
// comes into being with the first operation and goes with Unload().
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

    // Texts are cut to what the tray can hold.
    void ShowBalloonTip(const QString &message, const QString &title, BalloonIcon icon,
                        int timeOutMs);
    void setToolTip(const QString &tip);

    QString toolTip() const;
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

    bool isLoaded() const { return m_icon != nullptr; }
    // Removes the icon and forgets the menu items.
    void Unload();

    // The mouse on the icon, in the numbering of the tray's events.
    void SysTrayMouseDownEvent(int button);
    void SysTrayDoubleClickEvent(int button);
    void ChooseMenuItem(int index);

signals:
    void SysTrayMouseDown(int button);
    void SysTrayMouseUp(int button);
    void SysTrayDoubleClick(int button);
    void MenuClick(int index, const QString &key);
    void BalloonClicked();

    // What the user asked for.
    void showRequested();
    void copyIPRequested();
    void shutdownRequested();

private:
    void Load();
    void OnActivated(int reason);

    struct Item
    {
        QString key;
        QAction *action = nullptr;
    };

    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
    QVector<Item> m_items;
    qint64 m_iconKey = 0;
    int m_iconChanges = 0;
    int m_defaultIndex = 0;
};
