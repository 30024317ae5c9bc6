// SPDX-License-Identifier: MIT
#include "ClientParts.h"

#include "SettingsStorage.h"

ClientParts::ClientParts(Settings &settings, DomainList &domains)
    : m_settings(settings), m_domains(domains)
{}

QStringList ClientParts::LoadSettings()
{
    return ::LoadSettings(m_ini, m_settings);
}
QStringList ClientParts::LoadDomainList()
{
    return ::LoadDomainList(m_ini, m_domains);
}
QStringList ClientParts::SaveSettings()
{
    return ::SaveSettings(m_ini, m_settings);
}
QStringList ClientParts::SaveDomainList()
{
    return ::SaveDomainList(m_ini, m_domains);
}
