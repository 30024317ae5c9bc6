// SPDX-License-Identifier: MIT
#include "UpdateEngine.h"

#include "ClientStore.h"
#include "DomainList.h"
#include "EngineTexts.h"
#include "HttpClient.h"
#include "ProviderProtocol.h"
#include "Settings.h"
#include "StatusLog.h"
#include "StringBite.h"
#include "Version.h"
#include "cTarvio.h"
#include "clsGetIPListByName.h"

#include <QEventLoop>

namespace {
constexpr int BalloonTimeOutMs = 30000;
} // namespace

UpdateEngine::UpdateEngine(HttpClient &http, HostResolver &resolver, StatusLog &log,
                           ClientStore &store, QObject *parent)
    : QObject(parent), m_http(http), m_resolver(resolver), m_log(log), m_store(store),
      m_domains(store.domains()), m_settings(store.settings()), m_oTarvio(new cTarvio(this))
{
    m_timer.setInterval(60000);
    connect(&m_timer, &QTimer::timeout, this, &UpdateEngine::tmrTimer_Timer);
    connect(m_oTarvio, &cTarvio::DomainFound, this, &UpdateEngine::oTarvio_DomainFound);
    // The work that just ended may be one step of a longer sequence (the start-up runs
    // several): a check requested meanwhile waits until control is back in the event loop.
    connect(
        this, &UpdateEngine::busyChanged, this,
        [this](bool busy) {
            if (!busy)
                runPendingWork();
        },
        Qt::QueuedConnection);
}

UpdateEngine::~UpdateEngine() = default;

UpdateEngine::WorkScope::WorkScope(UpdateEngine &engine, std::optional<Work> work)
    : m_engine(engine), m_work(work)
{
    if (m_engine.m_workDepth++ == 0)
        emit m_engine.busyChanged(true);
    if (m_work)
        emit m_engine.workRunningChanged(*m_work, true);
}

UpdateEngine::WorkScope::~WorkScope()
{
    if (m_work)
        emit m_engine.workRunningChanged(*m_work, false);
    if (--m_engine.m_workDepth == 0)
        emit m_engine.busyChanged(false);
}

void UpdateEngine::startTimer()
{
    resumeTimer();
}

void UpdateEngine::resumeTimer()
{
    if (!m_shuttingDown)
        m_timer.start();
}

void UpdateEngine::shutDown()
{
    if (m_shuttingDown)
        return;
    m_shuttingDown = true;
    m_timer.stop();
    m_http.shutDown();
    m_resolver.shutDown();
    if (m_pause)
        m_pause->quit();
    if (isBusy())
        RunLog(QStringLiteral("The running work was cancelled: Tarvio Update is shutting down."),
               StatusKind::Warning);
}

void UpdateEngine::RunLog(const QString &message, StatusKind kind)
{
    m_log.RunLog(message, kind);
}

void UpdateEngine::setBehindFirewall(bool behindFirewall)
{
    // Behind a firewall every check asks the maker's server: not more than every 5 minutes.
    if (behindFirewall)
        m_iIPDetectMethod = 1;
    emit intervalMinimumChanged(behindFirewall ? 5 : 1);
}

void UpdateEngine::cancelRequests()
{
    m_http.Cancel();
}

void UpdateEngine::showCurrentIP()
{
    emit ipChecked(m_strCurrentIP, QDateTime::currentDateTime());
}

void UpdateEngine::showToolTip()
{
    emit toolTipChanged(QStringLiteral("Current IP: ") + m_strCurrentIP);
}

// The interval box is read at every reload. A text that is not a whole number from 1
// to 999 (0 would stop the checks for good) keeps the last valid interval; it is
// reported once until the box holds something else.
int UpdateEngine::reloadCountdown()
{
    const QString text = m_settings.updateInterval();
    if (const std::optional<int> minutes = ParseUpdateInterval(text)) {
        m_lastValidInterval = *minutes;
        m_intervalRejected = false;
    } else if (!m_intervalRejected || text != m_rejectedIntervalText) {
        m_intervalRejected = true;
        m_rejectedIntervalText = text;
        RunLog(QStringLiteral("Update interval '") + text.left(20) +
                   QStringLiteral("' not accepted; checking every ") +
                   QString::number(m_lastValidInterval) + QStringLiteral(" minutes."),
               StatusKind::Warning);
    }
    return m_lastValidInterval;
}

void UpdateEngine::tmrTimer_Timer()
{
    if (m_shuttingDown)
        return;
    emit ticked();
    emit trayIconRefreshRequested();
    --m_countdown;
    if (m_countdown == -1) {
        m_countdown = reloadCountdown();
    } else if (m_countdown == 0) {
        // Ticks come while requests wait, an update run's among them: the check waits
        // for the work to end rather than send the run's hosts a second time.
        if (isBusy())
            deferCheck();
        else
            checkAndRestartCountdown();
    }
}

// No tick while the check runs, and a full interval after it.
void UpdateEngine::checkAndRestartCountdown()
{
    m_timer.stop();
    runCheck();
    resumeTimer();
    m_countdown = reloadCountdown();
}

std::optional<UpdateEngine::RunResult> UpdateEngine::checkNow()
{
    if (m_shuttingDown)
        return std::nullopt;
    if (isBusy()) {
        RunLog(QStringLiteral("The IP check runs when the work under way has ended."),
               StatusKind::Info);
        deferCheck();
        return std::nullopt;
    }
    return runCheck();
}

std::optional<UpdateEngine::RunResult> UpdateEngine::runCheck()
{
    if (m_shuttingDown)
        return std::nullopt;
    std::optional<RunResult> run;
    const WorkScope work(*this, Work::CheckIP);
    const QString old = m_strCurrentIP;
    if (m_iIPDetectMethod == -1)
        DetermineIPDetectMethod();
    if (!m_shuttingDown && (m_iIPDetectMethod == 0 || m_iIPDetectMethod == 1)) {
        RunLog(QStringLiteral("Checking for IP Change."), StatusKind::Info);
        m_strCurrentIP = GetIP(m_iIPDetectMethod);
        if (m_shuttingDown) {
            m_strCurrentIP = old;
            return run;
        }
        const AddressScope scope = ClassifyIPv4Address(m_strCurrentIP);
        if (m_iIPDetectMethod == 0 && !m_strCurrentIP.isEmpty() &&
            scope != AddressScope::Internet) {
            // Connected directly once, behind a router now: the machine's own address no
            // longer is the one seen from outside.
            RunLog(QStringLiteral("The local address ") + m_strCurrentIP + QStringLiteral(" is ") +
                       AddressScopeText(scope) +
                       QStringLiteral(", not this machine's Internet address; determining the "
                                      "IP detection method again."),
                   StatusKind::Error);
            DetermineIPDetectMethod();
            if (m_shuttingDown)
                return run;
            if (m_iIPDetectMethod == -1)
                m_strCurrentIP.clear();
        }
        if (m_strCurrentIP.isEmpty()) {
            m_strCurrentIP = UnknownAddress;
            showCurrentIP();
            RunLog(QStringLiteral("Error detecting IP."), StatusKind::Error);
            RunLog(QStringLiteral("Are you connected to the internet?"), StatusKind::Error);
        } else {
            showCurrentIP();
            if (m_strCurrentIP != old) {
                const QString message =
                    QStringLiteral("New IP detected (") + m_strCurrentIP + QStringLiteral(").");
                emit balloonRequested(message, QStringLiteral("New IP"), BalloonTimeOutMs);
                RunLog(message, StatusKind::Info);
                RunLog(QStringLiteral("Updating dynamic domains."), StatusKind::Info);
                run = UpdateAllIPs(false);
            } else {
                RunLog(QStringLiteral("No change detected (") + m_strCurrentIP +
                           QStringLiteral(")."),
                       StatusKind::Info);
                // A host whose update request failed still holds its old address; catch
                // it up now instead of waiting for the next change of address.
                if (hasMissedHosts()) {
                    RunLog(QStringLiteral("Updating dynamic domains."), StatusKind::Info);
                    run = UpdateAllIPs(false);
                }
            }
        }
    }
    if (m_shuttingDown)
        return run;
    m_log.addSeparator();
    showToolTip();
    return run;
}

std::optional<UpdateEngine::RunResult> UpdateEngine::updateNow()
{
    if (m_shuttingDown)
        return std::nullopt;
    // Inside a check the address may be about to change, and the check's own run would
    // send the hosts once more.
    if (isBusy()) {
        RunLog(QStringLiteral("The update runs when the work under way has ended."),
               StatusKind::Info);
        m_updatePending = true;
        return std::nullopt;
    }
    return UpdateAllIPs(true);
}

void UpdateEngine::checkHostsAtStart()
{
    // One piece of work from the test to the end of its run: a check that comes due in
    // between waits for both.
    const WorkScope work(*this, std::nullopt);
    if (CheckAllIPs())
        UpdateAllIPs(true);
}

QString UpdateEngine::GetIP(int method)
{
    if (method == 0) {
        clsGetIPListByName lookup(m_resolver);
        lookup.GetIPListByName(QString());
        return TrimSpaces(lookup.IP()).toString();
    }
    if (method != 1)
        return QString();

    m_http.ResetState();
    m_strURL = ProviderProtocol::ipCheckAddress(m_servers.makerServer);
    // Its page answers the address the request came from: only an IPv4 one is of use.
    const FetchResult result = m_http.FetchURL(m_strURL, HttpClient::Family::IPv4);
    if (m_shuttingDown)
        return QString();
    if (!result.ok) {
        m_log.logError(QStringLiteral("GetIP"), result.errorNumber, result.errorDescription);
        return QString();
    }
    const QString answer = TrimSpaces(result.body).toString();
    if (answer.isEmpty())
        return QString();
    QString address = ProviderProtocol::acceptIPv4Answer(answer);
    if (address.isEmpty()) {
        // A captive portal's page or any other text must not reach the update URLs.
        m_log.logError(QStringLiteral("GetIP"), 13,
                       QStringLiteral("The IP-check answer is not an IPv4 address."));
        return QString();
    }
    const AddressScope scope = ClassifyIPv4Address(address);
    if (scope != AddressScope::Internet) {
        m_log.logError(QStringLiteral("GetIP"), 13,
                       QStringLiteral("The IP-check answer ") + address + QStringLiteral(" is ") +
                           AddressScopeText(scope) +
                           QStringLiteral(", not this machine's Internet address."));
        return QString();
    }
    return address;
}

void UpdateEngine::DetermineIPDetectMethod()
{
    if (m_shuttingDown)
        return;
    const WorkScope work(*this, std::nullopt);
    RunLog(QStringLiteral("Determining IP Detection method."), StatusKind::Info);
    const QString local = GetIP(0);
    RunLog(QStringLiteral("Local IP Detected as ") + local, StatusKind::Info);
    const QString remote = GetIP(1);
    if (m_shuttingDown)
        return;
    RunLog(QStringLiteral("Remote IP Detected as ") +
               (remote.isEmpty() ? QStringLiteral("<Unavailable>") : remote),
           StatusKind::Info);

    if (remote.isEmpty()) {
        m_iIPDetectMethod = -1;
        m_strCurrentIP = UnknownAddress;
        RunLog(QStringLiteral("IP detection method could not be determined."), StatusKind::Error);
        RunLog(QStringLiteral("Are you connected to the internet?"), StatusKind::Error);
    } else {
        emit intervalMinimumChanged(1);
        if (remote != local) {
            m_iIPDetectMethod = 1;
            m_strCurrentIP = remote;
            RunLog(QStringLiteral("Using Remote IP Detection."), StatusKind::Info);
        } else {
            m_iIPDetectMethod = 0;
            m_strCurrentIP = local;
            RunLog(QStringLiteral("Using Local IP Detection."), StatusKind::Info);
        }
        RunLog(QStringLiteral("IP detected (") + m_strCurrentIP + QStringLiteral(")."),
               StatusKind::Info);
        // A one-shot run asks at most once a day; the window at every start.
        if (!m_versionCheckGate || m_versionCheckGate()) {
            RunLog(QStringLiteral("Checking for new version."), StatusKind::Info);
            const int upToDate = UpToDate();
            if (m_shuttingDown)
                return;
            if (upToDate == 0) {
                const QString downloadPage =
                    ProviderProtocol::downloadPageAddress(m_servers.makerServer);
                RunLog(QStringLiteral("An new version of Tarvio Update is available!"),
                       StatusKind::Note);
                RunLog(QStringLiteral("You can download it at ") + downloadPage, StatusKind::Note);
                emit newVersionAvailable(downloadPage);
            } else if (upToDate == 1) {
                RunLog(QStringLiteral("Your copy is up to date."), StatusKind::Info);
            } else {
                RunLog(QStringLiteral("Couldn't connect to update server."), StatusKind::Info);
            }
        }
        m_log.addSeparator();
    }
    showCurrentIP();
    showToolTip();
}

int UpdateEngine::UpToDate()
{
    const QString version = ProviderProtocol::versionNumberText(
        TARVIO_VERSION_MAJOR, TARVIO_VERSION_MINOR, TARVIO_VERSION_PATCH);
    m_strURL = ProviderProtocol::versionCheckAddress(m_servers.makerServer);
    const FetchResult result = m_http.FetchURL(m_strURL + version);
    if (m_shuttingDown)
        return -1;
    int errorNumber = result.errorNumber;
    QString errorDescription = result.errorDescription;
    if (result.ok) {
        const ProviderProtocol::VersionAnswer answer =
            ProviderProtocol::parseVersionAnswer(result.body);
        if (answer.ok)
            return answer.number > version.toInt() ? 0 : 1;
        errorNumber = answer.errorNumber;
        errorDescription = answer.errorDescription;
    }
    m_log.logError(QStringLiteral("UpToDate"), errorNumber, errorDescription);
    return -1;
}

void UpdateEngine::waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    m_pause = &loop;
    loop.exec();
    m_pause = nullptr;
}
