// SPDX-License-Identifier: MIT
#include "frmSysTray.h"

#include "DesktopNotifications.h"
#include "ShellIcons.h"
#include "ShellRules.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

namespace {

QSystemTrayIcon::MessageIcon ToMessageIcon(frmSysTray::BalloonIcon icon)
{
    switch (icon) {
    case frmSysTray::Information:
        return QSystemTrayIcon::Information;
    case frmSysTray::Warning:
        return QSystemTrayIcon::Warning;
    case frmSysTray::Error:
        return QSystemTrayIcon::Critical;
    case frmSysTray::NoIcon:
        break;
    }
    return QSystemTrayIcon::NoIcon;
}

} // namespace

frmSysTray::frmSysTray(QObject *parent) : QObject(parent)
{
    m_singleClick.setSingleShot(true);
    connect(&m_singleClick, &QTimer::timeout, this, &frmSysTray::showOrHideRequested);
}

frmSysTray::~frmSysTray() = default;

void frmSysTray::setHost(TrayHost *host)
{
    m_host = host;
    if (m_host)
        connect(m_host, &TrayHost::appeared, this, &frmSysTray::OnHostAppeared);
}

void frmSysTray::setNotifications(DesktopNotifications *notifications)
{
    m_notifications = notifications;
    if (m_notifications)
        connect(m_notifications, &DesktopNotifications::clicked, this, [this] {
            emit BalloonClicked();
            emit showRequested();
        });
}

void frmSysTray::Load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    m_menu = std::make_unique<QMenu>();
    m_menu->setTitle(QStringLiteral("&Popup"));
    m_picture = TarvioIcon();
    m_tip.clear();
    m_defaultIndex = 0;
    // Once Qt has chosen the kind of icon, the icon waits for no host: an XEmbed icon
    // docks when a tray appears, a StatusNotifierItem registers with a new watcher.
    if (!m_host || m_iconKindChosen || m_host->present() != TrayHost::Kind::None)
        MakeIcon();
}

void frmSysTray::MakeIcon()
{
    if (!m_iconKindChosen) {
        m_iconKindChosen = true;
        m_statusNotifierItem = m_host && m_host->present() == TrayHost::Kind::StatusNotifier;
    }
    m_icon = std::make_unique<QSystemTrayIcon>();
    m_icon->setIcon(m_picture);
    m_icon->setToolTip(m_tip);
    // The icon shows the menu itself: an XEmbed icon on a right click, a StatusNotifierItem
    // exports it for the host to show.
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { OnActivated(reason); });
    // A StatusNotifierItem reports a click on any notification of the session as its own;
    // ours come from DesktopNotifications there.
    if (!m_statusNotifierItem)
        connect(m_icon.get(), &QSystemTrayIcon::messageClicked, this, &frmSysTray::BalloonClicked);
    m_icon->show();
}

void frmSysTray::OnHostAppeared()
{
    if (m_loaded && !m_icon && m_host->present() != TrayHost::Kind::None)
        MakeIcon();
}

void frmSysTray::Unload()
{
    if (!m_loaded)
        return;
    m_loaded = false;
    m_singleClick.stop();
    m_items.clear();
    // The click on a menu item may be what unloads the tray (Shutdown): the menu and the
    // icon are still at work in it, so they go once it has returned.
    if (m_icon) {
        m_icon->hide();
        m_icon.release()->deleteLater();
    }
    m_menu.release()->deleteLater();
}

// Qt's balloon shows at an XEmbed icon in its tray. A StatusNotifierItem's would turn the
// icon and its tooltip into the message for the balloon's whole time-out, and without a
// tray there is nowhere to show one: those go to the desktop's notifications.
bool frmSysTray::BalloonsShowAtTheIcon() const
{
    if (!m_icon)
        return false;
    if (!m_host)
        return true;
    return !m_statusNotifierItem && m_host->xembedTrayPresent();
}

void frmSysTray::ShowBalloonTip(const QString &message, const QString &title, BalloonIcon icon,
                                int timeOutMs)
{
    Load();
    const QString shownTitle = CutToCapacity(title, BalloonTitleCapacity);
    const QString shownMessage = CutToCapacity(message, BalloonTextCapacity);
    if (BalloonsShowAtTheIcon())
        m_icon->showMessage(shownTitle, shownMessage, ToMessageIcon(icon), timeOutMs);
    else if (m_notifications)
        m_notifications->notify(shownTitle, shownMessage, timeOutMs);
}

void frmSysTray::setToolTip(const QString &tip)
{
    Load();
    m_tip = CutToCapacity(tip, TipCapacity);
    if (m_icon)
        m_icon->setToolTip(m_tip);
}

void frmSysTray::setIconHandle(const QIcon &icon)
{
    Load();
    if (icon.cacheKey() == m_picture.cacheKey())
        return;
    m_picture = icon;
    if (m_icon)
        m_icon->setIcon(icon);
    ++m_iconChanges;
}

int frmSysTray::AddMenuItem(const QString &caption, const QString &key, bool isDefault)
{
    Load();
    const int index = m_items.size();
    // A caption of "-" makes a separator line.
    QAction *action =
        caption == QLatin1String("-") ? m_menu->addSeparator() : m_menu->addAction(caption);
    connect(action, &QAction::triggered, this, [this, index] { ChooseMenuItem(index); });
    m_items.append({key, action});
    if (isDefault)
        setDefaultMenuIndex(index);
    return index;
}

void frmSysTray::EnableMenuItem(int index, bool enabled)
{
    Load();
    if (index >= 0 && index < m_items.size())
        m_items[index].action->setEnabled(enabled);
}

void frmSysTray::setDefaultMenuIndex(int index)
{
    Load();
    m_defaultIndex = (index >= 0 && index < m_items.size()) ? index : 0;
    if (m_defaultIndex < m_items.size())
        m_menu->setDefaultAction(m_items[m_defaultIndex].action);
}

void frmSysTray::ShowMenu()
{
    Load();
    if (m_defaultIndex >= 0 && m_defaultIndex < m_items.size())
        m_menu->setDefaultAction(m_items[m_defaultIndex].action);
    m_menu->popup(QCursor::pos());
    // Taking the focus lets a click elsewhere close the menu.
    m_menu->activateWindow();
}

void frmSysTray::ChooseMenuItem(int index)
{
    if (index < 0 || index >= m_items.size() || m_items[index].action->isSeparator())
        return;
    const QString key = m_items[index].key;
    emit MenuClick(index, key);
    if (key == QLatin1String("show"))
        emit showRequested();
    else if (key == QLatin1String("copyip"))
        emit copyIPRequested();
    else if (key == QLatin1String("shutdown"))
        emit shutdownRequested();
}

void frmSysTray::SysTrayMouseDownEvent(int button)
{
    emit SysTrayMouseDown(button);
    // An XEmbed icon has opened its menu by now; a StatusNotifierItem host that asks the
    // program for its menu (ContextMenu) has not.
    if (button == RightButton && !(m_menu && m_menu->isVisible()))
        ShowMenu();
}

void frmSysTray::SysTrayDoubleClickEvent(int button)
{
    emit SysTrayDoubleClick(button);
    emit showRequested();
}

void frmSysTray::OnActivated(int reason)
{
    switch (reason) {
    case QSystemTrayIcon::Context:
        SysTrayMouseDownEvent(RightButton);
        break;
    case QSystemTrayIcon::Trigger:
        // Qt reports a finished left click; the press and the release come together.
        SysTrayMouseDownEvent(LeftButton);
        emit SysTrayMouseUp(LeftButton);
        // A StatusNotifierItem host has no double click (it sends Activate twice); an
        // XEmbed icon reports one after the single click it began with.
        if (m_statusNotifierItem)
            emit showOrHideRequested();
        else
            m_singleClick.start(QApplication::doubleClickInterval());
        break;
    case QSystemTrayIcon::DoubleClick:
        m_singleClick.stop();
        SysTrayDoubleClickEvent(LeftButton);
        break;
    default:
        break;
    }
}
