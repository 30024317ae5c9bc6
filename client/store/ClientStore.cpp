// SPDX-License-Identifier: MIT
#include "ClientStore.h"

#include "SettingsStorage.h"
#include "StatusLog.h"

// Each load or save hands its work to a free function that returns a list of problem texts, and
// report() turns that list into log entries and a bool. Only references are held, so the four
// objects must outlive the store.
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
    // The leading :: reaches the free function; without it the name would find this member, which
    // takes no arguments.
    return report(::LoadSettings(m_ini, m_settings));
}

bool ClientStore::LoadDomainList()
{
    return report(::LoadDomainList(m_ini, m_domains));
}

bool ClientStore::SaveSettings()
{
    return report(m_changesOnly ? SaveChangedSettings(m_ini, m_settings)
                                : ::SaveSettings(m_ini, m_settings));
}

bool ClientStore::SaveDomainList()
{
    return report(::SaveDomainList(m_ini, m_domains));
}
