// SPDX-License-Identifier: MIT
#include "HostCommands.h"

#include "ClientStore.h"
#include "HostPasswords.h"
#include "LogEntries.h"
#include "UserHostCheck.h"
#include "UserHostList.h"
#include "UserHostsView.h"
#include "clsINI.h"

#include <QJsonDocument>

#include <memory>
#include <optional>

namespace {

QString Quoted(const QString &text)
{
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// Runs one operation of the keeper and waits for its answer; nothing when none came in
// time. The answer may still come later, into a slot that outlives the wait.
template <typename Operation>
std::optional<SecretAnswer> Await(HostPasswords &passwords, Operation operation)
{
    auto answer = std::make_shared<std::optional<SecretAnswer>>();
    operation([answer](const SecretAnswer &got) { *answer = got; });
    // What Finish returns is left aside: an answer in the slot is what counts, and an empty slot
    // tells the caller that none came in time.
    passwords.Finish(HostCommands::KeyringWaitMs);
    return *answer;
}

// A section of the name that loading passed over (damaged): it is the user's to mend or
// remove, never to be written over by a new host.
QString Unreadable(const QString &name)
{
    return QStringLiteral("tarvio.ini holds a [%1] section that cannot be read; mend it, or "
                          "remove it with 'tarvioctl hosts remove %2'")
        .arg(UserHostSection(name), name);
}

QString NotFound(const QString &name)
{
    return QStringLiteral("%1 is not among the added hosts (see 'tarvioctl hosts list'); "
                          "nothing was changed")
        .arg(Quoted(name));
}

} // namespace

HostCommands::HostCommands(ClientStore &store, HostPasswords &passwords)
    : m_store(store), m_passwords(passwords)
{}

CtlResult HostCommands::Run(const CtlRequest &request)
{
    switch (request.hostsAction) {
    case HostsAction::List:
        return List(request, m_store.userHosts(), m_passwords);
    case HostsAction::Add:
        return Add(request);
    case HostsAction::Set:
        return Set(request);
    case HostsAction::Remove:
        return Remove(request);
    }
    return {};
}

// json goes before quiet when both are set. The sentence about an empty list is for people only:
// quiet then prints nothing at all. The exit status stays 0 in each case.
CtlResult HostCommands::List(const CtlRequest &request, const UserHostList &hosts,
                             HostPasswords &passwords)
{
    CtlResult result;
    if (request.json) {
        result.out = QString::fromUtf8(
            QJsonDocument(UserHostsJson(hosts, passwords, true)).toJson(QJsonDocument::Indented));
    } else if (request.quiet) {
        for (int row = 0; row < hosts.count(); ++row)
            result.out += hosts.at(row).host.name + QLatin1Char('\n');
    } else if (hosts.count() == 0) {
        result.out = QStringLiteral("No hosts are added ('tarvioctl hosts add' adds one).\n");
    } else {
        result.out = UserHostsText(hosts, passwords, true, false);
    }
    return result;
}

void HostCommands::Load(ClientStore &store, const QString &iniFile, CtlResult &result)
{
    // Has to exist before the load whose entries it gathers. They become warnings, which leave the
    // exit status alone, so a damaged section does not by itself fail the command.
    const LogEntries problems(store.log(), StatusKind::Error);
    store.LoadUserHosts();
    for (const QString &problem : problems.lines())
        result.addWarning(iniFile + QStringLiteral(": ") + problem);
}

CtlResult HostCommands::Add(const CtlRequest &request)
{
    UserHostList &hosts = m_store.userHosts();
    UserHost host;
    host.name = request.hostName;
    host = ApplyUserHostOptions(host, request.options);
    if (HasUnreadSection(host.name))
        return CtlResult::failure(ExitFailed, Unreadable(host.name));
    // The name is taken in any letter case, as the sections are.
    if (!hosts.add(host)) {
        return CtlResult::failure(
            ExitFailed, QStringLiteral("%1 is an added host already (see 'tarvioctl "
                                       "hosts list'); nothing was changed")
                            .arg(Quoted(hosts.at(hosts.indexOfName(host.name)).host.name)));
    }
    CtlResult result;
    // Counts on add having placed the new host last. If this row cannot be saved it is taken out
    // again, so that the list does not hold a host that tarvio.ini lacks.
    const int row = hosts.count() - 1;
    if (!SaveRow(row, result)) {
        hosts.remove(row);
        return result;
    }
    // The password goes beside the section; without it the host is not kept half made.
    if (CtlRequestTakesPassword(request)) {
        // KeepPassword has already put its error into result. The section was saved above, so
        // taking the host back has to go through the store and not only the list.
        if (!KeepPassword(host.name, request.password, result)) {
            m_store.RemoveUserHost(host.name);
            return result;
        }
    }
    result.out = QStringLiteral("Added %1 (%2, %3).\n")
                     .arg(Quoted(host.name), UserHostProviderText(host), FamilyName(host.family));
    return result;
}

CtlResult HostCommands::Set(const CtlRequest &request)
{
    UserHostList &hosts = m_store.userHosts();
    const int row = hosts.indexOfName(request.hostName);
    if (row < 0) {
        return CtlResult::failure(ExitFailed, HasUnreadSection(request.hostName)
                                                  ? Unreadable(request.hostName)
                                                  : NotFound(request.hostName));
    }
    // A copy, not a reference: the row is changed below, and both ways back need the old host and
    // its state.
    const UserHostEntry before = hosts.at(row);
    const UserHost changed = ApplyUserHostOptions(before.host, request.options);
    // Which options go with the host is known only now, with its protocol.
    QString problem = UserHostOptionsProblem(request.options, changed.protocol);
    // The first problem found is the one told. Neither the list nor the file is touched until the
    // checks have passed.
    if (problem.isEmpty())
        problem = UserHostLine(changed);
    if (problem.isEmpty() && request.passwordStdin && !UserHostTakesPassword(changed))
        problem = QStringLiteral("%1 has no user name that a password could go with; give "
                                 "--user")
                      .arg(Quoted(changed.name));
    if (!problem.isEmpty()) {
        return CtlResult::failure(ExitUsage, problem + QStringLiteral("; nothing was changed"));
    }

    CtlResult result;
    hosts.change(row, changed);
    if (!SaveRow(row, result)) {
        // setProgress comes after change, so that the old state stands whatever change did to it.
        hosts.change(row, before.host);
        hosts.setProgress(row, before);
        return result;
    }
    // A new login without its password would be refused: the change is taken back.
    if (CtlRequestTakesPassword(request) && !KeepPassword(changed.name, request.password, result)) {
        // The changed host is already in tarvio.ini, so the old one is put back in the list and
        // saved again. That save reports into unused: on failure SaveRow replaces the result it is
        // given, and KeepPassword's error would be lost.
        hosts.change(row, before.host);
        hosts.setProgress(row, before);
        CtlResult unused;
        SaveRow(row, unused);
        return result;
    }
    result.out =
        QStringLiteral("Changed %1 (%2, %3); it is sent afresh at the next check.\n")
            .arg(Quoted(changed.name), UserHostProviderText(changed), FamilyName(changed.family));
    return result;
}

CtlResult HostCommands::Remove(const CtlRequest &request)
{
    UserHostList &hosts = m_store.userHosts();
    const int row = hosts.indexOfName(request.hostName);
    // A section that cannot be read goes too: the user names it.
    const bool unread = row < 0 && HasUnreadSection(request.hostName);
    if (row < 0 && !unread)
        return CtlResult::failure(ExitFailed, NotFound(request.hostName));
    // Copied before the removal, as the messages below still need the name when the row is gone.
    const QString name = unread ? request.hostName : hosts.at(row).host.name;
    // The store removes the password too, and says so when the keyring keeps it.
    const LogEntries errors(m_store.log(), StatusKind::Error);
    // Read only after Finish, so that a warning logged while waiting for the keyring counts too.
    const LogEntries warnings(m_store.log(), StatusKind::Warning);
    if (!m_store.RemoveUserHost(name))
        return CtlResult::failure(ExitUsage,
                                  QStringLiteral("tarvio.ini was not changed: ") + errors.first());
    CtlResult result;
    result.out = QStringLiteral("Removed %1.\n").arg(Quoted(name));
    // The host is gone by now, so the result keeps its "Removed" line even when the password's
    // removal fails and the status becomes 1. A missing confirmation is told in preference to a
    // logged warning.
    if (!m_passwords.Finish(KeyringWaitMs)) {
        result.exitCode = ExitFailed;
        result.addError(QStringLiteral("the keyring did not confirm that it removed the password "
                                       "of %1")
                            .arg(Quoted(name)));
    } else if (!warnings.first().isEmpty()) {
        result.exitCode = ExitFailed;
        result.addError(warnings.first());
    }
    return result;
}

bool HostCommands::KeepPassword(const QString &name, const QString &password, CtlResult &result)
{
    // Kept in tarvio.ini where the keyring would not keep it: said, as login says it.
    const LogEntries warnings(m_store.log(), StatusKind::Warning);
    // name and password are captured by reference, which works because Await calls this lambda at
    // once, while both still exist.
    const std::optional<SecretAnswer> answer =
        Await(m_passwords, [this, &name, &password](SecretStore::Answer done) {
            m_passwords.Write(name, password, std::move(done));
        });
    // Done with warnings still counts as kept: they go to standard error and the exit status
    // stays. Otherwise result is replaced, with the keeper's reason or, without an answer, with
    // words about the time running out.
    if (answer && answer->outcome == SecretAnswer::Outcome::Done) {
        for (const QString &warning : warnings.lines())
            result.addWarning(warning);
        return true;
    }
    result = CtlResult::failure(
        ExitFailed, QStringLiteral("the password of %1 was not kept: %2")
                        .arg(Quoted(name), answer ? answer->reason
                                                  : QStringLiteral("the keyring did not answer "
                                                                   "in time")));
    return false;
}

bool HostCommands::HasUnreadSection(const QString &name) const
{
    // A host in the list has a section that could be read; the file is asked only about other
    // names.
    if (m_store.userHosts().indexOfName(name) >= 0)
        return false;
    return HasUserHostSection(m_store.ini(), name);
}

// On success result is left alone. On failure it is replaced by the first logged error with status
// 2, and taking the change out of the list is up to the caller.
bool HostCommands::SaveRow(int row, CtlResult &result)
{
    const LogEntries errors(m_store.log(), StatusKind::Error);
    if (m_store.SaveUserHost(row))
        return true;
    result = CtlResult::failure(ExitUsage,
                                QStringLiteral("tarvio.ini was not changed: ") + errors.first());
    return false;
}
