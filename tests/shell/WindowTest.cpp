// SPDX-License-Identifier: MIT
#include "CoalescedCall.h"
#include "DomainList.h"
#include "EventWait.h"
#include "ListProxies.h"
#include "QtTestText.h"
#include "Settings.h"
#include "StatusListModel.h"
#include "StatusLog.h"
#include "frmSysTray.h"
#include "frmTarvio.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QToolTip>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// Records what the window asks of the rest of the client, in order, the way main.cpp
// connects it; what loading and the host test would do is set by a test.
class RecordingClient
{
public:
    // Requests in the order they were emitted. Tests compare the whole list, so an extra, missing
    // or swapped request fails them. Many tests clear it after loading to drop the start sequence.
    QStringList calls;
    QString userAgent;
    // Optional hook. It runs inside the signal, after "load" has been recorded, so what it changes
    // is in place before Form_Load goes on. Left empty, it is skipped.
    std::function<void()> onLoad;
    std::function<void()> onHostCheck;

    // Has to run before Form_Load, or the requests of the start sequence go unrecorded. The
    // connections have no context object and capture this, so they last until the window is
    // destroyed; the client must therefore outlive the window.
    void attach(frmTarvio &window)
    {
        // Builds a slot that appends a fixed name. It keeps the bare pointer, which is fine for
        // string literals because they live as long as the program. The slot takes no arguments,
        // so it also fits signals that carry some.
        auto record = [this](const char *call) {
            return [this, call] { calls << QLatin1String(call); };
        };
        // The title doubles as the user agent. Qt emits this signal when the title really changes,
        // so setting the same title again would add no second "setUserAgent".
        QObject::connect(&window, &QWidget::windowTitleChanged, [this](const QString &title) {
            userAgent = title;
            calls << QStringLiteral("setUserAgent");
        });
        QObject::connect(&window, &frmTarvio::loadRequested, [this] {
            calls << QStringLiteral("load");
            if (onLoad)
                onLoad();
        });
        QObject::connect(&window, &frmTarvio::detectionRequested, record("detection"));
        QObject::connect(&window, &frmTarvio::hostCheckRequested, [this] {
            calls << QStringLiteral("hostCheck");
            if (onHostCheck)
                onHostCheck();
        });
        QObject::connect(&window, &frmTarvio::closeAttempted, record("closeAttempt"));
        QObject::connect(&window, &frmTarvio::unloading, record("unloading"));
        QObject::connect(&window, &frmTarvio::checkIPRequested, record("checkIP"));
        QObject::connect(&window, &frmTarvio::updateRequested, record("update"));
        QObject::connect(&window, &frmTarvio::getDomainsRequested, record("getDomains"));
        // The bool is formatted as a number, so a checked box is recorded as "firewall(1)" and a
        // cleared one as "firewall(0)".
        QObject::connect(&window, &frmTarvio::firewallBoxChanged, [this](bool checked) {
            calls << QStringLiteral("firewall(%1)").arg(checked);
        });
    }
};

// Lets the event loop turn until the lists' views have their batches (CoalescedCall).
void Settle()
{
    QElapsedTimer turning;
    turning.start();
    // Waits twice the longer of the two batch intervals, so a batch timer started just before the
    // call has time to fire. processEvents returns early when nothing is pending, which is why the
    // clock and not a number of turns ends the loop.
    while (turning.elapsed() <
           qint64{2} * qMax(CoalescedCall::DefaultIntervalMs, StatusListModel::BatchIntervalMs))
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// GoogleTest builds a new fixture for each test, so settings, log, recorded calls and window start
// fresh and no test depends on another.
class WindowTest : public ::testing::Test
{
protected:
    Settings settings;
    DomainList domains;
    StatusLog log;
    RecordingClient client;
    // Declared last on purpose. The window is built from the three objects above, and members are
    // destroyed in reverse order, so the window goes first while they and the client its signals
    // reach still exist.
    frmTarvio window{settings, domains, log};

    WindowTest() { client.attach(window); }

    // Not part of the constructor, because some tests must set a hook, add a connection or hand
    // over links before the start sequence runs. Settling afterwards lets the views catch up with
    // the entries the start has logged.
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
    // Looks a control up by its object name at any depth below the window. The result is null if
    // the name is unknown, the type does not match or the control has not been created yet.
    template <typename T> T *control(const char *name)
    {
        return window.findChild<T *>(QLatin1String(name));
    }
};

TEST_F(WindowTest, StartSequenceRunsInOrderAndEndsWithTheInitializedEntry)
{
    // Starts at -1 so that a host check that never came can be told from one that came with an
    // empty log.
    int entriesAtHostCheck = -1;
    client.onHostCheck = [&] { entriesAtHostCheck = log.count(); };
    Load();
    EXPECT_EQ(client.calls, Texts({"setUserAgent", "load", "detection", "hostCheck"}));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tarvio Update v1.8.4"));
    EXPECT_EQ(client.userAgent, window.windowTitle());
    EXPECT_TRUE(window.isVisible());

    // The Initialized entry and its separator come before the host test.
    const QStringList lines = logLines();
    // An assertion rather than an expectation, since going on with fewer lines would index past
    // the end of the list.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(entriesAtHostCheck, 2);
    // The comparison is with the end of the line because the entry has a varying part in front of
    // the message.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" : Tarvio Update Initialized.")));
    EXPECT_EQ(log.at(0).kind, StatusKind::Info);
    EXPECT_EQ(lines[1], QString(30, QLatin1Char('-')));
    EXPECT_EQ(log.at(1).kind, StatusKind::Blank);

    frmSysTray *tray = window.sysTray();
    ASSERT_TRUE(tray && tray->isLoaded());
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Tarvio Update"));
    QStringList captions;
    // A separator is written as "-", so one comparison covers the captions, their order and where
    // the separator stands.
    for (QAction *action : tray->menu()->actions())
        captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(captions, Texts({"Show  Tarvio Update", "Copy IP to Clipboard", "-", "Shutdown"}));
    EXPECT_EQ(tray->menu()->defaultAction(), tray->menu()->actions().first());
}

// A shutdown that arrives while the start sequence waits (for the detection's requests)
// ends the sequence there.
TEST_F(WindowTest, ShutdownDuringTheStartEndsTheSequence)
{
    // Qt calls slots in the order they were connected, and the recorder was attached in the
    // constructor. "detection" is therefore noted first, then the shutdown runs nested inside
    // Form_Load, which has to notice it on return and not go on to the host check.
    QObject::connect(&window, &frmTarvio::detectionRequested,
                     [this] { window.ParseCommand(QStringLiteral("shutdown")); });
    Load();
    EXPECT_EQ(client.calls,
              Texts({"setUserAgent", "load", "detection", "closeAttempt", "unloading"}));
    EXPECT_TRUE(window.isUnloaded());
    EXPECT_EQ(log.count(), 0) << "no Initialized entry after the shutdown";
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

    // The two arrays are paired by index: the control name and the caption it must carry, in the
    // expected order from left to right.
    const char *buttons[] = {"cmdCheckIP", "cmdUpdate", "cmdShutdown", "cmdHide"};
    const char *captions[] = {"Check IP", "Update Now", "Shutdown", "Hide"};
    // Starting at -1 lets the first button pass even at x = 0.
    int lastX = -1;
    for (int i = 0; i < 4; ++i) {
        auto *button = control<QPushButton>(buttons[i]);
        ASSERT_TRUE(button) << buttons[i];
        EXPECT_EQ(button->text(), QLatin1String(captions[i]));
        // A widget's own position is relative to its parent, so the corner is mapped to the window
        // to make the buttons comparable whatever container holds them.
        const QPoint at = button->mapTo(&window, QPoint());
        EXPECT_GT(at.x(), lastX) << "buttons run left to right";
        EXPECT_GT(at.y(), tabs->geometry().bottom()) << "buttons sit below the tabs";
        lastX = at.x();
    }
    auto *password = control<QLineEdit>("txtPassword");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    // The hint is asked of the style with the field passed along, so a style that answers
    // differently for this one widget is covered too.
    EXPECT_EQ(
        password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, password),
        0x25c6)
        << "a filled lozenge for every character";
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST_F(WindowTest, CloseBoxSavesAndOnlyHides)
{
    Load();
    client.calls.clear();
    // close() sends the same close event as the title bar's box. The request to save must follow,
    // but "unloading" must not, because the client goes on running in the tray.
    window.close();
    Settle();
    EXPECT_EQ(client.calls, Texts({"closeAttempt"}));
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.isUnloaded());
    EXPECT_TRUE(window.sysTray()->isLoaded());
}

TEST_F(WindowTest, EveryWayToShutDownSavesAndEnds)
{
    // Each entry takes the window as a parameter because a shutdown ends it for good, so the loop
    // below builds a new one for every way.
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
        // Same order of declaration as in the fixture, for the same reason: the window must be
        // destroyed before the objects it refers to and the client that listens to it.
        Settings waySettings;
        DomainList wayDomains;
        StatusLog wayLog;
        RecordingClient wayClient;
        frmTarvio wayWindow(waySettings, wayDomains, wayLog);
        wayClient.attach(wayWindow);
        wayWindow.Form_Load();
        // Set by unloaded, the signal for the finished end; the recorder notes unloading, which is
        // a different signal. Both have to arrive for a shutdown to count as complete.
        bool ended = false;
        QObject::connect(&wayWindow, &frmTarvio::unloaded, [&] { ended = true; });
        wayClient.calls.clear();
        shutDown(wayWindow);
        Settle();
        EXPECT_TRUE(ended) << "way " << way;
        EXPECT_TRUE(wayWindow.isUnloaded()) << "way " << way;
        EXPECT_EQ(wayClient.calls, Texts({"closeAttempt", "unloading"})) << "way " << way;
        EXPECT_FALSE(wayWindow.sysTray()->isLoaded()) << "the tray icon goes with the window";
        ++way;
    }
}

TEST_F(WindowTest, ForwardedCommands)
{
    Load();
    window.hide();
    // An empty command brings the window into view.
    window.ParseCommand(QString());
    EXPECT_TRUE(window.isVisible());

    // The switches come in both cases here, "-nosystray" and "-SYSTRAY", and both must be
    // understood, so the comparison may not depend on case.
    window.ParseCommand(QStringLiteral("-nosystray"));
    EXPECT_FALSE(window.sysTray()->isLoaded());
    // The engine's next tooltip brings the bare icon back; the menu must follow it.
    window.sysTray()->setToolTip(QStringLiteral("Current IP: 203.0.113.7"));
    window.ParseCommand(QStringLiteral("-SYSTRAY"));
    ASSERT_TRUE(window.sysTray()->isLoaded());
    // The icon comes back with its menu.
    EXPECT_EQ(window.sysTray()->menu()->actions().size(), 4);

    window.hide();
    // The command has to match as a whole. "shutdown now" is not "shutdown", so it ends nothing
    // and just shows the window, as an empty command does.
    window.ParseCommand(QStringLiteral("shutdown now"));
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isUnloaded());
}

TEST_F(WindowTest, MinimiseHideAndMinimizeOnStartAllEndHidden)
{
    // Set from the load hook, as loaded settings would be: the start sequence must look at the
    // value after the load request, not before it.
    client.onLoad = [this] { settings.setMinStart(1); };
    Load();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.sysTray()->isLoaded());

    emit window.sysTray()->showRequested();
    Settle();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());

    // Hidden, the window gives up its native window and the buffer it is drawn into, but
    // comes back where it was.
    window.move(120, 90);
    Settle();
    // The position is read back instead of assuming 120, 90, since the window system may put the
    // window somewhere else. What counts is that hiding and restoring returns to the same place.
    const QPoint place = window.pos();
    control<QPushButton>("cmdHide")->click();
    Settle();
    EXPECT_FALSE(window.isVisible());
    // A null handle shows that the native window was really given up, which hiding alone does not
    // do in Qt.
    EXPECT_EQ(window.windowHandle(), nullptr);
    window.RestoreWindow();
    Settle();
    EXPECT_TRUE(window.isVisible());
    EXPECT_NE(window.windowHandle(), nullptr);
    EXPECT_EQ(window.pos(), place);

    // Minimising has to end as hiding: the window leaves the screen and stays reachable through
    // the tray icon.
    window.showMinimized();
    Settle();
    EXPECT_FALSE(window.isVisible());

    // A double-click on the icon brings the window back too.
    window.sysTray()->SysTrayDoubleClickEvent(frmSysTray::RightButton);
    Settle();
    EXPECT_TRUE(window.isVisible());
}

// A single click on the icon hides the window in view and brings back a hidden or
// minimised one; a double click (its first click included) only brings it back.
TEST_F(WindowTest, SingleClickOnTheTrayIconShowsOrHidesTheWindow)
{
    Load();
    frmSysTray *tray = window.sysTray();
    // A click cannot be known to be single until the time for a second one has passed, so the
    // helper waits longer than that. With an interval of 400 ms it runs events for 500 ms.
    const auto click = [tray] {
        tray->OnActivated(QSystemTrayIcon::Trigger);
        RunEventsFor(QApplication::doubleClickInterval() + 100);
    };
    click();
    EXPECT_FALSE(window.isVisible());
    click();
    EXPECT_TRUE(window.isVisible());
    window.showMinimized();
    click();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());

    // The two activations follow each other with no wait, as in a real double click. The wait
    // comes after both, so a hide still pending from the first would show up in the check.
    tray->OnActivated(QSystemTrayIcon::Trigger);
    tray->OnActivated(QSystemTrayIcon::DoubleClick);
    RunEventsFor(QApplication::doubleClickInterval() + 100);
    EXPECT_TRUE(window.isVisible()) << "the double click's first click hides nothing";
}

TEST_F(WindowTest, FirewallBoxTellsEveryChangeAlsoALoadedOne)
{
    Load();
    client.calls.clear();
    auto *box = control<QCheckBox>("chkFirewall");
    box->click();
    EXPECT_EQ(settings.firewall(), 1);
    box->click();
    EXPECT_EQ(settings.firewall(), 0);
    // A loaded checked value runs the click as well.
    settings.setFirewall(1);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(client.calls, Texts({"firewall(1)", "firewall(0)", "firewall(1)"}));
    window.setIntervalMinimum(5);
    EXPECT_EQ(window.intervalMinimum(), 5);
}

// Checking the box raises the interval's lower bound (the engine answers the click); an
// interval below it shows the bound at once and the setting follows, as a step would.
TEST_F(WindowTest, CheckingTheFirewallBoxShowsTheIntervalsNewMinimumAtOnce)
{
    // Stands in for the engine's answer. It is connected directly, so the bound changes while
    // click() is still running and the results can be read without settling.
    QObject::connect(&window, &frmTarvio::firewallBoxChanged, &window,
                     [this](bool checked) { window.setIntervalMinimum(checked ? 5 : 1); });
    Load();
    auto *box = control<QCheckBox>("chkFirewall");
    auto *interval = control<QLineEdit>("txtUpdateInterval");
    // With a bound of 5, "1" and "4" are raised to "5", "12" is already above it, and "abc" is no
    // number and stays as typed.
    const struct
    {
        const char *before;
        const char *after;
    } cases[] = {{"1", "5"}, {"4", "5"}, {"12", "12"}, {"abc", "abc"}};
    for (const auto &c : cases) {
        // Clears the box first, which also takes the bound back to 1 after an earlier round.
        // Without it the next click would uncheck the box instead of checking it, and the low
        // interval would meet a bound of 5.
        settings.setFirewall(0);
        settings.setUpdateInterval(QString::fromLatin1(c.before));
        box->click();
        ASSERT_EQ(settings.firewall(), 1);
        EXPECT_EQ(interval->text(), QLatin1String(c.after)) << c.before;
        EXPECT_EQ(settings.updateInterval(), QLatin1String(c.after)) << c.before;
    }
    // Clearing lowers the bound and leaves the number.
    box->click();
    EXPECT_EQ(interval->text(), QStringLiteral("abc"));
    // An interval equal to the bound is not below it: "5" stays when the box is checked, and stays
    // again when the second click lowers the bound to 1.
    settings.setUpdateInterval(QStringLiteral("5"));
    box->click();
    box->click();
    EXPECT_EQ(settings.updateInterval(), QStringLiteral("5"));
}

// What the engine tells the window: the address (an unknown one in the warning colour),
// a run's progress, and the work that holds the buttons.
TEST_F(WindowTest, ShowsTheEnginesAddressAndWork)
{
    Load();
    auto *header = control<QLabel>("lblCurrentIP");
    window.showCurrentIP(QStringLiteral("203.0.113.7"), QDateTime::currentDateTime());
    EXPECT_TRUE(
        header->text().startsWith(QStringLiteral("Current IP: 203.0.113.7   Last Check: ")));
    // The colour for a known address is taken as the reference, so the test does not tie itself to
    // a particular warning colour, just to a different one.
    const QColor good = header->palette().color(QPalette::WindowText);
    window.showCurrentIP(UnknownAddress, QDateTime::currentDateTime());
    EXPECT_NE(header->palette().color(QPalette::WindowText), good);
    window.showCurrentIP(QStringLiteral("203.0.113.7"), QDateTime::currentDateTime());
    EXPECT_EQ(header->palette().color(QPalette::WindowText), good);

    auto *checkIP = control<QPushButton>("cmdCheckIP");
    auto *update = control<QPushButton>("cmdUpdate");
    auto *getDomains = control<QPushButton>("cmdGetDomains");
    // Any work holds both "Check IP" and "Update Now", whichever started it.
    window.setBusy(true);
    // The two calls do different jobs. Being busy holds the check and update buttons, while
    // running work of one kind holds its own button, so "Get Domains" stays usable during an
    // update.
    window.setWorkRunning(UpdateEngine::Work::Update, true);
    EXPECT_FALSE(checkIP->isEnabled());
    EXPECT_FALSE(update->isEnabled());
    EXPECT_TRUE(getDomains->isEnabled());
    window.showRunProgress(3, 30);
    EXPECT_TRUE(header->text().endsWith(QStringLiteral("   Updating 3 of 30\u2026")));
    window.setWorkRunning(UpdateEngine::Work::Update, false);
    window.setBusy(false);
    EXPECT_TRUE(checkIP->isEnabled());
    EXPECT_TRUE(update->isEnabled());
    EXPECT_FALSE(header->text().contains(QStringLiteral("Updating")));

    window.setWorkRunning(UpdateEngine::Work::GetDomains, true);
    EXPECT_FALSE(getDomains->isEnabled());
    window.setWorkRunning(UpdateEngine::Work::GetDomains, false);
    EXPECT_TRUE(getDomains->isEnabled());

    // The tray icon takes its warning mark and gives it back.
    const int changes = window.sysTray()->iconChangeCount();
    window.setHealth({true, 2});
    EXPECT_FALSE(window.isHealthy());
    EXPECT_EQ(window.sysTray()->iconChangeCount(), changes + 1);
    // Going from 2 to 1 is still unhealthy, so the icon must not be drawn again. Just the passage
    // between healthy and unhealthy counts: one change at 2, none at 1, a second at 0.
    window.setHealth({true, 1});
    EXPECT_EQ(window.sysTray()->iconChangeCount(), changes + 1);
    window.setHealth({true, 0});
    EXPECT_TRUE(window.isHealthy());
    EXPECT_EQ(window.sysTray()->iconChangeCount(), changes + 2);
}

// While a host wants IPv6 the header shows its address on a line of its own; an unknown
// one takes the warning colour as an unknown IPv4 address does.
TEST_F(WindowTest, TheHeaderShowsTheIPv6AddressWhileAHostWantsIt)
{
    Load();
    auto *header = control<QLabel>("lblCurrentIP");
    window.showCurrentIP(QStringLiteral("203.0.113.7"), QDateTime::currentDateTime());
    // Holds the time of the last check, so the later comparisons can be exact without knowing how
    // that time is written.
    const QString caption = header->text();
    const QColor good = header->palette().color(QPalette::WindowText);

    window.showCurrentIPv6(QStringLiteral("2001:db8::5"), true);
    EXPECT_EQ(header->text(), caption + QStringLiteral("\nCurrent IPv6: 2001:db8::5"));
    EXPECT_EQ(header->palette().color(QPalette::WindowText), good);
    // Progress belongs to the IPv4 line: it goes in before the line break and leaves the IPv6 line
    // last.
    window.showRunProgress(1, 2);
    EXPECT_EQ(header->text(),
              caption + QStringLiteral("   Updating 1 of 2\u2026\nCurrent IPv6: 2001:db8::5"));

    // An empty address that is still wanted appears as "::". setBusy(false) then takes the
    // progress text away, which leaves the caption and the IPv6 line.
    window.showCurrentIPv6(QString(), true);
    window.setBusy(false);
    EXPECT_EQ(header->text(), caption + QStringLiteral("\nCurrent IPv6: ::"));
    EXPECT_NE(header->palette().color(QPalette::WindowText), good);

    // Once no host wants IPv6 the line disappears, and the missing address no longer colours the
    // header, since the IPv4 address is known.
    window.showCurrentIPv6(QString(), false);
    EXPECT_EQ(header->text(), caption);
    EXPECT_EQ(header->palette().color(QPalette::WindowText), good);
}

TEST_F(WindowTest, ControlsAndSettingsFollowEachOther)
{
    Load();
    settings.setUserName(QStringLiteral("alice"));
    // The stored 2 means the middle state here, while in Qt the value 2 is Checked and
    // PartiallyChecked is 1. The window has to translate between them; a plain cast would show a
    // full check mark.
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
    // The first button steps up, so the 12 typed above becomes 13.
    buttons[0]->click();
    EXPECT_EQ(settings.updateInterval(), QStringLiteral("13"));
}

TEST_F(WindowTest, StatusListKeepsTheNewestInViewWithKindPictures)
{
    Load();
    // A fixed size small enough that the rows cannot all fit, so the list has something to scroll.
    window.resize(460, 400);
    Settle();
    auto *view = control<QTreeView>("lvStatus");
    // A burst reaches the view as one batch: one insertion, one layout, one scroll.
    int insertions = 0;
    QObject::connect(view->model(), &QAbstractItemModel::rowsInserted, [&] { ++insertions; });
    // Odd entries are errors and even ones are information, so the last two rows, 149 and 148,
    // have different pictures to compare.
    for (int i = 0; i < 150; ++i)
        log.RunLog(QStringLiteral("entry %1").arg(i), i % 2 ? StatusKind::Error : StatusKind::Info);
    Settle();
    EXPECT_EQ(insertions, 1);
    // The list is capped at 100 rows. After the burst it holds entries 50 to 149, and the two
    // lines from the start have dropped out as well.
    ASSERT_EQ(view->model()->rowCount(), 100);
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    // Without this the check above would prove nothing: in a list that does not scroll, both value
    // and maximum are 0.
    EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
    const QModelIndex last = view->model()->index(99, 0);
    EXPECT_TRUE(last.data().toString().endsWith(QStringLiteral("entry 149")));
    const QIcon errorIcon = qvariant_cast<QIcon>(last.data(Qt::DecorationRole));
    const QIcon infoIcon =
        qvariant_cast<QIcon>(view->model()->index(98, 0).data(Qt::DecorationRole));
    EXPECT_FALSE(errorIcon.isNull());
    // QIcon has no comparison of its own, so both are rendered at the same size and their images
    // compared.
    EXPECT_NE(errorIcon.pixmap(16).toImage(), infoIcon.pixmap(16).toImage());
    // Every kind has its picture, and its key names it back (the instance's notices).
    for (const StatusKind kind :
         {StatusKind::Error, StatusKind::Search, StatusKind::Down, StatusKind::Info,
          StatusKind::Check, StatusKind::Note, StatusKind::Blank, StatusKind::Warning}) {
        const QString key = StatusKindKey(kind);
        // Key and kind must convert both ways, and the key is also the file name of the picture. A
        // new kind therefore needs its key, the way back from it and a matching resource.
        EXPECT_EQ(StatusKindOfKey(key), kind) << key.toStdString();
        EXPECT_FALSE(QPixmap(QStringLiteral(":/shell/status/%1.png").arg(key)).isNull())
            << key.toStdString();
    }
    EXPECT_EQ(view->model()->headerData(0, Qt::Horizontal).toString(),
              QStringLiteral("Status Message"));
}

TEST_F(WindowTest, AStatusEntryCutByItsColumnShowsItsWholeTextAsTooltip)
{
    Load();
    window.resize(460, 400);
    log.RunLog(QStringLiteral("short"), StatusKind::Info);
    // The 120 letters make the entry wider than a window of 460 pixels, so its column has to cut
    // it.
    const QString longText = QStringLiteral("Updating '") + QString(120, QLatin1Char('h')) +
                             QStringLiteral(".example.net'");
    log.RunLog(longText, StatusKind::Info);
    Settle();
    auto *view = control<QTreeView>("lvStatus");
    // Sends the view the event Qt sends when the pointer rests on the middle of the row, and
    // returns the tooltip's text, or an empty string if none is up.
    const auto tipAt = [view](int row) {
        const QRect cell = view->visualRect(view->model()->index(row, 0));
        QHelpEvent help(QEvent::ToolTip, cell.center(),
                        view->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(view->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    const int last = view->model()->rowCount() - 1;
    // The short entry is asked first, while no tooltip is showing. In the other order the long
    // entry's tooltip could still be up and be taken for this one's.
    EXPECT_TRUE(tipAt(last - 1).isEmpty()) << "an entry that fits has no tooltip";
    EXPECT_TRUE(tipAt(last).endsWith(longText)) << tipAt(last).toStdString();
}

// Green after a download; a refused one puts its answer above the hosts, in red, and the
// hosts stay in view and checkable until a download succeeds.
TEST_F(WindowTest, DomainListColourAndARefusedDownloadsAnswer)
{
    Load();
    domains.append({QStringLiteral("home.example"),
                    QStringLiteral("http://u.example/1"),
                    QString(),
                    QString(),
                    true,
                    {}});
    Settle();
    auto *view = control<QTreeView>("lvDomains");
    const QModelIndex cell = view->model()->index(0, 0);
    domains.setLook(DomainList::Look::Domains);
    EXPECT_EQ(qvariant_cast<QColor>(cell.data(Qt::ForegroundRole)), QColor(0, 128, 0));
    auto *answer = control<QLabel>("lblDomainsAnswer");
    // A widget on a page that is not in front counts as not visible, so the page with the list has
    // to be opened before isVisible() says anything about the answer label.
    control<QTabWidget>("TabOne1")->setCurrentIndex(1);
    EXPECT_FALSE(answer->isVisible());
    domains.showRefusal(QStringLiteral("ERROR: Invalid login"));
    EXPECT_TRUE(answer->isVisible());
    EXPECT_EQ(answer->text(), QStringLiteral("ERROR: Invalid login"));
    EXPECT_EQ(answer->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    ASSERT_EQ(view->model()->rowCount(), 1);
    EXPECT_EQ(view->model()->index(0, 0).data().toString(), QStringLiteral("home.example"));
    // Unchecking goes through the view's model, as a click would, and must reach the host's entry
    // in the domain list even while the refusal is showing.
    EXPECT_TRUE(
        view->model()->setData(view->model()->index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(domains.at(0).enabled);
    domains.setLook(DomainList::Look::Domains);
    EXPECT_FALSE(answer->isVisible());
}

TEST_F(WindowTest, CopyIPPutsTheCurrentAddressOnTheClipboard)
{
    Load();
    window.showCurrentIP(QStringLiteral("203.0.113.7"), QDateTime::currentDateTime());
    // Puts other text there first, so an address left on the clipboard by another test cannot pass
    // for a copy made here.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    emit window.sysTray()->copyIPRequested();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("203.0.113.7"));
}

TEST_F(WindowTest, AboutLinksPointAtTheConfiguredTargets)
{
    // Given before the page exists, so the window has to keep the links until the page is built.
    window.setAboutLinks({QStringLiteral("contact@maker.example"),
                          QStringLiteral("http://www.provider.example"),
                          QStringLiteral("http://pay.example/donate")});
    Load();
    // The page gets its controls when it is first opened.
    EXPECT_FALSE(control<QLabel>("lblLink_2"));
    control<QTabWidget>("TabOne1")->setCurrentIndex(2);
    ASSERT_TRUE(control<QLabel>("lblLink_2"));
    EXPECT_TRUE(control<QLabel>("lblLink_2")->isVisible());
    EXPECT_FALSE(control<QLabel>("Image1")->pixmap().isNull());
    EXPECT_EQ(control<QLabel>("lblLink_2")->text(), QStringLiteral("contact@maker.example"));
    // The tag holds the link's target, which differs from the shown text: a path is added to the
    // provider's address, and the mail address becomes a mailto link with its subject
    // percent-encoded, the space as %20.
    EXPECT_EQ(control<QLabel>("lblLink_0")->property("tag").toString(),
              QStringLiteral("http://www.provider.example/urgent/"));
    EXPECT_EQ(control<QLabel>("lblLink_2")->property("tag").toString(),
              QStringLiteral("mailto:contact@maker.example?subject=Tarvio%20Update"));
    EXPECT_FALSE(control<QLabel>("lblCredits")->text().isEmpty());
    EXPECT_EQ(control<QLabel>("lblLink_0")->palette().color(QPalette::WindowText),
              QColor(0, 0, 255));
    // Links given once the page is there show at once.
    window.setAboutLinks({QStringLiteral("other@maker.example"), QString(), QString()});
    EXPECT_EQ(control<QLabel>("lblLink_2")->text(), QStringLiteral("other@maker.example"));
}

} // namespace

// Where nobody can see it, the window has no controls; its sequences, tray and slots work.
TEST(HeadlessWindow, RunsTheSequencesAndSlotsWithoutControls)
{
    Settings settings;
    DomainList domains;
    StatusLog log;
    RecordingClient client;
    frmTarvio window{settings, domains, log, frmTarvio::Presence::Headless};
    client.attach(window);
    window.Form_Load();
    EXPECT_EQ(client.calls, Texts({"setUserAgent", "load", "detection", "hostCheck"}));
    EXPECT_TRUE(window.findChildren<QWidget *>().isEmpty());
    EXPECT_EQ(log.count(), 2);

    // These slots would normally update labels, buttons and the interval field. None of those
    // exist here, so each must cope with the missing control and still keep its state, such as the
    // address copied below.
    window.showCurrentIP(QStringLiteral("203.0.113.7"), QDateTime::currentDateTime());
    window.setWorkRunning(UpdateEngine::Work::GetDomains, true);
    window.setIntervalMinimum(5);
    EXPECT_EQ(window.intervalMinimum(), 5);
    emit window.sysTray()->copyIPRequested();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("203.0.113.7"));
    client.calls.clear();
    // There is no check box to pass the change on, yet the client must still hear of it, so the
    // signal may not depend on the control.
    settings.setFirewall(1);
    EXPECT_EQ(client.calls, Texts({"firewall(1)"}));

    emit window.sysTray()->shutdownRequested();
    // Read without settling: the shutdown has to be complete by the time the tray's signal
    // returns.
    EXPECT_TRUE(window.isUnloaded());
    EXPECT_EQ(client.calls, Texts({"firewall(1)", "closeAttempt", "unloading"}));
}
