// SPDX-License-Identifier: MIT
#include "UpdateEngine.h"

#include "ClientStore.h"
#include "DomainList.h"
#include "EngineTexts.h"
#include "HostResolver.h"
#include "HttpClient.h"
#include "Settings.h"
#include "StatusLog.h"
#include "cTarvio.h"

UpdateEngine::UpdateEngine(HttpClient &http, HostResolver &resolver, StatusLog &log,
                           ClientStore &store, QObject *parent)
    : QObject(parent), m_http(http), m_resolver(resolver), m_log(log), m_store(store),
      m_domains(store.domains()), m_settings(store.settings()), m_oTarvio(new cTarvio(this)),
      m_download(http, m_wait)
{
    m_oTarvio->setEventPump([this] { m_wait.pump(); });
    m_timer.setInterval(60000);
    connect(&m_timer, &QTimer::timeout, this, &UpdateEngine::tmrTimer_Timer);
    connect(m_oTarvio, &cTarvio::DomainFound, this, &UpdateEngine::oTarvio_DomainFound);
    connect(&m_domains, &DomainList::checkMarkChanged, this, &UpdateEngine::checkMarkChanged);
    connect(&store.userHosts(), &UserHostList::checkMarkChanged, this,
            &UpdateEngine::userHostCheckMarkChanged);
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

std::optional<QDateTime> UpdateEngine::nextCheckTime() const
{
    if (!m_timer.isActive())
        return std::nullopt;
    // The check runs at the tick that brings the countdown to 0. Before the first tick
    // the countdown is 0: that tick loads the interval, and the count starts from there.
    const int ticks = m_countdown > 0 ? m_countdown : m_lastValidInterval + 1;
    const qint64 ms = m_timer.remainingTime() + qint64{ticks - 1} * m_timer.interval();
    return QDateTime::currentDateTime().addMSecs(ms);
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
    emit shuttingDown();
    m_timer.stop();
    // Every wait under way ends now; no request or lookup goes out after this.
    m_wait.shutDown();
    m_http.shutDown();
    m_resolver.clearPrefetch();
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
    if (behindFirewall) {
        m_iIPDetectMethod = 1;
        m_iIPv6DetectMethod = 1;
    }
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
    noticeLongFailure();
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
