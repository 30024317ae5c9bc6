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
// Compares the account's hosts with the current address and asks the provider to update those that
// differ. CheckAllIPs only looks the names up and tells whether a difference exists; UpdateAllIPs
// looks them up again, sends requests through UpdateDomain and writes the results into the rows.
// Both share m_domains, m_strCurrentIP and the resolver's prefetched answers. Lookups and requests
// can let other events run, so after each wait the shutdown flag is tested, and a row is found
// again by its key before it is written.
constexpr int BalloonTimeOutMs = 30000;

// Leaves out disabled rows and rows whose name carries an error text. The test is case-sensitive
// and matches "ERROR" anywhere in the name.
bool TakesPart(const DomainEntry &entry)
{
    return entry.enabled && !entry.domain.contains(QLatin1String("ERROR"));
}
} // namespace

// Requests wait in local event loops, during which a download may empty and refill the
// list; a row is therefore found again by its key before it is written.
int UpdateEngine::rowOfKey(int expectedRow, const QString &key) const
{
    // The expected row is right as long as the list did not change, which saves the search. The
    // bound comes first because the list may have become shorter.
    if (expectedRow < m_domains.count() && m_domains.at(expectedRow).updateUrl == key)
        return expectedRow;
    return m_domains.indexOfKey(key);
}

bool UpdateEngine::isUsableCurrentIP() const
{
    return ClassifyIPv4Address(m_strCurrentIP) == AddressScope::Internet;
}

// Works on the stored addresses alone, without a lookup. A host whose update failed keeps its old
// address and so still counts here.
bool UpdateEngine::hasMissedHosts() const
{
    for (int row = 0; row < m_domains.count(); ++row) {
        const DomainEntry &entry = m_domains.at(row);
        if (TakesPart(entry) && entry.currentIp != m_strCurrentIP)
            return true;
    }
    return false;
}

// Uses the same test as the loop in CheckAllIPs, so the names prefetched are the ones that loop
// asks for.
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

// True when an enabled host's looked-up address is not the current one; a name without an address
// counts as different too. A check cut short by the program's end answers false, so that no update
// follows from it.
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

    clsGetIPListByName lookup(m_resolver);
    // The row count is tested twice: rows added during a lookup are not visited, and a list that
    // shrank is not read past its end.
    for (int row = 0; row < rows && row < m_domains.count() && !m_shuttingDown; ++row) {
        // A copy, since a reference could dangle if the list is refilled during the lookup.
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

// With force, hosts whose stored address already matches are handled as well. It does not force a
// request: a host whose lookup shows the current address, or whose update UpdateDomain has on
// record, is still not sent.
void UpdateEngine::UpdateAllIPs(bool force, const QString &)
{
    if (m_shuttingDown)
        return;
    const WorkScope work(*this, Work::Update);
    RunLog(QStringLiteral("Updating all dynamic domains."), StatusKind::Info);

    // After a failed detection the address is unknown; sending it would point every host
    // of the account at nothing.
    if (!isUsableCurrentIP()) {
        RunLog(QStringLiteral("Current IP unknown (") + m_strCurrentIP +
                   QStringLiteral("); no domain was updated."),
               StatusKind::Error);
        m_log.addSeparator();
        return;
    }

    QString updatedText = QStringLiteral("Updated: ");
    QString unchangedText = QStringLiteral("Not Changed: ");
    QString failedText = QStringLiteral("Failed: ");
    const int rows = m_domains.count();

    QStringList names;
    for (int row = 0; row < rows; ++row) {
        const DomainEntry &entry = m_domains.at(row);
        // Must stay the same condition as in the loop below, so that only names which are looked
        // up there are prefetched.
        if (TakesPart(entry) && (force || entry.currentIp != m_strCurrentIP))
            names.append(entry.domain);
    }
    m_resolver.prefetch(names);

    clsGetIPListByName lookup(m_resolver);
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
        // The index counts from 1. A name may have several addresses, and one match is enough to
        // leave the host alone.
        for (int j = 1; j <= count; ++j) {
            lookup.setIPIndex(j);
            if (lookup.IP() == m_strCurrentIP) {
                found = true;
                break;
            }
        }

        QString status;
        QString address = m_strCurrentIP;
        if (found) {
            unchangedText += entry.domain + QLatin1Char(' ');
            RunLog(QStringLiteral("Already up to date."), StatusKind::Warning);
            status = QStringLiteral("Not Changed");
        } else {
            // Without a match the index stands on the last address, so that is the one
            // UpdateDomain compares and records.
            const UpdateOutcome outcome = UpdateDomain(entry.updateUrl, lookup.IP());
            // Cancelled: the row keeps what it had, and the run ends here.
            if (m_shuttingDown)
                break;
            switch (outcome) {
            case UpdateOutcome::Updated:
                updatedText += entry.domain + QLatin1Char(' ');
                RunLog(QStringLiteral("Update successful."), StatusKind::Check);
                status = QStringLiteral("Updated");
                break;
            case UpdateOutcome::NotChanged:
                unchangedText += entry.domain + QLatin1Char(' ');
                RunLog(QStringLiteral("Already up to date."), StatusKind::Warning);
                status = QStringLiteral("Not Changed");
                break;
            case UpdateOutcome::Failed:
                // The provider never heard of the new address: the row keeps its old one
                // so that the next check tries again.
                failedText += entry.domain + QLatin1Char(' ');
                status = QStringLiteral("Failed");
                address = entry.currentIp;
                break;
            }
        }
        const int target = rowOfKey(row, entry.updateUrl);
        // A host that left the list during the wait has no row, and its result is dropped.
        if (target >= 0)
            m_domains.setAddressAndStatus(target, address, status);
    }

    if (m_shuttingDown) {
        m_resolver.clearPrefetch();
        return;
    }
    const QString summary = UpdateSummary(m_strCurrentIP, updatedText, unchangedText, failedText);
    if (!summary.isEmpty()) {
        emit balloonRequested(summary, QStringLiteral("IP Update Status"), BalloonTimeOutMs);
    }
    m_resolver.clearPrefetch();
    m_log.addSeparator();
}

// Sends one update unless the provider has already confirmed it. Name servers can lag behind: say
// a host resolves to A, the current address is B and the update is accepted. The record is then
// {A, B}, and while the name still resolves to A the next run returns Updated without a request.
// If the name resolves to something else, or the current address changes, the request is sent
// again.
UpdateEngine::UpdateOutcome UpdateEngine::UpdateDomain(const QString &updateURL,
                                                       const QString &resolvedAddress)
{
    // A name that does not resolve has nothing to compare; it is always updated.
    if (!resolvedAddress.isEmpty()) {
        const auto it = m_confirmed.constFind(updateURL);
        if (it != m_confirmed.constEnd() && it->resolved == resolvedAddress &&
            it->address == m_strCurrentIP)
            return UpdateOutcome::Updated;
    }
    if (!isUsableCurrentIP())
        return UpdateOutcome::NotChanged;

    const QString url = ProviderProtocol::updateRequest(updateURL, m_strCurrentIP);
    const FetchResult result = m_http.FetchURL(url);
    if (!result.ok) {
        // A request cancelled by the program's end is not an error worth a log entry.
        if (m_shuttingDown)
            return UpdateOutcome::Failed;
        m_log.logError(QStringLiteral("UpdateDomain"), result.errorNumber, result.errorDescription);
        return UpdateOutcome::Failed;
    }
    if (ProviderProtocol::isUpdatedAnswer(result.body)) {
        // Only a confirmed update is recorded; after any other answer the next call sends the
        // request again.
        m_confirmed.insert(updateURL, {resolvedAddress, m_strCurrentIP});
        return UpdateOutcome::Updated;
    }
    return UpdateOutcome::NotChanged;
}
