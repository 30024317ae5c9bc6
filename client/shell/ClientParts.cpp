// SPDX-License-Identifier: MIT
#include "ClientParts.h"

#include "HttpClient.h"
#include "SettingsStorage.h"
#include "UpdateEngine.h"

// Passes the window's hooks on: the load and save calls go to free functions with the INI store
// and the settings or domain list held by reference, the others to the engine or HTTP client
// handed to setEngine(). Where that pointer is null, the hook does nothing or returns an empty
// answer. The referenced settings and domain list must outlive this object.
ClientParts::ClientParts(Settings &settings, DomainList &domains)
    : m_settings(settings), m_domains(domains)
{}

QStringList ClientParts::LoadSettings()
{
    // The leading :: picks the free function; without it the name would find this member instead.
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

void ClientParts::setEngine(UpdateEngine *engine, HttpClient *http)
{
    m_engine = engine;
    m_http = http;
}

void ClientParts::setUserAgent(const QString &userAgent)
{
    if (m_http)
        m_http->setUserAgent(userAgent);
}

void ClientParts::DetermineIPDetectMethod()
{
    if (m_engine)
        m_engine->DetermineIPDetectMethod();
}

bool ClientParts::CheckAllIPs()
{
    // Without an engine the answer is false, the same as the base class gives.
    return m_engine && m_engine->CheckAllIPs();
}

void ClientParts::UpdateAllIPs(bool force)
{
    if (m_engine)
        m_engine->UpdateAllIPs(force);
}

void ClientParts::CancelRequests()
{
    if (m_http)
        m_http->Cancel();
}

void ClientParts::cmdCheckIP_Click()
{
    if (m_engine)
        m_engine->cmdCheckIP_Click();
}

void ClientParts::cmdUpdate_Click()
{
    if (m_engine)
        m_engine->cmdUpdate_Click();
}

void ClientParts::cmdGetDomains_Click()
{
    if (m_engine)
        m_engine->cmdGetDomains_Click();
}

void ClientParts::chkFirewall_Click(bool checked)
{
    if (m_engine)
        m_engine->chkFirewall_Click(checked);
}

QString ClientParts::currentIP() const
{
    return m_engine ? m_engine->currentIP() : QString();
}

void ClientParts::WindowUnloading()
{
    if (!m_engine)
        return;
    // The timer stops before the view and tray are detached, so no later tick starts work for a
    // window that is going away.
    m_engine->stopTimer();
    m_engine->setView(nullptr);
    m_engine->setTray(nullptr);
}
