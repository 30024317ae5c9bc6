// SPDX-License-Identifier: MIT
#include "ClientWiring.h"

#include "HttpClient.h"
#include "SettingsStorage.h"
#include "UpdateEngine.h"

// Joins the window's hooks to storage and engine. Loading and saving run through one shared INI
// store on settings and domains owned elsewhere, which must outlive this object. Each engine hook
// tests its pointer first, so the window can call it before setEngine() has run. WindowUnloading()
// comes last and cuts the engine's ties to the window.
ClientWiring::ClientWiring(Settings &settings, DomainList &domains)
    : m_settings(settings), m_domains(domains)
{}

QStringList ClientWiring::LoadSettings()
{
    return ::LoadSettings(m_ini, m_settings);
}
QStringList ClientWiring::LoadDomainList()
{
    return ::LoadDomainList(m_ini, m_domains);
}
QStringList ClientWiring::SaveSettings()
{
    return ::SaveSettings(m_ini, m_settings);
}
QStringList ClientWiring::SaveDomainList()
{
    return ::SaveDomainList(m_ini, m_domains);
}

void ClientWiring::setEngine(UpdateEngine *engine, HttpClient *http)
{
    // Both pointers are only stored, never deleted here; passing null turns the hooks that depend
    // on them back into empty calls.
    m_engine = engine;
    m_http = http;
}

void ClientWiring::setUserAgent(const QString &userAgent)
{
    if (m_http)
        m_http->setUserAgent(userAgent);
}

void ClientWiring::DetermineIPDetectMethod()
{
    if (m_engine)
        m_engine->DetermineIPDetectMethod();
}

bool ClientWiring::CheckAllIPs()
{
    return m_engine && m_engine->CheckAllIPs();
}

void ClientWiring::UpdateAllIPs(bool force)
{
    if (m_engine)
        m_engine->UpdateAllIPs(force);
}

void ClientWiring::CancelRequests()
{
    if (m_http)
        m_http->Cancel();
}

void ClientWiring::cmdCheckIP_Click()
{
    if (m_engine)
        m_engine->cmdCheckIP_Click();
}

void ClientWiring::cmdUpdate_Click()
{
    if (m_engine)
        m_engine->cmdUpdate_Click();
}

void ClientWiring::cmdGetDomains_Click()
{
    if (m_engine)
        m_engine->cmdGetDomains_Click();
}

void ClientWiring::chkFirewall_Click(bool checked)
{
    if (m_engine)
        m_engine->chkFirewall_Click(checked);
}

QString ClientWiring::currentIP() const
{
    return m_engine ? m_engine->currentIP() : QString();
}

void ClientWiring::WindowUnloading()
{
    if (!m_engine)
        return;
    // The engine shuts down while its view and tray are still attached; they are taken away only
    // afterwards, so keep this order.
    m_engine->shutDown();
    m_engine->setView(nullptr);
    m_engine->setTray(nullptr);
}
