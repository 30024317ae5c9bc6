// SPDX-License-Identifier: MIT
#include "UpdateEngine.h"

#include "ClientStore.h"
#include "CustomUrlProtocol.h"
#include "Dyndns2Protocol.h"
#include "HostPasswords.h"
#include "HttpClient.h"
#include "IPv6Address.h"
#include "SecretStore.h"
#include "StatusLog.h"
#include "UserHostCheck.h"
#include "UserHostRequests.h"

#include <QEventLoop>
#include <QTimer>

#include <memory>

namespace {

QString Quoted(const QString &name)
{
    return QLatin1Char('\'') + name + QLatin1Char('\'');
}

QString AddressesText(const UserHostAddresses &addresses)
{
    QStringList texts;
    if (!addresses.ipv4.isEmpty())
        texts << addresses.ipv4;
    if (!addresses.ipv6.isEmpty())
        texts << addresses.ipv6;
    return texts.join(QStringLiteral(", "));
}

QString FamilyText(UserHost::Family family)
{
    switch (family) {
    case UserHost::Family::IPv4:
        return QStringLiteral("IPv4");
    case UserHost::Family::IPv6:
        return QStringLiteral("IPv6");
    case UserHost::Family::Both:
        break;
    }
    return QStringLiteral("IPv4 or IPv6");
}

QString PasswordProblem(const QString &user, const SecretAnswer &answer)
{
    if (answer.outcome == SecretAnswer::Outcome::Missing)
        return user.isEmpty() ? QStringLiteral("no password is kept for the URL's {password}")
                              : QStringLiteral("no password is kept for the user name ") + user;
    return QStringLiteral("its password could not be read") +
           (answer.reason.isEmpty() ? QString()
                                    : QStringLiteral(" (") + answer.reason + QLatin1Char(')'));
}

HostUpdateOutcome StoppedBy(const QString &reason)
{
    HostUpdateOutcome outcome;
    outcome.kind = HostUpdateOutcome::Kind::Stopped;
    outcome.reason = reason;
    return outcome;
}

} // namespace

UserHostAddresses UpdateEngine::userHostAddresses() const
{
    UserHostAddresses current;
    if (isUsableCurrentIP())
        current.ipv4 = m_strCurrentIP;
    if (ClassifyIPv6Address(m_strCurrentIPv6) == IPv6Scope::Internet)
        current.ipv6 = m_strCurrentIPv6;
    return current;
}

int UpdateEngine::dueUserHostCount(bool force) const
{
    const UserHostList &list = m_store.userHosts();
    const UserHostAddresses current = userHostAddresses();
    int due = 0;
    for (int row = 0; row < list.count(); ++row) {
        const UserHostEntry &entry = list.at(row);
        due += entry.host.enabled && TurnOf(entry, current, force, now()) == UserHostTurn::Send;
    }
    return due;
}

bool UpdateEngine::hasDueUserHosts(bool force) const
{
    return dueUserHostCount(force) > 0;
}

SecretAnswer UpdateEngine::readUserHostPassword(const QString &hostName)
{
    HostPasswords *passwords = m_store.hostPasswords();
    if (!passwords)
        return {SecretAnswer::Outcome::Missing, {}, {}};
    // The answer may come after the wait has given up: it then finds no loop to end.
    struct Pending
    {
        QEventLoop *loop = nullptr;
        std::optional<SecretAnswer> answer;
    };
    auto pending = std::make_shared<Pending>();
    QEventLoop loop;
    pending->loop = &loop;
    passwords->Read(hostName, [pending](const SecretAnswer &answer) {
        pending->answer = answer;
        if (pending->loop)
            pending->loop->quit();
    });
    QTimer::singleShot(m_passwordWaitMs, &loop, &QEventLoop::quit);
    if (!pending->answer)
        m_wait.run(loop);
    pending->loop = nullptr;
    if (pending->answer)
        return *pending->answer;
    return {
        SecretAnswer::Outcome::Refused, {}, QStringLiteral("the keyring has not given it in time")};
}

void UpdateEngine::runUserHosts(bool force, RunTally &tally, RunResult &run)
{
    const UserHostList &list = m_store.userHosts();
    if (list.count() == 0)
        return;
    const UserHostAddresses current = userHostAddresses();
    QList<OutgoingHost> outgoing;
    for (int row = 0; row < list.count(); ++row) {
        const UserHostEntry &entry = list.at(row);
        if (!entry.host.enabled)
            continue;
        const QString name = Quoted(entry.host.name);
        switch (TurnOf(entry, current, force, now())) {
        case UserHostTurn::Send:
            outgoing.append({row, entry, SendableAddresses(entry.host, current), {}});
            break;
        case UserHostTurn::UpToDate:
            RunLog(QStringLiteral("No update needed for ") + name, StatusKind::Info);
            break;
        case UserHostTurn::Waits:
            logWaiting(entry.host.name, entry.state);
            break;
        case UserHostTurn::Stopped:
            RunLog(name + QStringLiteral(" stays stopped: ") + entry.state.answer +
                       QStringLiteral(". It is sent again once it is changed or checked again, "
                                      "or by \"Update Now\"."),
                   StatusKind::Info);
            break;
        case UserHostTurn::NoAddress:
            RunLog(name + QStringLiteral(" is not sent: no Internet address of its family (") +
                       FamilyText(entry.host.family) + QStringLiteral(") is known."),
                   StatusKind::Warning);
            break;
        }
    }

    QList<OutgoingHost> ready;
    for (OutgoingHost &host : outgoing) {
        if (!UserHostTakesPassword(host.entry.host)) {
            ready << host;
            continue;
        }
        const SecretAnswer answer = readUserHostPassword(host.entry.host.name);
        if (m_shuttingDown)
            return;
        switch (answer.outcome) {
        case SecretAnswer::Outcome::Done:
            host.password = answer.secret;
            ready << host;
            break;
        case SecretAnswer::Outcome::Missing:
        case SecretAnswer::Outcome::Refused:
        case SecretAnswer::Outcome::NoKeyring:
            // Nothing goes out without it; once it is kept, the next check sends the host.
            emit runProgress(++tally.sent, tally.total);
            recordUserHostNotReached(host, PasswordProblem(host.entry.host.user, answer), tally,
                                     run);
            break;
        }
    }
    for (const UserHostRequest &request : GroupUserHostRequests(ready)) {
        sendUserHostRequest(request, tally, run);
        if (m_shuttingDown)
            return;
    }
}

void UpdateEngine::sendUserHostRequest(const UserHostRequest &request, RunTally &tally,
                                       RunResult &run)
{
    QStringList names;
    for (const OutgoingHost &host : request.hosts)
        names << Quoted(host.entry.host.name);
    emit runProgress(tally.sent + 1, tally.total);
    tally.sent += int(request.hosts.size());
    if (request.url.isEmpty()) {
        for (const OutgoingHost &host : request.hosts)
            recordUserHost(host, StoppedBy(request.problem), tally, run);
        return;
    }
    const QString server = serverOf(request.url);
    if (tally.silentServers.contains(server)) {
        for (const OutgoingHost &host : request.hosts) {
            tally.notReached << Quoted(host.entry.host.name);
            recordUserHostNotReached(host, QString(), tally, run);
        }
        return;
    }
    const OutgoingHost &first = request.first();
    RunLog(QStringLiteral("Updating ") + names.join(QStringLiteral(", ")) + QStringLiteral(" to ") +
               AddressesText(first.addresses),
           StatusKind::Info);
    tally.sentIPv6 = tally.sentIPv6 || !first.addresses.ipv6.isEmpty();

    HttpClient::Options options;
    // A password without a user name is the URL's token, not a login.
    options.user = first.entry.host.user;
    if (!options.user.isEmpty())
        options.password = first.password;
    options.answerOfAnyStatus = true;
    const FetchResult result = m_http.FetchURL(request.url, m_wait, options);
    if (m_shuttingDown)
        return;
    if (!result.ok) {
        // Nothing went out: the host's settings must change first.
        if (result.errorNumber == FetchError::PasswordInTheClear ||
            result.errorNumber == FetchError::InvalidUrl ||
            result.errorNumber == FetchError::UnsupportedScheme) {
            for (const OutgoingHost &host : request.hosts)
                recordUserHost(host, StoppedBy(result.errorDescription), tally, run);
            return;
        }
        m_log.logError(QStringLiteral("UpdateUserHost"), result.errorNumber,
                       result.errorDescription);
        if (isTimeOut(result.errorNumber))
            tally.silentServers.insert(server);
        for (const OutgoingHost &host : request.hosts)
            recordUserHostNotReached(host, QStringLiteral("no answer came"), tally, run);
        return;
    }
    QList<HostUpdateOutcome> outcomes;
    if (first.entry.host.protocol == UserHost::Protocol::Dyndns2) {
        outcomes =
            Dyndns2Protocol::readAnswer(result.body, request.hosts.size(), result.httpStatus);
    } else {
        outcomes << CustomUrlProtocol::readAnswer(result.body, result.httpStatus, request.success);
    }
    for (int i = 0; i < request.hosts.size() && i < outcomes.size(); ++i)
        recordUserHost(request.hosts.at(i), outcomes.at(i), tally, run);
}

void UpdateEngine::recordUserHost(const OutgoingHost &host, const HostUpdateOutcome &outcome,
                                  RunTally &tally, RunResult &run)
{
    UserHostEntry entry = host.entry;
    const QString name = Quoted(entry.host.name);
    HostResult result;
    result.host = entry.host.name;
    switch (outcome.kind) {
    case HostUpdateOutcome::Kind::Confirmed: {
        const bool changed = ChangesConfirmedAddress(entry, host.addresses);
        entry.state.record(HostOutcome::Updated, now());
        if (!host.addresses.ipv4.isEmpty())
            entry.confirmedIPv4 = host.addresses.ipv4;
        if (!host.addresses.ipv6.isEmpty())
            entry.confirmedIPv6 = host.addresses.ipv6;
        result.outcome = UpdateOutcome::Updated;
        if (!outcome.unchanged) {
            entry.unexpectedUnchanged = 0;
            RunLog(QStringLiteral("Update of ") + name + QStringLiteral(" successful."),
                   StatusKind::Check);
            break;
        }
        RunLog(name + QStringLiteral(" already pointed at ") + AddressesText(host.addresses) +
                   QStringLiteral(" (") + outcome.answer + QStringLiteral(")."),
               StatusKind::Check);
        if (changed && ++entry.unexpectedUnchanged >= 2) {
            RunLog(QStringLiteral("The provider answered \"") + outcome.answer +
                       QStringLiteral("\" for ") + name +
                       QStringLiteral(" again although the address had changed: providers take "
                                      "a client that keeps sending an unchanged address for an "
                                      "abusive one. Is another client updating this host?"),
                   StatusKind::Warning);
        }
        break;
    }
    case HostUpdateOutcome::Kind::RetryLater:
        entry.state.recordRefusal(now(), outcome.reason, outcome.retryAfterSeconds);
        result.outcome = UpdateOutcome::Refused;
        result.answer = outcome.reason;
        RunLog(
            name + QStringLiteral(" not updated: ") + outcome.reason +
                QStringLiteral(". Tried again after ") +
                entry.state.nextAttempt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) +
                QLatin1Char('.'),
            StatusKind::Warning);
        break;
    case HostUpdateOutcome::Kind::Stopped:
        entry.state.recordStop(now(), outcome.reason);
        result.outcome = UpdateOutcome::Refused;
        result.answer = outcome.reason;
        RunLog(name + QStringLiteral(" stopped: ") + outcome.reason +
                   QStringLiteral(". It is not sent again until it is changed or checked again."),
               StatusKind::Error);
        break;
    }
    run.hosts.append(result);
    tally.add(result);
    setUserHostProgress(host, entry);
}

void UpdateEngine::recordUserHostNotReached(const OutgoingHost &host, const QString &why,
                                            RunTally &tally, RunResult &run)
{
    UserHostEntry entry = host.entry;
    entry.state.record(HostOutcome::NotReached, now());
    entry.state.answer = why;
    if (!why.isEmpty()) {
        RunLog(Quoted(entry.host.name) + QStringLiteral(" not reached: ") + why +
                   QStringLiteral("; it is tried at the next check."),
               StatusKind::Warning);
    }
    HostResult result;
    result.host = entry.host.name;
    run.hosts.append(result);
    tally.add(result);
    setUserHostProgress(host, entry);
}

void UpdateEngine::setUserHostProgress(const OutgoingHost &host, UserHostEntry entry)
{
    UserHostList &list = m_store.userHosts();
    const int row = list.indexOfName(host.entry.host.name);
    // Changed meanwhile (a new server, a new login): its state started afresh.
    if (row < 0 || !(list.at(row).host == host.entry.host))
        return;
    entry.status = HostStatusText(entry.state.outcome);
    list.setProgress(row, entry);
}

void UpdateEngine::restartUserHostBackOff()
{
    UserHostList &list = m_store.userHosts();
    for (int row = 0; row < list.count(); ++row) {
        UserHostEntry entry = list.at(row);
        if (entry.state.nextAttempt.isValid() || entry.state.retryMinutes != 0) {
            entry.state.restartBackOff();
            list.setProgress(row, entry);
        }
    }
}

void UpdateEngine::userHostCheckMarkChanged(int row, bool checked)
{
    UserHostList &list = m_store.userHosts();
    if (m_shuttingDown || row >= list.count())
        return;
    UserHostEntry entry = list.at(row);
    // Checked again: whatever the provider said before, a host that was not updated is
    // tried afresh.
    if (checked && entry.state.notUpdated()) {
        entry.state = HostState();
        entry.status.clear();
        list.setProgress(row, entry);
        m_retryPending = true;
    }
    updateHealth();
    runPendingWork();
}
