// SPDX-License-Identifier: MIT
#include "ClientHooks.h"
#include "DomainList.h"
#include "ListProxies.h"
#include "Settings.h"
#include "StatusLog.h"
#include "frmSysTray.h"
#include "frmTarvio.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// Records the window's calls on storage and engine, in order.
class RecordingHooks : public ClientHooks
{
public:
    QStringList calls;
    bool checkAllIPs = false;
    QString userAgent;
    std::function<void()> onLoadSettings;

    QStringList LoadSettings() override
    {
        calls << QStringLiteral("LoadSettings");
        if (onLoadSettings)
            onLoadSettings();
        return {};
    }
    QStringList LoadDomainList() override
    {
        calls << QStringLiteral("LoadDomainList");
        return {QStringLiteral("The stored count 'x' is not a number.")};
    }
    QStringList SaveSettings() override
    {
        calls << QStringLiteral("SaveSettings");
        return {};
    }
    QStringList SaveDomainList() override
    {
        calls << QStringLiteral("SaveDomainList");
        return {};
    }
    void setUserAgent(const QString &agent) override
    {
        userAgent = agent;
        calls << QStringLiteral("setUserAgent");
    }
    void DetermineIPDetectMethod() override { calls << QStringLiteral("DetermineIPDetectMethod"); }
    bool CheckAllIPs() override
    {
        calls << QStringLiteral("CheckAllIPs");
        return checkAllIPs;
    }
    void UpdateAllIPs(bool force) override
    {
        calls << QStringLiteral("UpdateAllIPs(%1)").arg(force);
    }
    void CancelRequests() override { calls << QStringLiteral("CancelRequests"); }
    void chkFirewall_Click(bool checked) override
    {
        calls << QStringLiteral("chkFirewall_Click(%1)").arg(checked);
    }
    QString currentIP() const override { return QStringLiteral("203.0.113.7"); }
    void WindowUnloading() override { calls << QStringLiteral("WindowUnloading"); }
};

void Settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

class WindowTest : public ::testing::Test
{
protected:
    Settings settings;
    DomainList domains;
    StatusLog log;
    RecordingHooks hooks;
    frmTarvio window{settings, domains, log};

    WindowTest() { window.setHooks(&hooks); }

    void Load()
    {
        window.Form_Load();
        Settle();
    }
    QStringList logLines() const
    {
        QStringList lines;
        for (int i = 0; i < log.count(); ++i)
            lines << log.at(i).line;
        return lines;
    }
    template <typename T> T *control(const char *name)
    {
        return window.findChild<T *>(QLatin1String(name));
    }
};

TEST_F(WindowTest, StartSequenceRunsInOrderAndEndsWithTheInitializedEntry)
{
    hooks.checkAllIPs = true;
    Load();
    EXPECT_EQ(hooks.calls,
              (QStringList{"setUserAgent", "LoadSettings", "LoadDomainList",
                           "DetermineIPDetectMethod", "CheckAllIPs", "UpdateAllIPs(1)"}));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tarvio Update v1.8.4"));
    EXPECT_EQ(hooks.userAgent, window.windowTitle());
    EXPECT_TRUE(window.isVisible());

    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 3);
    // A loading problem is logged as an error, before the start-up entries.
    EXPECT_EQ(log.at(0).kind, StatusKind::Error);
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" : Tarvio Update Initialized.")));
    EXPECT_EQ(log.at(1).kind, StatusKind::Info);
    EXPECT_EQ(lines[2], QString(30, QLatin1Char('-')));
    EXPECT_EQ(log.at(2).kind, StatusKind::Blank);

    frmSysTray *tray = window.sysTray();
    ASSERT_TRUE(tray && tray->isLoaded());
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Tarvio Update"));
    QStringList captions;
    for (QAction *action : tray->menu()->actions())
        captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(captions,
              (QStringList{"Show  Tarvio Update", "Copy IP to Clipboard", "-", "Shutdown"}));
    EXPECT_EQ(tray->menu()->defaultAction(), tray->menu()->actions().first());
}

TEST_F(WindowTest, NoUpdateRunWhenNoHostNeedsOne)
{
    Load();
    EXPECT_EQ(hooks.calls.last(), QStringLiteral("CheckAllIPs"));
}

TEST_F(WindowTest, LayoutHasTheHeaderThreeTabsAndFourButtons)
{
    Load();
    auto *header = control<QLabel>("lblCurrentIP");
    ASSERT_TRUE(header);
    EXPECT_EQ(header->text(), QStringLiteral("Current IP: 0.0.0.0"));
    EXPECT_EQ(header->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    EXPECT_EQ(header->palette().color(QPalette::Window), QColor(Qt::black));

    auto *tabs = control<QTabWidget>("TabOne1");
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("&Status"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("S&ettings"));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("&About"));
    EXPECT_EQ(tabs->currentIndex(), 0);

    const char *buttons[] = {"cmdCheckIP", "cmdUpdate", "cmdShutdown", "cmdHide"};
    const char *captions[] = {"Check IP", "Update Now", "Shutdown", "Hide"};
    int lastX = -1;
    for (int i = 0; i < 4; ++i) {
        auto *button = control<QPushButton>(buttons[i]);
        ASSERT_TRUE(button) << buttons[i];
        EXPECT_EQ(button->text(), QLatin1String(captions[i]));
        const QPoint at = button->mapTo(&window, QPoint());
        EXPECT_GT(at.x(), lastX) << "buttons run left to right";
        EXPECT_GT(at.y(), tabs->geometry().bottom()) << "buttons sit below the tabs";
        lastX = at.x();
    }
    EXPECT_EQ(control<QLineEdit>("txtPassword")->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST_F(WindowTest, CloseBoxSavesAndOnlyHides)
{
    Load();
    hooks.calls.clear();
    window.close();
    Settle();
    EXPECT_EQ(hooks.calls, (QStringList{"CancelRequests", "SaveSettings", "SaveDomainList"}));
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.isUnloaded());
    EXPECT_TRUE(window.sysTray()->isLoaded());
}

TEST_F(WindowTest, EveryWayToShutDownSavesAndEnds)
{
    const std::function<void(frmTarvio &)> ways[] = {
        [](frmTarvio &w) { w.ParseCommand(QStringLiteral("SHUTDOWN")); },
        [](frmTarvio &w) { w.findChild<QPushButton *>(QStringLiteral("cmdShutdown"))->click(); },
        [](frmTarvio &w) { emit w.sysTray()->shutdownRequested(); },
        // A session end (or SIGTERM) ends without the shutdown flag, also when hidden.
        [](frmTarvio &w) {
            w.hide();
            w.closeFor(CloseReason::SessionEnd);
        },
    };
    int way = 0;
    for (const auto &shutDown : ways) {
        Settings settings;
        DomainList domains;
        StatusLog log;
        RecordingHooks hooks;
        frmTarvio window(settings, domains, log);
        window.setHooks(&hooks);
        window.Form_Load();
        bool ended = false;
        QObject::connect(&window, &frmTarvio::unloaded, [&] { ended = true; });
        hooks.calls.clear();
        shutDown(window);
        Settle();
        EXPECT_TRUE(ended) << "way " << way;
        EXPECT_TRUE(window.isUnloaded()) << "way " << way;
        EXPECT_TRUE(hooks.calls.contains(QStringLiteral("SaveSettings"))) << "way " << way;
        EXPECT_TRUE(hooks.calls.contains(QStringLiteral("SaveDomainList"))) << "way " << way;
        EXPECT_EQ(hooks.calls.last(), QStringLiteral("WindowUnloading")) << "way " << way;
        EXPECT_FALSE(window.sysTray()->isLoaded()) << "the tray icon goes with the window";
        ++way;
    }
}

TEST_F(WindowTest, ForwardedCommands)
{
    Load();
    window.hide();
    window.ParseCommand(QString());
    EXPECT_TRUE(window.isVisible());

    window.ParseCommand(QStringLiteral("-nosystray"));
    EXPECT_FALSE(window.sysTray()->isLoaded());
    // The engine's next tooltip brings the bare icon back; the menu must follow it.
    window.sysTray()->setToolTip(QStringLiteral("Current IP: 203.0.113.7"));
    window.ParseCommand(QStringLiteral("-SYSTRAY"));
    ASSERT_TRUE(window.sysTray()->isLoaded());
    // The icon comes back with its menu.
    EXPECT_EQ(window.sysTray()->menu()->actions().size(), 4);

    window.hide();
    window.ParseCommand(QStringLiteral("shutdown now"));
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isUnloaded());
}

TEST_F(WindowTest, MinimiseHideAndMinimizeOnStartAllEndHidden)
{
    hooks.onLoadSettings = [this] { settings.setMinStart(1); };
    Load();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.sysTray()->isLoaded());

    emit window.sysTray()->showRequested();
    Settle();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());

    control<QPushButton>("cmdHide")->click();
    Settle();
    EXPECT_FALSE(window.isVisible());

    window.RestoreWindow();
    window.showMinimized();
    Settle();
    EXPECT_FALSE(window.isVisible());

    // A double-click on the icon brings the window back too.
    window.sysTray()->SysTrayDoubleClickEvent(frmSysTray::RightButton);
    Settle();
    EXPECT_TRUE(window.isVisible());
}

TEST_F(WindowTest, FirewallBoxForcesRemoteDetectionAndRaisesTheIntervalBound)
{
    Load();
    hooks.calls.clear();
    auto *box = control<QCheckBox>("chkFirewall");
    box->click();
    EXPECT_EQ(settings.firewall(), 1);
    EXPECT_EQ(window.intervalMinimum(), 5);
    box->click();
    EXPECT_EQ(settings.firewall(), 0);
    EXPECT_EQ(window.intervalMinimum(), 1);
    // A loaded checked value runs the click as well.
    settings.setFirewall(1);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(hooks.calls, (QStringList{"chkFirewall_Click(1)", "chkFirewall_Click(0)",
                                        "chkFirewall_Click(1)"}));
}

TEST_F(WindowTest, ControlsAndSettingsFollowEachOther)
{
    Load();
    settings.setUserName(QStringLiteral("alice"));
    settings.setLogStatus(2);
    EXPECT_EQ(control<QLineEdit>("txtUserName")->text(), QStringLiteral("alice"));
    EXPECT_EQ(control<QCheckBox>("chkLogStatus")->checkState(), Qt::PartiallyChecked);

    auto *interval = control<QLineEdit>("txtUpdateInterval");
    EXPECT_EQ(interval->text(), QStringLiteral("5"));
    // Typing and the spinner both reach the settings.
    interval->setText(QStringLiteral("12"));
    emit interval->textEdited(interval->text());
    EXPECT_EQ(settings.updateInterval(), QStringLiteral("12"));
    auto *upDown = window.findChild<QWidget *>(QStringLiteral("UpDown"));
    ASSERT_TRUE(upDown);
    auto buttons = upDown->findChildren<QAbstractButton *>();
    ASSERT_EQ(buttons.size(), 2);
    buttons[0]->click();
    EXPECT_EQ(settings.updateInterval(), QStringLiteral("13"));
}

TEST_F(WindowTest, StatusListKeepsTheNewestInViewWithKindPictures)
{
    Load();
    window.resize(460, 400);
    Settle();
    for (int i = 0; i < 150; ++i)
        log.RunLog(QStringLiteral("entry %1").arg(i), i % 2 ? StatusKind::Error : StatusKind::Info);
    Settle();
    auto *view = control<QTreeView>("lvStatus");
    ASSERT_EQ(view->model()->rowCount(), 100);
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
    const QModelIndex last = view->model()->index(99, 0);
    EXPECT_TRUE(last.data().toString().endsWith(QStringLiteral("entry 149")));
    const QIcon errorIcon = qvariant_cast<QIcon>(last.data(Qt::DecorationRole));
    const QIcon infoIcon =
        qvariant_cast<QIcon>(view->model()->index(98, 0).data(Qt::DecorationRole));
    EXPECT_FALSE(errorIcon.isNull());
    EXPECT_NE(errorIcon.pixmap(16).toImage(), infoIcon.pixmap(16).toImage());
    // Every kind has its picture, and its key names it back (the instance's notices).
    for (const StatusKind kind :
         {StatusKind::Error, StatusKind::Search, StatusKind::Down, StatusKind::Info,
          StatusKind::Check, StatusKind::Note, StatusKind::Blank, StatusKind::Warning}) {
        const QString key = StatusKindKey(kind);
        EXPECT_EQ(StatusKindOfKey(key), kind) << key.toStdString();
        EXPECT_FALSE(QPixmap(QStringLiteral(":/shell/status/%1.png").arg(key)).isNull())
            << key.toStdString();
    }
    EXPECT_EQ(view->model()->headerData(0, Qt::Horizontal).toString(),
              QStringLiteral("Status Message"));
}

TEST_F(WindowTest, DomainListColourFollowsItsLook)
{
    Load();
    domains.append({QStringLiteral("home.example"), QStringLiteral("http://u.example/1"), QString(),
                    QString(), true});
    auto *view = control<QTreeView>("lvDomains");
    const QModelIndex cell = view->model()->index(0, 0);
    domains.setLook(DomainList::Look::Domains);
    EXPECT_EQ(qvariant_cast<QColor>(cell.data(Qt::ForegroundRole)), QColor(0, 128, 0));
    domains.setLook(DomainList::Look::Error);
    EXPECT_EQ(qvariant_cast<QColor>(view->model()->index(0, 0).data(Qt::ForegroundRole)),
              QColor(255, 0, 0));
}

TEST_F(WindowTest, CopyIPPutsTheCurrentAddressOnTheClipboard)
{
    Load();
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    emit window.sysTray()->copyIPRequested();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("203.0.113.7"));
}

TEST_F(WindowTest, AboutLinksPointAtTheConfiguredTargets)
{
    window.setAboutLinks({QStringLiteral("contact@maker.example"),
                          QStringLiteral("http://www.provider.example"),
                          QStringLiteral("http://pay.example/donate")});
    Load();
    EXPECT_EQ(control<QLabel>("lblLink_2")->text(), QStringLiteral("contact@maker.example"));
    EXPECT_EQ(control<QLabel>("lblLink_0")->property("tag").toString(),
              QStringLiteral("http://www.provider.example/urgent/"));
    EXPECT_EQ(control<QLabel>("lblLink_2")->property("tag").toString(),
              QStringLiteral("mailto:contact@maker.example?subject=Tarvio%20Update"));
    EXPECT_FALSE(control<QLabel>("lblCredits")->text().isEmpty());
    EXPECT_EQ(control<QLabel>("lblLink_0")->palette().color(QPalette::WindowText),
              QColor(0, 0, 255));
}

} // namespace
