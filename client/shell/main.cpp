// SPDX-License-Identifier: MIT
#include "ClientCore.h"
#include "DesktopNotifications.h"
#include "ErrorDialog.h"
#include "ForwardedCommands.h"
#include "ProgramHelp.h"
#include "QtNoiseFilter.h"
#include "ServiceNotifier.h"
#include "SessionSignals.h"
#include "ShellRules.h"
#include "SingleInstance.h"
#include "TrayHost.h"
#include "Version.h"
#include "frmTarvio.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QSessionManager>
#include <QThreadPool>
#include <csignal>
#include <cstdio>
#include <optional>

namespace {

// Without a reachable display the client still runs, on Qt's offscreen platform: on a
// server and under the service wrapper. A display that cannot be opened falls back too.
void ChoosePlatform()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    QByteArray platforms;
    if (wayland)
        platforms += "wayland;";
    if (x11 || wayland)
        platforms += "xcb;";
    platforms += "offscreen";
    qputenv("QT_QPA_PLATFORM", platforms);
}

// A later copy hands its command line to the running one and ends. A text that is no
// command still shows the running copy's window, as any unknown command does; a typing
// error such as "shutdwon" must not pass for success though. A client without a window
// (tarvioctl run) takes only "shutdown": this copy does not start beside it either.
int ForwardToFirstCopy(SingleInstance &instance, const QString &argumentText)
{
    const ForwardedCommands::Answer answer = ForwardedCommands::SendData(instance, argumentText);
    if (!answer.delivered) {
        std::fprintf(stderr, "TarvioUpdate: the running copy did not answer.\n");
        return 0;
    }
    const ShellCommand command = ClassifyCommand(argumentText);
    if (!answer.hasWindow) {
        if (command == ShellCommand::Shutdown)
            return 0;
        std::fprintf(stderr, "TarvioUpdate: a client without a window (tarvioctl run) runs on this "
                             "tarvio.ini; it has no window or tray to show, and this copy does not "
                             "start beside it. Stop it first ('tarvioctl run shutdown').\n");
        return 1;
    }
    if (SecondCopyShouldActivate(answer.windowVisible, argumentText))
        ForwardedCommands::RestoreAndActivate(instance);
    if (!argumentText.isEmpty() && command == ShellCommand::ShowWindow) {
        std::fprintf(stderr,
                     "TarvioUpdate: unknown command '%s'; the running copy's window was shown "
                     "(commands: -systray, -nosystray, shutdown; see 'tarvioupdate --help').\n",
                     qPrintable(argumentText));
        return 2;
    }
    return 0;
}

// The window's start and stop sequences and its intents reach the client's core; what
// the engine has to show reaches the window and its tray.
void Connect(frmTarvio &window, ClientCore &core)
{
    UpdateEngine &engine = core.engine();
    // The start sequence (Form_Load), step by step in its order.
    QObject::connect(&window, &QWidget::windowTitleChanged, &core.http(),
                     &HttpClient::setUserAgent);
    QObject::connect(&window, &frmTarvio::loadRequested, &window,
                     [&core] { core.LoadSettingsAndDomains(); });
    QObject::connect(&window, &frmTarvio::detectionRequested, &window,
                     [&core] { core.DetectAddress(); });
    QObject::connect(&window, &frmTarvio::hostCheckRequested, &window,
                     [&core] { core.CheckHostsAtStart(); });
    // The stop sequence: every close attempt cancels and saves; the close that goes
    // through ends the engine's work.
    QObject::connect(&window, &frmTarvio::closeAttempted, &window,
                     [&core] { core.CloseAttempt(); });
    QObject::connect(&window, &frmTarvio::unloading, &window, [&core] { core.Unload(); });

    QObject::connect(&window, &frmTarvio::checkIPRequested, &engine, &UpdateEngine::checkNow);
    QObject::connect(&window, &frmTarvio::updateRequested, &engine, &UpdateEngine::updateNow);
    QObject::connect(&window, &frmTarvio::getDomainsRequested, &engine,
                     &UpdateEngine::downloadDomainList);
    QObject::connect(&window, &frmTarvio::firewallBoxChanged, &engine,
                     &UpdateEngine::setBehindFirewall);

    QObject::connect(&engine, &UpdateEngine::ipChecked, &window, &frmTarvio::showCurrentIP);
    QObject::connect(&engine, &UpdateEngine::ipv6Checked, &window, &frmTarvio::showCurrentIPv6);
    QObject::connect(&engine, &UpdateEngine::toolTipChanged, &window, &frmTarvio::setTrayToolTip);
    QObject::connect(&engine, &UpdateEngine::balloonRequested, &window, &frmTarvio::showBalloon);
    QObject::connect(&engine, &UpdateEngine::newVersionAvailable, &window,
                     &frmTarvio::OpenInternet);
    QObject::connect(&engine, &UpdateEngine::trayIconRefreshRequested, &window,
                     &frmTarvio::SetIcon);
    QObject::connect(&engine, &UpdateEngine::intervalMinimumChanged, &window,
                     &frmTarvio::setIntervalMinimum);
    QObject::connect(&engine, &UpdateEngine::workRunningChanged, &window,
                     &frmTarvio::setWorkRunning);
    QObject::connect(&engine, &UpdateEngine::busyChanged, &window, &frmTarvio::setBusy);
    QObject::connect(&engine, &UpdateEngine::runProgress, &window, &frmTarvio::showRunProgress);
    QObject::connect(&engine, &UpdateEngine::healthChanged, &window, &frmTarvio::setHealth);
}

// The first copy: the window, the engine and the main loop. Returns the exit code once
// the window has unloaded; the instance lock is still held then.
int RunFirstCopy(SingleInstance &instance, const AppPaths &paths, int argc, char *argv[])
{
    ChoosePlatform();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TarvioUpdate"));
    QApplication::setApplicationVersion(QStringLiteral(TARVIO_VERSION_TEXT));
    // Closing the window hides it; only the stop sequence ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt converts and scales large pictures on its shared pool's threads, in bursts when
    // the window is drawn: a thread with nothing more to do ends soon instead of idling.
    QThreadPool::globalInstance()->setExpiryTimeout(2000);

    // Without a display (a server, the service) nobody sees the window: the status
    // entries also go to the journal through standard error.
    const bool headless = QGuiApplication::platformName() == QLatin1String("offscreen");
    ClientCore core(instance, paths, headless);
    StatusLog &log = core.log();
    ErrorDialogReporter reporter(core.servers().supportMail, [&log](const QString &text) {
        log.RunLog(text, StatusKind::Error);
    });

    // The desktop's tray hosts, which may come and go while the client runs, and its
    // notifications for the balloons that no tray shows.
    std::optional<DesktopTrayHost> trayHost;
    std::optional<DesktopNotifications> notifications;
    if (!headless) {
        trayHost.emplace(QDBusConnection::sessionBus());
        notifications.emplace(QDBusConnection::sessionBus());
    }

    // On the offscreen platform (a server, the service) nobody can see the window: it
    // runs without controls, and the memory they would take stays free.
    frmTarvio window(core.settings(), core.domains(), log,
                     headless ? frmTarvio::Presence::Headless : frmTarvio::Presence::OnScreen);
    if (!headless) {
        window.sysTray()->setHost(&*trayHost);
        window.sysTray()->setNotifications(&*notifications);
    }
    window.setInstance(&instance);
    window.setErrorReporter(&reporter);
    const ServerSettings &servers = core.servers();
    window.setAboutLinks({servers.contactMail, servers.providerWeb, servers.donateUrl});
    window.showUserHosts(core.store());
    Connect(window, core);
    // The check timer runs from the window's creation, the network watch with it.
    core.StartWatching();

    SessionSignals signalsToEnd;
    QObject::connect(&signalsToEnd, &SessionSignals::endRequested, &window,
                     [&window] { window.closeFor(CloseReason::SessionEnd); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
                     [&window](QSessionManager &) { window.closeFor(CloseReason::SessionEnd); });
    // Whatever ends the event loop, settings and domain list are saved first.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window,
                     [&window] { window.closeFor(CloseReason::SessionEnd); });
    QObject::connect(&window, &frmTarvio::unloaded, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);

    // Under systemd: up from here on, whatever the start-up's requests take; what it finds,
    // and that the loop runs, from then on.
    const ServiceNotifier serviceNotifier(core.engine(), core.store(), log);

    // The start sequence runs before the main loop, where a queued quit does nothing: a
    // shutdown that arrives during it ends the program here.
    window.Form_Load();
    if (window.isUnloaded())
        return 0;
    core.AfterStartUp();
    const int exitCode = QApplication::exec();
    core.FinishSaving();
    return exitCode;
}

} // namespace

int main(int argc, char *argv[])
{
    const QString info = ProgramInfoText(argc, argv);
    if (!info.isEmpty()) {
        std::fputs(info.toLocal8Bit().constData(), stdout);
        return 0;
    }
    InstallQtNoiseFilter();
    // A peer that closes its end while the client writes (a TLS server under curl, a
    // router's SOAP port, a local peer) must cost that one request, not the whole program:
    // the failed write is reported where it happens.
    std::signal(SIGPIPE, SIG_IGN);
    // Qt removes its own options from argv; the running copy gets the text as typed.
    const QString argumentText = ArgumentText(argc, argv);

    // tarvio.ini and the logs folder, found before the application exists: the settings
    // file is what this copy claims.
    const AppPaths paths =
        ResolveAppPaths(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath(),
                        QProcessEnvironment::systemEnvironment());
    SingleInstance instance({}, paths.iniFile);
    switch (instance.Claim()) {
    case SingleInstance::Role::Failed:
        std::fprintf(stderr, "TarvioUpdate: %s\n", qPrintable(instance.errorString()));
        return 1;
    case SingleInstance::Role::NoAnswer:
        // Another copy holds the lock but did not answer in time (still starting, or
        // stuck): this copy ends like any later copy, but says that nothing was delivered.
        std::fprintf(stderr,
                     "TarvioUpdate: another copy is running but does not answer on %s; the "
                     "command line was not delivered.\n",
                     qPrintable(instance.socketPath()));
        return 0;
    case SingleInstance::Role::Refused:
        std::fprintf(stderr, "TarvioUpdate: %s uses %s; this copy ends.\n",
                     qPrintable(instance.holder()->Description()), qPrintable(paths.iniFile));
        return 1;
    case SingleInstance::Role::Second:
        return ForwardToFirstCopy(instance, argumentText);
    case SingleInstance::Role::First:
        break;
    }

    const int exitCode = RunFirstCopy(instance, paths, argc, argv);
    // Everything is taken down: only now may another copy become the first.
    instance.EndApp();
    return exitCode;
}
