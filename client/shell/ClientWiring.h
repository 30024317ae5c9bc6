// SPDX-License-Identifier: MIT
#pragma once

#include "ClientHooks.h"
#include "clsINI.h"

class DomainList;
class HttpClient;
class Settings;
class UpdateEngine;

// The client's storage and engine behind the window's hooks: tarvio.ini through one INI
// store, and the update engine with its HTTP client once setEngine() plugs them in.
class ClientWiring : public ClientHooks
{
public:
    ClientWiring(Settings &settings, DomainList &domains);

    clsINI &ini() { return m_ini; }
    void setEngine(UpdateEngine *engine, HttpClient *http);

    QStringList LoadSettings() override;
    QStringList LoadDomainList() override;
    QStringList SaveSettings() override;
    QStringList SaveDomainList() override;

    void setUserAgent(const QString &userAgent) override;
    void DetermineIPDetectMethod() override;
    bool CheckAllIPs() override;
    void UpdateAllIPs(bool force) override;
    void CancelRequests() override;
    void cmdCheckIP_Click() override;
    void cmdUpdate_Click() override;
    void cmdGetDomains_Click() override;
    void chkFirewall_Click(bool checked) override;
    QString currentIP() const override;
    void WindowUnloading() override;

private:
    Settings &m_settings;
    DomainList &m_domains;
    clsINI m_ini;
    UpdateEngine *m_engine = nullptr;
    HttpClient *m_http = nullptr;
};
