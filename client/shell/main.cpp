// SPDX-License-Identifier: MIT
#include "AppPaths.h"
#include "ClientControl.h"
#include "ClientStore.h"
#include "DesktopNotifications.h"
#include "DomainList.h"
#include "ErrorDialog.h"
#include "ForwardedCommands.h"
#include "HostResolver.h"
#include "HttpClient.h"
#include "IdleHeapTrim.h"
#include "JournalWriter.h"
#include "KeyringSecretStore.h"
#include "ListProxies.h"
#include "LogFileWriter.h"
#include "NetworkWatcher.h"
#include "PasswordKeeper.h"
#include "ProgramHelp.h"
#include "ProviderProtocol.h"
#include "QtNoiseFilter.h"
#include "ServerSettings.h"
#include "ServiceNotifier.h"
#include "SessionSignals.h"
#include "Settings.h"
#include "ShellRules.h"
#include "SingleInstance.h"
#include "StatusLog.h"
#include "StoreCommands.h"
#include "TrayHost.h"
#include "UpdateEngine.h"
#include "Version.h"
#include "clsINI.h"
#include "frmTarvio.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QSessionManager>
#include <QThreadPool>
#include <csignal>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

// The router as tarvioctl status shows it; empty protocol when asking is turned off.
RouterInfo RouterInfoOf(const RouterState &state, bool asked)
{
    RouterInfo info;
    info.started = true;
    if (!asked)
        return info;
    switch (state.protocol) {
    case RouterState::Protocol::None:
        info.protocol = QStringLiteral("none");
        break;
    case RouterState::Protocol::NatPmp:
        info.protocol = QStringLiteral("NAT-PMP");
        break;
    case RouterState::Protocol::Pcp:
        info.protocol = QStringLiteral("PCP");
        break;
    case RouterState::Protocol::Upnp:
        info.protocol = QStringLiteral("UPnP");
        break;
    }
    info.publicAddress = state.publicAddress.toString();
    info.announces = state.announces;
    return info;
}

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
// error such as "shutdwon" must not pass for success though.
int ForwardToFirstCopy(SingleInstance &instance, const QString &argumentText)
{
    const ForwardedCommands::Answer answer = ForwardedCommands::SendData(instance, argumentText);
    if (!answer.delivered) {
        std::fprintf(stderr, "TarvioUpdate: the running copy did not answer.\n");
        return 0;
    }
    if (SecondCopyShouldActivate(answer.windowVisible, argumentText))
        ForwardedCommands::RestoreAndActivate(instance);
    if (!argumentText.isEmpty() && ClassifyCommand(argumentText) == ShellCommand::ShowWindow) {
        std::fprintf(stderr,
                     "TarvioUpdate: unknown command '%s'; the running copy's window was shown "
                     "(commands: -systray, -nosystray, shutdown; see 'tarvioupdate --help').\n",
                     qPrintable(argumentText));
        return 2;
    }
    return 0;
}

// How long the end waits for the keyring to confirm the last save.
constexpr int KeyringSaveWaitMs = 5000;

// The window's start and stop sequences and its intents reach the engine and the store;
// what the engine has to show reaches the window and its tray.
void Connect(frmTarvio &window, UpdateEngine &engine, ClientStore &store, HttpClient &http)
{
    // The start sequence (Form_Load), step by step in its order.
    QObject::connect(&window, &QWidget::windowTitleChanged, &http, &HttpClient::setUserAgent);
    QObject::connect(&window, &frmTarvio::loadRequested, &window, [&store] {
        store.LoadSettings();
        store.LoadDomainList();
    });
    QObject::connect(&window, &frmTarvio::detectionRequested, &engine,
                     &UpdateEngine::lookUpHostsAhead);
    QObject::connect(&window, &frmTarvio::detectionRequested, &engine,
                     &UpdateEngine::DetermineIPDetectMethod);
    QObject::connect(&window, &frmTarvio::hostCheckRequested, &engine,
                     &UpdateEngine::checkHostsAtStart);
    // The stop sequence: every close attempt cancels and saves; the close that goes
    // through ends the engine's work.
    QObject::connect(&window, &frmTarvio::closeAttempted, &window, [&engine, &store] {
        engine.cancelRequests();
        store.SaveSettings();
        store.SaveDomainList();
    });
    QObject::connect(&window, &frmTarvio::unloading, &engine, &UpdateEngine::shutDown);

    QObject::connect(&window, &frmTarvio::checkIPRequested, &engine, &UpdateEngine::checkNow);
    QObject::connect(&window, &frmTarvio::updateRequested, &engine, &UpdateEngine::updateNow);
    QObject::connect(&window, &frmTarvio::getDomainsRequested, &engine,
                     &UpdateEngine::downloadDomainList);
    QObject::connect(&window, &frmTarvio::firewallBoxChanged, &engine,
                     &UpdateEngine::setBehindFirewall);

    QObject::connect(&engine, &UpdateEngine::ipChecked, &window, &frmTarvio::showCurrentIP);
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

    // [Servers] names the outside hosts and the cipher key.
    clsINI ini;
    // A refused or unwritable tarvio.ini must reach a user who has no window open too.
    ini.setErrorObserver([](const QString &problem) {
        std::fprintf(stderr, "TarvioUpdate: %s\n", qPrintable(problem));
    });
    const ServerSettings servers = OpenSettingsFile(ini, paths.iniFile);

    Settings settings;
    DomainList domains;
    StatusLog log;
    // Without a display (a server, the service) or under systemd, the status entries
    // also go to the journal through standard error.
    const bool headless = QGuiApplication::platformName() == QLatin1String("offscreen");
    std::optional<JournalWriter> journal;
    const bool underJournal = StreamIsJournal(STDERR_FILENO, qgetenv("JOURNAL_STREAM"));
    if (headless || underJournal)
        journal.emplace(log, STDERR_FILENO,
                        underJournal ? JournalWriter::Stamp::Omit : JournalWriter::Stamp::Keep);
    ClientStore store(ini, settings, domains, log);
    // The password: a credential or password file handed in, else the desktop keyring
    // where one answers, else tarvio.ini's enciphered entry.
    KeyringSecretStore keyring;
    PasswordKeeper passwords(ini, settings, log, &keyring,
                             FindPasswordOverride(QProcessEnvironment::systemEnvironment()));
    store.setPasswordKeeper(&passwords);
    LogFileWriter logFile(log, settings, paths.logsFolder);
    // The instance names the kind of its notices by their picture's key.
    QObject::connect(&instance, &SingleInstance::notice, &log,
                     [&log](const QString &message, const QString &kind) {
                         log.RunLog(message, StatusKindOfKey(kind));
                     });

    ErrorDialogReporter reporter(
        servers.supportMail, [&log](const QString &text) { log.RunLog(text, StatusKind::Error); });

    HttpClient http;
    SystemHostResolver resolver;
    UpdateEngine engine(http, resolver, log, store);
    engine.setServers({servers.makerServer, servers.providerApi});
    IdleHeapTrim heapTrim;
    QObject::connect(&engine, &UpdateEngine::busyChanged, &heapTrim, &IdleHeapTrim::busyChanged);
    // tarvioctl's requests run here while the client runs, so that neither side's save
    // overwrites the other's change.
    ClientControl control(instance, store, paths, log, engine);
    // The start sequence's first request is the IP check of its detection step, whatever the
    // settings say. It goes out now, while the window is being built, and the detection
    // step takes its answer over.
    http.prefetch(ProviderProtocol::ipCheckAddress(servers.makerServer), HttpClient::Family::IPv4);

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
    frmTarvio window(settings, domains, log,
                     headless ? frmTarvio::Presence::Headless : frmTarvio::Presence::OnScreen);
    if (!headless) {
        window.sysTray()->setHost(&*trayHost);
        window.sysTray()->setNotifications(&*notifications);
    }
    window.setInstance(&instance);
    window.setErrorReporter(&reporter);
    window.setAboutLinks({servers.contactMail, servers.providerWeb, servers.donateUrl});
    Connect(window, engine, store, http);
    // The check timer runs from the window's creation.
    engine.startTimer();

    // Network changes and wakes from sleep bring the check forward. Watched from before the
    // start-up's own detection, so that a link coming up meanwhile is checked after it.
    SystemSleepClocks sleepClocks;
    NetworkWatcher networkWatcher(sleepClocks);
    QObject::connect(&networkWatcher, &NetworkWatcher::checkDue, &engine,
                     &UpdateEngine::requestCheck);
    QObject::connect(&engine, &UpdateEngine::ticked, &networkWatcher, &NetworkWatcher::tick);
    QObject::connect(&networkWatcher, &NetworkWatcher::routerNote, &log,
                     [&log](const QString &text, bool warning) {
                         log.RunLog(text, warning ? StatusKind::Warning : StatusKind::Info);
                     });
    networkWatcher.start();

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
    const ServiceNotifier serviceNotifier(engine, domains, log);

    // The start sequence runs before the main loop, where a queued quit does nothing: a
    // shutdown that arrives during it ends the program here.
    window.Form_Load();
    if (window.isUnloaded())
        return 0;
    // After the start-up, when the settings have said whether the log file is written.
    for (const QString &note : networkWatcher.notes())
        log.RunLog(QStringLiteral("Network changes are noticed at the timed check only: ") + note,
                   StatusKind::Warning);
    // The router is asked once the settings have said whether to. TARVIO_ASK_ROUTER=0
    // keeps it silent whatever they say: the tests that run the client on this machine's
    // own network send nothing to its LAN.
    const bool routerAllowed = qEnvironmentVariable("TARVIO_ASK_ROUTER") != QLatin1String("0");
    const auto askRouter = [&settings, routerAllowed] {
        return routerAllowed && settings.askRouter() != 0;
    };
    QObject::connect(
        &settings, &Settings::askRouterChanged, &networkWatcher,
        [&networkWatcher, askRouter] { networkWatcher.setRouterEnabled(askRouter()); });
    networkWatcher.setRouterEnabled(askRouter());
    // tarvioctl status shows what the router told.
    const auto showRouter = [&control, &networkWatcher, askRouter] {
        control.setRouter(RouterInfoOf(networkWatcher.router().state(), askRouter()));
    };
    QObject::connect(&networkWatcher.router(), &RouterWatch::stateChanged, &networkWatcher,
                     showRouter);
    QObject::connect(&settings, &Settings::askRouterChanged, &networkWatcher, showRouter);
    showRouter();
    const int exitCode = QApplication::exec();
    // The last save may still be on its way into the keyring; tarvio.ini holds the
    // password until the keyring has it, so a keyring that takes longer loses nothing.
    passwords.Finish(KeyringSaveWaitMs);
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
