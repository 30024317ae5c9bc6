// SPDX-License-Identifier: MIT
#include "UpdateEngine.h"

#include "ClientStore.h"
#include "DomainList.h"
#include "EngineTexts.h"
#include "HashToString.h"
#include "ProviderProtocol.h"
#include "Settings.h"
#include "StatusLog.h"
#include "cTarvio.h"

#include <QEventLoop>
#include <QTimer>

namespace {
// A text for the status log without the account digest, wherever it stands in it.
QString Masked(const QString &text, const QString &digest)
{
    QString masked = MaskDigest(text);
    if (!digest.isEmpty())
        masked.replace(digest, QStringLiteral("****"), Qt::CaseInsensitive);
    return masked;
}
} // namespace

UpdateEngine::DownloadResult UpdateEngine::downloadDomainList()
{
    DownloadResult done; // declined while another download runs
    if (m_download.isRunning())
        return done;
    done.outcome = DownloadOutcome::Cancelled; // until it ends otherwise
    if (m_shuttingDown)
        return done;
    const WorkScope work(*this, Work::GetDomains);
    m_store.SaveSettings();
    m_timer.stop();

    DomainListDownload::Run download(m_download);

    // The request field keeps the placeholder; the request with the account's digest
    // lives only as long as this download.
    m_strURL = ProviderProtocol::domainListAddress(m_servers.providerApi);
    if (m_settings.passwordPending()) {
        RunLog(QStringLiteral("Waiting for the password from the keyring."), StatusKind::Info);
        QEventLoop loop;
        QObject::connect(&m_settings, &Settings::passwordPendingChanged, &loop, &QEventLoop::quit);
        QTimer::singleShot(m_passwordWaitMs, &loop, &QEventLoop::quit);
        m_wait.run(loop);
        if (m_shuttingDown)
            return done;
        if (m_settings.passwordPending()) {
            RunLog(QStringLiteral("The keyring has not given the password yet; the download goes "
                                  "on without it."),
                   StatusKind::Warning);
        }
    }
    const QString digest = AccountDigest(m_settings.userName(), m_settings.password());
    const QString request = ProviderProtocol::domainListRequest(m_strURL, digest);
    RunLog(QStringLiteral("Downloading dynamic domain list."), StatusKind::Down);

    const FetchResult result = download.fetch(request);
    if (m_shuttingDown)
        return done;

    if (!result.ok) {
        m_log.logError(QStringLiteral("cmdGetDomains_Click"), result.errorNumber,
                       Masked(result.errorDescription, digest));
        RunLog(QStringLiteral("The domain list was not downloaded; the previous list is kept."),
               StatusKind::Warning);
        m_log.addSeparator();
        resumeTimer();
        done.outcome = DownloadOutcome::Failed;
        return done;
    }

    const QString answer = result.body;
    if (ProviderProtocol::isErrorAnswer(answer)) {
        // A wrong password, a locked account: the answer says nothing about the hosts,
        // which stay in the list, in tarvio.ini and in the next update run. The window
        // shows the answer above them until a download succeeds.
        const QString shown = ProviderAnswerExcerpt(Masked(answer, digest));
        RunLog(shown, StatusKind::Error);
        RunLog(QStringLiteral("The provider refused the domain list; the previous list is kept."),
               StatusKind::Warning);
        m_domains.showRefusal(shown);
        m_log.addSeparator();
        resumeTimer();
        done.outcome = DownloadOutcome::Refused;
        done.answer = shown;
        return done;
    }
    RunLog(m_settings.userName() + QStringLiteral(" logged in."), StatusKind::Info);
    m_oTarvio->Process(answer);
    // A half-read answer is no list: the user's stays.
    if (m_shuttingDown)
        return done;

    // Nothing runs between clearing and refilling: no event is let through here.
    const DomainList &incoming = download.list();
    m_domains.clear();
    m_domains.setLook(DomainList::Look::Domains);
    for (int row = 0; row < incoming.count(); ++row)
        m_domains.append(incoming.at(row));
    m_log.addSeparator();
    done.outcome = DownloadOutcome::Replaced;
    done.saved = m_store.SaveDomainList();
    resumeTimer();
    return done;
}

void UpdateEngine::oTarvio_DomainFound(const QString &sDomain, const QString &sUpdateURL,
                                       const QString &sIP)
{
    if (m_shuttingDown)
        return;
    RunLog(QStringLiteral("Found '") + sDomain + QLatin1Char('\''), StatusKind::Info);
    DomainEntry entry;
    entry.domain = sDomain;
    entry.updateUrl = sUpdateURL;
    entry.currentIp = sIP;
    entry.status = m_strCurrentIP == sIP ? QStringLiteral("Updated") : QStringLiteral("Current");
    entry.enabled = true;
    DomainList *incoming = m_download.incoming();
    DomainList &target = incoming ? *incoming : m_domains;
    if (!target.append(entry)) {
        // The provider named one update URL twice; the first row stays as it is.
        m_log.logError(QStringLiteral("oTarvio_DomainFound"), 35602,
                       QStringLiteral("Key is not unique in collection ('") + sDomain +
                           QStringLiteral("' not added)"));
    }
}
