// SPDX-License-Identifier: MIT
#include "EngineCommands.h"

#include "ClientStore.h"
#include "DomainList.h"
#include "Settings.h"
#include "StatusLog.h"
#include "StoreCommands.h"
#include "UpdateEngine.h"

#include <QStringList>

#include <optional>

// Runs a check, an update or a download of the host list on the engine and turns what happened
// into a result to print. Run first refuses when the engine is ending or busy, then gathers the
// status log's entries while Check or Fetch works; these two add the errors and the exit status.
// Check judges mainly by the host states that the store holds after the run, not by what the run
// returned. The engine may begin to end during the work, so that is asked again afterwards.
// Engine, log and store are held by reference and must outlive the object.
EngineCommands::EngineCommands(UpdateEngine &engine, StatusLog &log, ClientStore &store,
                               Start start)
    : m_engine(engine), m_log(log), m_store(store), m_start(start)
{}

CtlResult EngineCommands::Run(const CtlRequest &request)
{
    if (m_engine.isShuttingDown())
        return CtlResult::failure(ExitFailed, QStringLiteral("the client is ending"));
    // The engine's work waits in local event loops; a second run would cut into the first.
    if (m_engine.isBusy()) {
        return CtlResult::failure(ExitFailed, QStringLiteral("the client is in the middle of a "
                                                             "check, an update or a download; "
                                                             "try again shortly"));
    }
    CtlResult result;
    // Every entry of the run, as the status list shows it; separators left out. A list
    // for scripts (--json, --quiet) stands alone.
    const bool printEntries = !request.json && !request.quiet;
    const QMetaObject::Connection entries = QObject::connect(
        &m_log, &StatusLog::lineLogged,
        [&result, printEntries](const QString &line, StatusKind kind, const QDateTime &) {
            if (printEntries && kind != StatusKind::Blank)
                result.out += line + QLatin1Char('\n');
        });
    // Everything but domains is treated as a check or update here, and domains downloads without a
    // look at its fetch flag: the caller is to pass only requests for which CtlRequestRunsEngine
    // holds.
    if (request.command == CtlCommand::Domains)
        Fetch(request, result);
    else
        Check(request.command == CtlCommand::Update, result);
    // Cut before the return: the lambda writes into the local result, which a later entry would
    // find gone.
    QObject::disconnect(entries);
    // Check and Fetch return without an error of their own when the client ends under them; this
    // turns that into a failure. A failure already reported stands without a second message.
    if (m_engine.isShuttingDown() && result.exitCode == ExitSuccess) {
        result.exitCode = ExitFailed;
        result.addError(QStringLiteral("the client is ending; the run was cancelled"));
    }
    return result;
}

// Judges in steps: whether an address was found, then the provider's list as a whole, then each
// host's state. Besides the client's end, only a missing address stops the judging early; the
// later findings add up in result.
void EngineCommands::Check(bool force, CtlResult &result)
{
    // A fresh engine detects first; when that fails there is nothing to check or update
    // with.
    const bool detected =
        m_start == Start::Running || m_engine.DetermineIPDetectMethod().detected();
    // Stays empty when neither kind of address is known, and also when a check makes no run, so
    // each use below tests it first.
    std::optional<UpdateEngine::RunResult> run;
    // Hosts the user added for IPv6 go without an IPv4 address.
    if (detected || !m_engine.currentIPv6().isEmpty())
        run = force ? m_engine.updateNow() : m_engine.checkNow();
    // A check whose address did not change makes no run; the hosts' states still tell.
    if (m_engine.isShuttingDown())
        return;
    // Told once for the run instead of host by host, hence the return. The words depend on whether
    // some host was updated all the same.
    if (!m_engine.lastCheck().detected() || (run && run->addressUnknown)) {
        result.exitCode = ExitFailed;
        const bool someUpdated =
            run && !run->hostsWith(UpdateEngine::UpdateOutcome::Updated).isEmpty();
        result.addError(someUpdated
                            ? QStringLiteral("this machine's IPv4 address could not be "
                                             "detected; only hosts sent over IPv6 were updated")
                            : QStringLiteral("this machine's Internet address could not be "
                                             "detected; no host was updated"));
        return;
    }
    const DomainList &domains = m_store.domains();
    for (int row = 0; row < domains.count(); ++row) {
        // One such row is enough, as the message speaks of the whole list. The provider's text is
        // cut to 120 characters, and the hosts are still judged below.
        if (IsErrorRow(domains.at(row))) {
            result.exitCode = ExitFailed;
            result.addError(QStringLiteral("the host list holds the provider's error answer '%1' "
                                           "in place of the account's hosts; store the right "
                                           "login ('tarvioctl login') and download the list "
                                           "again ('tarvioctl domains --fetch')")
                                .arg(domains.at(row).domain.left(120)));
            break;
        }
    }
    // The hosts as they stand after the run: a host refused earlier that waits for its
    // next try fails the command as long as it stays refused.
    QStringList failed;
    for (int row = 0; row < domains.count(); ++row) {
        const DomainEntry &entry = domains.at(row);
        if (!IsUpdatable(entry))
            continue;
        // A refusal gets a line of its own with the provider's answer; hosts that were not reached
        // are gathered in failed.
        if (entry.state.outcome == HostOutcome::Refused) {
            result.exitCode = ExitFailed;
            result.addError(QStringLiteral("the provider did not update '%1': %2")
                                .arg(entry.domain, entry.state.answer.isEmpty()
                                                       ? QStringLiteral("(an empty answer)")
                                                       : entry.state.answer));
        } else if (entry.state.outcome == HostOutcome::NotReached) {
            failed << QLatin1Char('\'') + entry.domain + QLatin1Char('\'');
        }
    }
    const UserHostList &userHosts = m_store.userHosts();
    for (int row = 0; row < userHosts.count(); ++row) {
        const UserHostEntry &entry = userHosts.at(row);
        if (!entry.host.enabled)
            continue;
        // For an added host Stopped fails the command just as Refused does.
        if (entry.state.outcome == HostOutcome::Refused ||
            entry.state.outcome == HostOutcome::Stopped) {
            result.exitCode = ExitFailed;
            result.addError(QStringLiteral("'%1' was not updated: %2")
                                .arg(entry.host.name, entry.state.answer));
        } else if (entry.state.outcome == HostOutcome::NotReached) {
            failed << QLatin1Char('\'') + entry.host.name + QLatin1Char('\'');
        }
    }
    // One line for both kinds of host: with a and b not reached it reads "not updated: 'a' 'b'".
    if (!failed.isEmpty()) {
        result.exitCode = ExitFailed;
        result.addError(QStringLiteral("not updated: ") + failed.join(QLatin1Char(' ')));
    }
}

void EngineCommands::Fetch(const CtlRequest &request, CtlResult &result)
{
    // Without a user name the provider can only refuse.
    if (m_store.settings().userName().isEmpty()) {
        // The engine has not run yet, so replacing the whole result loses no entry.
        result = CtlResult::failure(ExitUsage, QStringLiteral("no account is stored; run "
                                                              "'tarvioctl login' first"));
        return;
    }
    const UpdateEngine::DownloadResult done = m_engine.downloadDomainList();
    if (m_engine.isShuttingDown())
        return;
    // A list that was replaced and saved is printed with status 0. One replaced but not saved ends
    // with status 2 and is not printed. In the other cases the status is 1 and the previous list
    // is still printed.
    switch (done.outcome) {
    case UpdateEngine::DownloadOutcome::Replaced:
        if (!done.saved) {
            result.exitCode = ExitUsage;
            result.addError(QStringLiteral("the downloaded host list could not be saved to "
                                           "tarvio.ini (see above)"));
            return;
        }
        break;
    case UpdateEngine::DownloadOutcome::Refused:
        result.exitCode = ExitFailed;
        result.addError(QStringLiteral("the provider refused the host list (%1); the previous "
                                       "list is kept")
                            .arg(done.answer));
        break;
    case UpdateEngine::DownloadOutcome::Failed:
    case UpdateEngine::DownloadOutcome::Cancelled:
    case UpdateEngine::DownloadOutcome::Declined:
        result.exitCode = ExitFailed;
        result.addError(QStringLiteral("the host list was not downloaded; the previous list is "
                                       "kept"));
        break;
    }
    // The list as it is now, after the run's entries.
    result.out += StoreCommands::ShowDomains(request, m_store.domains()).out;
}
