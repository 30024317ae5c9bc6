// SPDX-License-Identifier: MIT
#include "UpdateEngine.h"

#include "DomainList.h"
#include "EngineTexts.h"
#include "HostResolver.h"
#include "HttpClient.h"
#include "ProviderProtocol.h"
#include "StatusLog.h"
#include "clsGetIPListByName.h"

#include <QStringList>

namespace {

bool TakesPart(const DomainEntry &entry)
{
    return entry.enabled && !entry.domain.contains(QLatin1String("ERROR")) && !IsErrorRow(entry);
}
} // namespace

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
        if (TakesPart(entry) && entry.currentIp != m_strCurrentIP)
            return true;
    }
    return false;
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
    RunResult run;
    if (m_shuttingDown)
        return run;
    const WorkScope work(*this, Work::Update);
    RunLog(QStringLiteral("Updating all dynamic domains."), StatusKind::Info);

    // After a failed detection the address is unknown; sending it would point every host
    // of the account at nothing.
    if (!isUsableCurrentIP()) {
        RunLog(QStringLiteral("Current IP unknown (") + m_strCurrentIP +
                   QStringLiteral("); no domain was updated."),
               StatusKind::Error);
        m_log.addSeparator();
        run.addressUnknown = true;
        return run;
    }

    QString updatedText = QStringLiteral("Updated: ");
    QString unchangedText = QStringLiteral("Not Changed: ");
    QString failedText = QStringLiteral("Failed: ");
    const int rows = m_domains.count();

    QStringList names;
    for (int row = 0; row < rows; ++row) {
        const DomainEntry &entry = m_domains.at(row);
        if (TakesPart(entry) && (force || entry.currentIp != m_strCurrentIP))
            names.append(entry.domain);
    }
    m_resolver.prefetch(names);

    clsGetIPListByName lookup(m_resolver, m_wait);
    for (int row = 0; row < rows && row < m_domains.count(); ++row) {
        const DomainEntry entry = m_domains.at(row);
        if (!TakesPart(entry))
            continue;
        if (!force && entry.currentIp == m_strCurrentIP) {
            RunLog(QStringLiteral("No update needed for '") + entry.domain + QLatin1Char('\''),
                   StatusKind::Info);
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

        HostResult host;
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
            host = UpdateDomain(entry.updateUrl, lookup.IP());
            // Cancelled: the row keeps what it had, and the run ends here.
            if (m_shuttingDown)
                break;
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
            case UpdateOutcome::NotChanged:
            case UpdateOutcome::Failed:
                break;
            }
        }
        host.host = entry.domain;
        run.hosts.append(host);

        QString status;
        QString address = m_strCurrentIP;
        switch (host.outcome) {
        case UpdateOutcome::Updated:
            updatedText += entry.domain + QLatin1Char(' ');
            status = QStringLiteral("Updated");
            break;
        case UpdateOutcome::NotChanged:
        case UpdateOutcome::Refused:
            unchangedText += entry.domain + QLatin1Char(' ');
            status = QStringLiteral("Not Changed");
            break;
        case UpdateOutcome::Failed:
            // The provider never heard of the new address: the row keeps its old one so
            // that the next check tries again.
            failedText += entry.domain + QLatin1Char(' ');
            status = QStringLiteral("Failed");
            address = entry.currentIp;
            break;
        }
        const int target = rowOfKey(row, entry.updateUrl);
        if (target >= 0)
            m_domains.setAddressAndStatus(target, address, status);
    }

    if (m_shuttingDown) {
        m_resolver.clearPrefetch();
        return run;
    }
    const QString summary = UpdateSummary(m_strCurrentIP, updatedText, unchangedText, failedText);
    if (!summary.isEmpty()) {
        emit balloonRequested(summary, QStringLiteral("IP Update Status"), BalloonTimeOutMs);
    }
    m_resolver.clearPrefetch();
    m_log.addSeparator();
    return run;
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
