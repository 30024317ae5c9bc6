// SPDX-License-Identifier: MIT
#include "UpdateEngine.h"

#include "ClientStore.h"
#include "DomainList.h"
#include "EngineTexts.h"
#include "HostResolver.h"
#include "HttpClient.h"
#include "ProviderProtocol.h"
#include "StatusLog.h"
#include "clsGetIPListByName.h"

#include <QSet>
#include <QStringList>
#include <QUrl>

// Requests wait in local event loops, during which a download may empty and refill the
// list; a row is therefore found again by its key before it is written.
int UpdateEngine::rowOfKey(int expectedRow, const QString &key) const
{
    if (expectedRow < m_domains.count() && m_domains.at(expectedRow).updateUrl == key)
        return expectedRow;
    return m_domains.indexOfKey(key);
}

bool UpdateEngine::isUsableCurrentIP() const
{
    return ClassifyIPv4Address(m_strCurrentIP) == AddressScope::Internet;
}

bool UpdateEngine::hasMissedHosts() const
{
    for (int row = 0; row < m_domains.count(); ++row) {
        const DomainEntry &entry = m_domains.at(row);
        if (IsUpdatable(entry) && isDue(entry, false))
            return true;
    }
    return hasDueUserHosts(false);
}

QStringList UpdateEngine::enabledNames() const
{
    QStringList names;
    for (int row = 0; row < m_domains.count(); ++row) {
        if (m_domains.at(row).enabled)
            names.append(m_domains.at(row).domain);
    }
    return names;
}

void UpdateEngine::lookUpHostsAhead()
{
    if (!m_shuttingDown)
        m_resolver.prefetch(enabledNames());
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
    return runUpdate(true, BackOff::Restart);
}

void UpdateEngine::checkHostsAtStart()
{
    // One piece of work from the test to the end of its run: a check that comes due in
    // between waits for both.
    const WorkScope work(*this, std::nullopt);
    if (CheckAllIPs())
        UpdateAllIPs(true);
    else if (!m_shuttingDown && hasDueUserHosts(false))
        runUpdate(false, BackOff::Honour, Hosts::UserAdded);
}

bool UpdateEngine::CheckAllIPs()
{
    if (m_shuttingDown)
        return false;
    const WorkScope work(*this, Work::Update);
    bool result = false;
    const int rows = m_domains.count();

    // All names are asked for at once (unless the start sequence already did); the loop
    // below then takes the answers in order.
    m_resolver.prefetch(enabledNames());

    clsGetIPListByName lookup(m_resolver, m_wait);
    for (int row = 0; row < rows && row < m_domains.count() && !m_shuttingDown; ++row) {
        const DomainEntry entry = m_domains.at(row);
        if (!entry.enabled)
            continue;
        lookup.GetIPListByName(entry.domain);
        if (lookup.IP() != m_strCurrentIP)
            result = true;
    }
    m_resolver.clearPrefetch();
    return result && !m_shuttingDown;
}

QVector<UpdateEngine::HostResult> UpdateEngine::RunResult::hostsWith(UpdateOutcome outcome) const
{
    QVector<HostResult> matching;
    for (const HostResult &host : hosts) {
        if (host.outcome == outcome)
            matching.append(host);
    }
    return matching;
}

UpdateEngine::RunResult UpdateEngine::UpdateAllIPs(bool force, const QString &)
{
    return runUpdate(force, BackOff::Honour);
}

QString UpdateEngine::serverOf(const QString &updateUrl)
{
    const QUrl url(updateUrl);
    return url.scheme() + QStringLiteral("://") + url.host() + QLatin1Char(':') +
           QString::number(url.port(-1));
}

bool UpdateEngine::isTimeOut(int errorNumber)
{
    return errorNumber == FetchError::InactivityTimeout ||
           errorNumber == FetchError::DeadlineExceeded || errorNumber == FetchError::ConnectTimeout;
}

// Whether a run sends the host: a refused host only once its wait is over (a run that
// restarts the back-off has ended every wait before); then a forced run sends every host,
// an unforced one those whose confirmed address is not the current one or whose last
// attempt did not update them.
bool UpdateEngine::isDue(const DomainEntry &entry, bool force) const
{
    if (entry.state.waitsAt(now()))
        return false;
    return force || entry.currentIp != m_strCurrentIP || entry.state.notUpdated();
}

UpdateEngine::RunResult UpdateEngine::runUpdate(bool force, BackOff backOff, Hosts hosts)
{
    RunResult run;
    if (m_shuttingDown)
        return run;
    const WorkScope work(*this, Work::Update);
    RunLog(QStringLiteral("Updating all dynamic domains."), StatusKind::Info);
    // The user's own "Update Now" sends the hosts the user added whatever was confirmed,
    // stopped ones too; the start sequence's forced run is for the provider's hosts.
    const bool forceUserHosts = backOff == BackOff::Restart;
    if (forceUserHosts)
        restartUserHostBackOff();
    // A host that wants IPv6 may have been added or checked since the last check found
    // none: the user's "Update Now" looks for the address first rather than skip it.
    if (forceUserHosts && wantsIPv6() && m_strCurrentIPv6.isEmpty()) {
        determineIPv6Method();
        if (m_shuttingDown)
            return run;
    }

    // After a failed detection the address is unknown; sending it would point every host
    // of the account at nothing. A host the user added for IPv6 still goes.
    bool providerHosts = hosts == Hosts::All;
    if (!isUsableCurrentIP()) {
        const bool userHostsGoOn = hasDueUserHosts(forceUserHosts);
        RunLog(QStringLiteral("Current IP unknown (") + m_strCurrentIP +
                   (userHostsGoOn ? QStringLiteral("); the provider's hosts were not updated.")
                                  : QStringLiteral("); no domain was updated.")),
               StatusKind::Error);
        run.addressUnknown = true;
        if (!userHostsGoOn) {
            m_log.addSeparator();
            updateHealth();
            return run;
        }
        providerHosts = false;
    } else if (backOff == BackOff::Restart) {
        restartBackOff();
    }

    RunTally tally;
    const int rows = providerHosts ? m_domains.count() : 0;

    QStringList names;
    for (int row = 0; row < rows; ++row) {
        const DomainEntry &entry = m_domains.at(row);
        if (IsUpdatable(entry) && isDue(entry, force))
            names.append(entry.domain);
    }
    m_resolver.prefetch(names);
    tally.total = int(names.size()) + dueUserHostCount(forceUserHosts);

    clsGetIPListByName lookup(m_resolver, m_wait);
    for (int row = 0; row < rows && row < m_domains.count(); ++row) {
        const DomainEntry entry = m_domains.at(row);
        if (!IsUpdatable(entry))
            continue;
        if (!isDue(entry, force)) {
            if (entry.state.waitsAt(now())) {
                logWaiting(entry.domain, entry.state);
            } else {
                RunLog(QStringLiteral("No update needed for '") + entry.domain + QLatin1Char('\''),
                       StatusKind::Info);
            }
            continue;
        }
        emit runProgress(++tally.sent, tally.total);
        HostResult host;
        host.host = entry.domain;
        const QString server = serverOf(entry.updateUrl);
        if (tally.silentServers.contains(server)) {
            tally.notReached << QLatin1Char('\'') + entry.domain + QLatin1Char('\'');
            recordOutcome(row, entry, host);
            run.hosts.append(host);
            tally.notUpdated += entry.domain + QLatin1Char(' ');
            continue;
        }
        RunLog(QStringLiteral("Updating '") + entry.domain + QLatin1Char('\''), StatusKind::Info);
        lookup.GetIPListByName(entry.domain);
        if (m_shuttingDown)
            break;
        bool found = false;
        const int count = lookup.IPCount();
        for (int j = 1; j <= count; ++j) {
            lookup.setIPIndex(j);
            if (lookup.IP() == m_strCurrentIP) {
                found = true;
                break;
            }
        }

        if (found) {
            RunLog(QStringLiteral("Already up to date."), StatusKind::Warning);
            host.outcome = UpdateOutcome::NotChanged;
        } else if (!force && isConfirmed(entry.updateUrl, lookup.IP())) {
            // The provider's records take a while to reach the name servers; until then
            // the confirmation stands. "Update Now" sends all the same.
            RunLog(QStringLiteral("Not sent again: the provider confirmed ") + m_strCurrentIP +
                       QStringLiteral(" before; the name still resolves to ") + lookup.IP() +
                       QLatin1Char('.'),
                   StatusKind::Info);
            host.outcome = UpdateOutcome::Updated;
        } else {
            const HostResult sentResult = UpdateDomain(entry.updateUrl, lookup.IP());
            // Cancelled: the row keeps what it had, and the run ends here.
            if (m_shuttingDown)
                break;
            host.outcome = sentResult.outcome;
            host.answer = sentResult.answer;
            host.errorNumber = sentResult.errorNumber;
            switch (host.outcome) {
            case UpdateOutcome::Updated:
                RunLog(QStringLiteral("Update successful."), StatusKind::Check);
                break;
            case UpdateOutcome::Refused:
                RunLog(host.answer.isEmpty()
                           ? QStringLiteral("Not updated; the provider's answer was empty.")
                           : QStringLiteral("Not updated; the provider answered: ") + host.answer,
                       StatusKind::Warning);
                break;
            case UpdateOutcome::Failed:
                if (isTimeOut(host.errorNumber))
                    tally.silentServers.insert(server);
                break;
            case UpdateOutcome::NotChanged:
                break;
            }
        }
        run.hosts.append(host);
        tally.add(host);
        recordOutcome(row, entry, host);
    }
    if (!m_shuttingDown) {
        runUserHosts(forceUserHosts, tally, run);
        // What the providers confirmed decides the next start's requests.
        if (!m_shuttingDown && m_store.userHosts().count() > 0)
            m_store.SaveUserHostStates();
    }
    if (!tally.notReached.isEmpty() && !m_shuttingDown) {
        RunLog(QStringLiteral("Not reached: ") + tally.notReached.join(QLatin1Char(' ')) +
                   QStringLiteral("; their server did not answer in time. They are tried at "
                                  "the next check."),
               StatusKind::Warning);
    }

    m_resolver.clearPrefetch();
    if (m_shuttingDown)
        return run;
    QString shownAddress = m_strCurrentIP;
    if (tally.sentIPv6) {
        shownAddress = isUsableCurrentIP()
                           ? m_strCurrentIP + QStringLiteral(", ") + m_strCurrentIPv6
                           : m_strCurrentIPv6;
    }
    const QString summary =
        UpdateSummary(shownAddress, tally.updated, tally.unchanged, tally.notUpdated);
    if (!summary.isEmpty()) {
        emit balloonRequested(summary, QStringLiteral("IP Update Status"), BalloonTimeOutMs,
                              tally.notUpdated.size() > 13 ? BalloonIcon::Warning
                                                           : BalloonIcon::Information);
    }
    m_log.addSeparator();
    updateHealth();
    return run;
}

void UpdateEngine::RunTally::add(const HostResult &host)
{
    switch (host.outcome) {
    case UpdateOutcome::Updated:
        updated += host.host + QLatin1Char(' ');
        break;
    case UpdateOutcome::NotChanged:
        unchanged += host.host + QLatin1Char(' ');
        break;
    case UpdateOutcome::Refused:
    case UpdateOutcome::Failed:
        notUpdated += host.host + QLatin1Char(' ');
        break;
    }
}

void UpdateEngine::logWaiting(const QString &host, const HostState &state)
{
    RunLog(QStringLiteral("Not retried before ") +
               state.nextAttempt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) +
               QStringLiteral(" for '") + host + QStringLiteral("'; the provider answered: ") +
               state.answer,
           StatusKind::Info);
}

// A confirmed or current host records the address; one that was refused or not reached
// keeps the address last confirmed, so that it is tried again.
void UpdateEngine::recordOutcome(int row, const DomainEntry &entry, const HostResult &host)
{
    const int target = rowOfKey(row, entry.updateUrl);
    if (target < 0)
        return;
    HostState state = m_domains.at(target).state;
    QString address = m_strCurrentIP;
    switch (host.outcome) {
    case UpdateOutcome::Updated:
        state.record(HostOutcome::Updated, now());
        break;
    case UpdateOutcome::NotChanged:
        state.record(HostOutcome::Current, now());
        break;
    case UpdateOutcome::Refused:
        state.recordRefusal(now(), host.answer);
        address = entry.currentIp;
        break;
    case UpdateOutcome::Failed:
        state.record(HostOutcome::NotReached, now());
        address = entry.currentIp;
        break;
    }
    m_domains.setHostState(target, state);
    m_domains.setAddressAndStatus(target, address, HostStatusText(state.outcome));
}

void UpdateEngine::restartBackOff()
{
    for (int row = 0; row < m_domains.count(); ++row) {
        HostState state = m_domains.at(row).state;
        if (state.nextAttempt.isValid() || state.retryMinutes != 0) {
            state.restartBackOff();
            m_domains.setHostState(row, state);
        }
    }
}

bool UpdateEngine::isConfirmed(const QString &updateURL, const QString &resolvedAddress) const
{
    // A name that does not resolve has nothing to compare; it is always sent.
    if (resolvedAddress.isEmpty())
        return false;
    const auto it = m_confirmed.constFind(updateURL);
    return it != m_confirmed.constEnd() && it->resolved == resolvedAddress &&
           it->address == m_strCurrentIP;
}

UpdateEngine::HostResult UpdateEngine::UpdateDomain(const QString &updateURL,
                                                    const QString &resolvedAddress)
{
    HostResult host;
    if (!isUsableCurrentIP())
        return host;

    const QString url = ProviderProtocol::updateRequest(updateURL, m_strCurrentIP);
    const FetchResult result = m_http.FetchURL(url, m_wait);
    if (!result.ok) {
        if (!m_shuttingDown) {
            m_log.logError(QStringLiteral("UpdateDomain"), result.errorNumber,
                           result.errorDescription);
        }
        host.errorNumber = result.errorNumber;
        return host;
    }
    if (ProviderProtocol::isUpdatedAnswer(result.body)) {
        m_confirmed.insert(updateURL, {resolvedAddress, m_strCurrentIP});
        host.outcome = UpdateOutcome::Updated;
        return host;
    }
    host.outcome = UpdateOutcome::Refused;
    host.answer = ProviderAnswerExcerpt(result.body, updateURL);
    return host;
}
