// SPDX-License-Identifier: MIT
#include "ClientCore.h"

#include "ProviderProtocol.h"
#include "RouterWatch.h"
#include "SingleInstance.h"
#include "StatusKindKeys.h"
#include "StoreCommands.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <cstdio>
#include <unistd.h>

namespace {

// How long the end waits for the keyring to confirm the last save.
constexpr int KeyringSaveWaitMs = 5000;

// A refused or unwritable tarvio.ini must reach a user who has no window open too.
ServerSettings OpenTarvioIni(clsINI &ini, const QString &iniFile)
{
    ini.setErrorObserver([](const QString &problem) {
        std::fprintf(stderr, "TarvioUpdate: %s\n", qPrintable(problem));
    });
    return OpenSettingsFile(ini, iniFile);
}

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

} // namespace

ClientCore::ClientCore(SingleInstance &instance, const AppPaths &paths, bool unseen)
    : m_paths(paths), m_servers(OpenTarvioIni(m_ini, m_paths.iniFile)),
      m_store(m_ini, m_settings, m_domains, m_log),
      m_passwords(m_ini, m_settings, m_log, &m_keyring,
                  FindPasswordOverride(QProcessEnvironment::systemEnvironment())),
      m_hostPasswords(m_ini, m_settings, m_log, &m_keyring),
      m_logFile(m_log, m_settings, m_paths.logsFolder),
      m_engine(m_http, m_resolver, m_log, m_store),
      // tarvioctl's requests run here while the client runs, so that neither side's save
      // overwrites the other's change.
      m_control(instance, m_store, m_paths, m_log, m_engine), m_networkWatcher(m_sleepClocks)
{
    const bool underJournal = StreamIsJournal(STDERR_FILENO, qgetenv("JOURNAL_STREAM"));
    if (unseen || underJournal)
        m_journal.emplace(m_log, STDERR_FILENO,
                          underJournal ? JournalWriter::Stamp::Omit : JournalWriter::Stamp::Keep);
    // The instance names the kind of its notices by their picture's key.
    QObject::connect(&instance, &SingleInstance::notice, &m_log,
                     [this](const QString &message, const QString &kind) {
                         m_log.RunLog(message, StatusKindOfKey(kind));
                     });
    m_store.setPasswordKeeper(&m_passwords);
    m_store.setHostPasswords(&m_hostPasswords);
    m_engine.setServers({m_servers.makerServer, m_servers.providerApi});
    QObject::connect(&m_engine, &UpdateEngine::busyChanged, &m_heapTrim,
                     &IdleHeapTrim::busyChanged);
    // The start sequence's first request is the IP check of its detection step, whatever
    // the settings say. It goes out now, while the rest is being built, and the detection
    // step takes its answer over.
    m_http.prefetch(ProviderProtocol::ipCheckAddress(m_servers.makerServer),
                    HttpClient::Family::IPv4);
}

void ClientCore::StartWatching()
{
    m_engine.startTimer();
    // Network changes and wakes from sleep bring the check forward.
    QObject::connect(&m_networkWatcher, &NetworkWatcher::checkDue, &m_engine,
                     &UpdateEngine::requestCheck);
    QObject::connect(&m_engine, &UpdateEngine::ticked, &m_networkWatcher, &NetworkWatcher::tick);
    QObject::connect(&m_networkWatcher, &NetworkWatcher::routerNote, &m_log,
                     [this](const QString &text, bool warning) {
                         m_log.RunLog(text, warning ? StatusKind::Warning : StatusKind::Info);
                     });
    m_networkWatcher.start();
}

void ClientCore::LoadSettingsAndDomains()
{
    m_store.LoadSettings();
    m_store.LoadDomainList();
    m_store.LoadUserHosts();
}

void ClientCore::DetectAddress()
{
    m_engine.lookUpHostsAhead();
    m_engine.DetermineIPDetectMethod();
}

void ClientCore::AfterStartUp()
{
    // Once the settings have said whether the log file is written.
    for (const QString &note : m_networkWatcher.notes())
        m_log.RunLog(QStringLiteral("Network changes are noticed at the timed check only: ") + note,
                     StatusKind::Warning);
    // TARVIO_ASK_ROUTER=0 keeps the router unasked whatever the settings say: the tests
    // that run the client on this machine's own network send nothing to its LAN.
    const bool routerAllowed = qEnvironmentVariable("TARVIO_ASK_ROUTER") != QLatin1String("0");
    const auto askRouter = [this, routerAllowed] {
        return routerAllowed && m_settings.askRouter() != 0;
    };
    QObject::connect(&m_settings, &Settings::askRouterChanged, &m_networkWatcher,
                     [this, askRouter] { m_networkWatcher.setRouterEnabled(askRouter()); });
    m_networkWatcher.setRouterEnabled(askRouter());
    // tarvioctl status shows what the router told.
    const auto showRouter = [this, askRouter] {
        m_control.setRouter(RouterInfoOf(m_networkWatcher.router().state(), askRouter()));
    };
    QObject::connect(&m_networkWatcher.router(), &RouterWatch::stateChanged, &m_networkWatcher,
                     showRouter);
    QObject::connect(&m_settings, &Settings::askRouterChanged, &m_networkWatcher, showRouter);
    showRouter();
}

void ClientCore::CloseAttempt()
{
    m_engine.cancelRequests();
    m_store.SaveSettings();
    m_store.SaveDomainList();
}

void ClientCore::FinishSaving()
{
    const QDeadlineTimer deadline(KeyringSaveWaitMs);
    m_passwords.Finish(KeyringSaveWaitMs);
    m_hostPasswords.Finish(static_cast<int>(deadline.remainingTime()));
}
