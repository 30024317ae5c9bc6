// SPDX-License-Identifier: MIT
#include "UpdateEngine.h"

#include "DomainList.h"
#include "EngineTexts.h"
#include "EngineView.h"
#include "HashToString.h"
#include "HttpClient.h"
#include "Settings.h"
#include "StatusLog.h"
#include "cTarvio.h"

#include <QVector>

namespace {
// A dropped connection or a busy gateway is worth another attempt, a few at most: the
// user waits at the button meanwhile.
constexpr int DownloadAttempts = 3;
} // namespace

// Makes a text fit for the log or the list. The digest is part of the request address, so an error
// description or an answer may repeat it, in either letter case. The exact match works only while
// m_digest is set, so each call has to come before the member is cleared.
QString UpdateEngine::maskedText(const QString &text) const
{
    QString masked = MaskDigest(text);
    if (!m_digest.isEmpty())
        masked.replace(m_digest, QStringLiteral("****"), Qt::CaseInsensitive);
    return masked;
}

// Replaces the domain list with the one the provider answers. The request and the pauses can let
// other events run, so the button is disabled and the timer stopped until the end. Both exits must
// clear the digest, enable the button and start the timer again; an early return added without
// these would leave the client idle.
void UpdateEngine::cmdGetDomains_Click()
{
    m_view->setGetDomainsEnabled(false);
    m_view->SaveSettings();
    m_timer.stop();

    // Kept until the answer is in: a failed download puts the user's hosts back instead
    // of leaving an empty list that the next close would store.
    QVector<DomainEntry> previous;
    previous.reserve(m_domains.count());
    for (int row = 0; row < m_domains.count(); ++row)
        previous.append(m_domains.at(row));
    const DomainList::Look previousLook = m_domains.look();
    m_domains.clear();

    m_strURL = domainListAddress();
    m_digest = AccountDigest(m_settings.userName(), m_settings.password());
    m_strURL.replace(QStringLiteral("%SHAUSERPASS%"), m_digest);
    RunLog(QStringLiteral("Downloading dynamic domain list."), QStringLiteral("down"));

    FetchResult result;
    for (int attempt = 1; attempt <= DownloadAttempts; ++attempt) {
        result = m_http.FetchURL(m_strURL);
        // A lasting error ends the loop at once. With three attempts there are at most two pauses,
        // since the last attempt breaks out before waiting.
        if (result.ok || !result.isTransient() || attempt == DownloadAttempts)
            break;
        waitMs(m_retryPauseMs);
    }

    if (!result.ok) {
        RunLog(QStringLiteral("cmdGetDomains_Click Error: (") +
                   QString::number(result.errorNumber) + QStringLiteral(") ") +
                   maskedText(result.errorDescription),
               QStringLiteral("error"));
        // Emptied once more, so that the old rows are not appended behind anything that came in
        // during the wait. This path does not call SaveDomainList.
        m_domains.clear();
        for (const DomainEntry &entry : previous)
            m_domains.append(entry);
        m_domains.setLook(previousLook);
        RunLog(QStringLiteral("The domain list was not downloaded; the previous list is kept."),
               QStringLiteral("warning"));
        RunLog(QString(), QString());
        m_digest.clear();
        m_view->setGetDomainsEnabled(true);
        m_timer.start();
        return;
    }

    const QString answer = result.body;
    if (IsErrorAnswer(answer)) {
        const QString shown = maskedText(answer);
        RunLog(shown, QStringLiteral("error"));
        m_domains.setLook(DomainList::Look::Error);
        // The provider's error becomes a visible row. It is disabled, so the update run passes
        // over it and never requests its "error" URL.
        DomainEntry row;
        row.domain = shown;
        row.updateUrl = QStringLiteral("error");
        row.enabled = false;
        m_domains.append(row);
    } else {
        m_domains.setLook(DomainList::Look::Domains);
        RunLog(m_settings.userName() + QStringLiteral(" logged in."), QStringLiteral("info"));
        // The hosts found must be in m_domains when this returns, because SaveDomainList stores
        // the list just below.
        m_oTarvio->Process(answer);
    }
    m_digest.clear();
    RunLog(QString(), QString());
    m_view->setGetDomainsEnabled(true);
    m_view->SaveDomainList();
    m_timer.start();
}

void UpdateEngine::oTarvio_DomainFound(const QString &sDomain, const QString &sUpdateURL,
                                       const QString &sIP)
{
    RunLog(QStringLiteral("Found '") + sDomain + QLatin1Char('\''), QStringLiteral("info"));
    DomainEntry entry;
    entry.domain = sDomain;
    // The update URL is the row's key: append refuses a second row with the same one, and rowOfKey
    // finds the row by it.
    entry.updateUrl = sUpdateURL;
    entry.currentIp = sIP;
    entry.status = m_strCurrentIP == sIP ? QStringLiteral("Updated") : QStringLiteral("Current");
    entry.enabled = true;
    if (!m_domains.append(entry)) {
        // The provider named one update URL twice; the first row stays as it is.
        RunLog(QStringLiteral("oTarvio_DomainFound Error: (35602) Key is not unique in "
                              "collection ('") +
                   sDomain + QStringLiteral("' not added)"),
               QStringLiteral("error"));
    }
}
