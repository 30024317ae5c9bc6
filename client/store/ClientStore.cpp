// SPDX-License-Identifier: MIT
#include "ClientStore.h"

#include "PasswordKeeper.h"
#include "Settings.h"
#include "SettingsStorage.h"
#include "StatusLog.h"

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

PasswordOrigin ClientStore::passwordOrigin() const
{
    if (m_keeper)
        return m_keeper->origin();
    if (m_settings.password().isEmpty())
        return {};
    return {PasswordSource::SettingsFile, {}};
}
