// SPDX-License-Identifier: MIT
#include "ClientStore.h"

#include "HostPasswords.h"
#include "PasswordKeeper.h"
#include "Settings.h"
#include "SettingsStorage.h"
#include "StatusLog.h"
#include "UserHosts.h"
#include "clsINI.h"

// Moves the settings, the domain list and the user's hosts between memory and one INI store. The
// work is done by free functions, mostly of the same names, whose problem lists go through
// report(), which logs them and turns them into the bool result. An optional keeper takes over the
// password of the settings. The user host list lives in this object, while the other members are
// references or plain pointers whose targets must outlive it.
ClientStore::ClientStore(clsINI &ini, Settings &settings, DomainList &domains, StatusLog &log)
    : m_ini(ini), m_settings(settings), m_domains(domains), m_log(log)
{}

bool ClientStore::report(const QStringList &problems)
{
    for (const QString &problem : problems)
        m_log.RunLog(problem, StatusKind::Error);
    return problems.isEmpty();
}

bool ClientStore::LoadSettings()
{
    PasswordEntry entry = PasswordEntry::None;
    const bool loaded = report(::LoadSettings(m_ini, m_settings, &entry));
    // The keeper learns which kind of password entry was found, even when loading reported
    // problems.
    if (m_keeper)
        m_keeper->Loaded(entry);
    return loaded;
}

bool ClientStore::LoadDomainList()
{
    return report(::LoadDomainList(m_ini, m_domains));
}

bool ClientStore::SaveSettings()
{
    // With a keeper set, the password is left to its own Save() below.
    const bool withPassword = m_keeper == nullptr;
    QStringList problems = m_changesOnly ? SaveChangedSettings(m_ini, m_settings, withPassword)
                                         : ::SaveSettings(m_ini, m_settings, withPassword);
    if (m_keeper)
        problems += m_keeper->Save();
    return report(problems);
}

bool ClientStore::SaveDomainList()
{
    return report(::SaveDomainList(m_ini, m_domains));
}

bool ClientStore::LoadUserHosts()
{
    QList<UserHost> hosts;
    QStringList problems = ::LoadUserHosts(m_ini, hosts);
    QList<UserHostEntry> entries;
    for (const UserHost &host : hosts) {
        UserHostEntry entry{host, {}, {}, {}, 0, {}};
        problems += LoadUserHostState(m_ini, entry);
        entries << entry;
    }
    // The list is replaced even after problems, so the hosts that could be read still appear.
    m_userHosts.reset(entries);
    return report(problems);
}

bool ClientStore::SaveUserHost(int row)
{
    const UserHostEntry &entry = m_userHosts.at(row);
    QStringList problems = ::SaveUserHost(m_ini, entry.host);
    // The state is written only after the configuration went in without problems.
    if (problems.isEmpty())
        problems = SaveUserHostState(m_ini, entry);
    return report(problems);
}

bool ClientStore::RemoveUserHost(const QString &name)
{
    QStringList problems;
    const int row = m_userHosts.indexOfName(name);
    // A name missing from the list still has its password and section removed.
    if (row >= 0)
        m_userHosts.remove(row);
    // Asked before the section goes: the password's removal needs to know where it is.
    if (m_hostPasswords) {
        // The answer may come after this call has returned, so the callback holds the log, not the
        // store.
        StatusLog &log = m_log;
        m_hostPasswords->Remove(name, [&log](const SecretAnswer &answer) {
            if (answer.outcome == SecretAnswer::Outcome::Refused)
                log.RunLog(
                    QStringLiteral("The password of a removed host stays: %1.").arg(answer.reason),
                    StatusKind::Warning);
        });
    }
    ::RemoveUserHost(m_ini, name, &problems);
    return report(problems);
}

bool ClientStore::SaveUserHostStates()
{
    QStringList problems;
    {
        // One write of the file for the whole run, not one per host.
        const clsINI::Batch batch(m_ini);
        for (int row = 0; row < m_userHosts.count(); ++row)
            problems += SaveUserHostState(m_ini, m_userHosts.at(row));
    }
    // The batch's scope has ended here, so errors of its single write are among those taken.
    return report(problems + m_ini.takeErrors());
}

PasswordOrigin ClientStore::passwordOrigin() const
{
    if (m_keeper)
        return m_keeper->origin();
    if (m_settings.password().isEmpty())
        return {};
    return {PasswordSource::SettingsFile, {}};
}
