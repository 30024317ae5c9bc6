// SPDX-License-Identifier: MIT
#include "frmSysTray.h"

#include "ShellIcons.h"
#include "ShellRules.h"

#include <QAction>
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

frmSysTray::frmSysTray(QObject *parent) : QObject(parent) {}

frmSysTray::~frmSysTray()
{
    // The icon goes before the menu it shows.
    m_icon.reset();
    m_menu.reset();
}

void frmSysTray::Load()
{
    if (m_icon)
        return;
    m_menu = std::make_unique<QMenu>();
    m_menu->setTitle(QStringLiteral("&Popup"));
    m_icon = std::make_unique<QSystemTrayIcon>();
    const QIcon own = TarvioIcon();
    m_icon->setIcon(own);
    m_iconKey = own.cacheKey();
    m_defaultIndex = 0;
    connect(m_icon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { OnActivated(reason); });
    connect(m_icon.get(), &QSystemTrayIcon::messageClicked, this, &frmSysTray::BalloonClicked);
    // Shown whatever the tray reports now: a tray host that starts later docks the icon.
    m_icon->show();
}

void frmSysTray::Unload()
{
    if (!m_icon)
        return;
    m_icon->hide();
    m_items.clear();
    // The click on a menu item may be what unloads the tray (Shutdown): the menu and the
    // icon are still at work in it, so they go once it has returned.
    m_icon.release()->deleteLater();
    m_menu.release()->deleteLater();
}

void frmSysTray::ShowBalloonTip(const QString &message, const QString &title, BalloonIcon icon,
                                int timeOutMs)
{
    Load();
    if (!QSystemTrayIcon::supportsMessages())
        return;
    m_icon->showMessage(CutToCapacity(title, BalloonTitleCapacity),
                        CutToCapacity(message, BalloonTextCapacity), ToMessageIcon(icon),
                        timeOutMs);
}

void frmSysTray::setToolTip(const QString &tip)
{
    Load();
    m_icon->setToolTip(CutToCapacity(tip, TipCapacity));
}

QString frmSysTray::toolTip() const
{
    return m_icon ? m_icon->toolTip() : QString();
}

void frmSysTray::setIconHandle(const QIcon &icon)
{
    Load();
    if (icon.cacheKey() == m_iconKey)
        return;
    m_iconKey = icon.cacheKey();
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
    if (button == RightButton)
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
        break;
    case QSystemTrayIcon::DoubleClick:
        SysTrayDoubleClickEvent(LeftButton);
        break;
    default:
        break;
    }
}
