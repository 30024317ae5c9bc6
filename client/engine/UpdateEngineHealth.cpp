// SPDX-License-Identifier: MIT
#include "UpdateEngine.h"

#include "ClientStore.h"
#include "DomainList.h"
#include "EngineTexts.h"
#include "StatusLog.h"

// Works out whether the address is known and how many hosts are not updated, and passes this on by
// signals. updateHealth() recounts from the lists, then lets noticeLongFailure() measure how long
// the trouble has lasted. Time comes from m_clock when one is set, otherwise from the system in
// UTC.
QDateTime UpdateEngine::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

void UpdateEngine::updateHealth()
{
    Health health;
    health.addressKnown = isUsableCurrentIP();
    for (int row = 0; row < m_domains.count(); ++row) {
        const DomainEntry &entry = m_domains.at(row);
        // Only hosts that a run would consider are counted, so an unchecked host cannot keep the
        // client unhealthy.
        if (IsUpdatable(entry) && entry.state.notUpdated())
            ++health.hostsNotUpdated;
    }
    const UserHostList &userHosts = m_store.userHosts();
    for (int row = 0; row < userHosts.count(); ++row) {
        const UserHostEntry &entry = userHosts.at(row);
        if (entry.host.enabled && entry.state.notUpdated())
            ++health.hostsNotUpdated;
    }
    // Sent on each call, unlike healthChanged, because the address in the text can change while
    // the health stays equal.
    emit toolTipChanged(HealthToolTip(m_strCurrentIP, health.addressKnown, health.hostsNotUpdated));
    // The first health is told whatever it is: a start without an address is unhealthy.
    if (!m_healthTold || health != m_health) {
        m_healthTold = true;
        m_health = health;
        emit healthChanged(m_health);
    }
    // Called even when the health is unchanged: the notice depends on elapsed time, and no timer
    // here triggers it.
    noticeLongFailure();
}

// One notice when the client has stayed unhealthy for a while, and one when it is
// healthy again after that notice; a failure that heals sooner goes unannounced.
void UpdateEngine::noticeLongFailure()
{
    if (m_health.healthy()) {
        m_unhealthySince = QDateTime();
        if (m_failureNoticeShown) {
            m_failureNoticeShown = false;
            const QString message = QStringLiteral("Every checked host points at ") +
                                    m_strCurrentIP + QStringLiteral(" again.");
            RunLog(message, StatusKind::Check);
            emit balloonRequested(message, QStringLiteral("Hosts updated"), BalloonTimeOutMs,
                                  BalloonIcon::Information);
        }
        return;
    }
    // Only the first unhealthy call sets the start; later ones must not move it, or the limit
    // would never be reached.
    if (!m_unhealthySince.isValid())
        m_unhealthySince = now();
    // If the limit were 30 minutes, 1799 seconds would still return and 1800 would give the
    // notice.
    if (m_failureNoticeShown ||
        m_unhealthySince.secsTo(now()) < qint64(UnhealthyNoticeMinutes) * 60)
        return;
    m_failureNoticeShown = true;
    const QString why =
        m_health.addressKnown
            ? (m_health.hostsNotUpdated == 1
                   ? QStringLiteral("1 host has")
                   : QString::number(m_health.hostsNotUpdated) + QStringLiteral(" hosts have"))
            : QStringLiteral("The Internet address could not be detected: the hosts have");
    const QString message = why + QStringLiteral(" not been updated for ") +
                            QString::number(UnhealthyNoticeMinutes) +
                            QStringLiteral(" minutes. See the status list.");
    RunLog(message, StatusKind::Warning);
    emit balloonRequested(message, QStringLiteral("Not updated"), BalloonTimeOutMs,
                          BalloonIcon::Warning);
}

void UpdateEngine::checkMarkChanged(int row, bool checked)
{
    if (m_shuttingDown || row >= m_domains.count())
        return;
    // A download fills the list anew; the health follows when it has ended.
    if (!isDownloading())
        updateHealth();
    if (!checked)
        return;
    // The state is a copy, so it has to be written back. Ending the wait makes a refused host due
    // again at once.
    HostState state = m_domains.at(row).state;
    state.restartBackOff();
    m_domains.setHostState(row, state);
    if (!state.notUpdated())
        return;
    // If other work is running, runPendingWork() returns and the flag keeps the retry for later.
    m_retryPending = true;
    runPendingWork();
}
