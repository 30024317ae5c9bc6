// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

// What the main window calls on the rest of the client while it starts, runs and
// stops: the settings storage and the update engine. Every call does nothing until
// those parts are plugged in; the window runs the same sequence either way.
class ClientHooks
{
public:
    virtual ~ClientHooks() = default;

    // Storage. Each returns the problems it met, which the window logs as errors.
    virtual QStringList LoadSettings() { return {}; }
    virtual QStringList LoadDomainList() { return {}; }
    virtual QStringList SaveSettings() { return {}; }
    virtual QStringList SaveDomainList() { return {}; }

    // Engine.
    virtual void setUserAgent(const QString &userAgent) { Q_UNUSED(userAgent); }
    virtual void DetermineIPDetectMethod() {}
    virtual bool CheckAllIPs() { return false; }
    virtual void UpdateAllIPs(bool force) { Q_UNUSED(force); }
    // Stops whatever request the HTTP client is making.
    virtual void CancelRequests() {}
    virtual void cmdCheckIP_Click() {}
    virtual void cmdUpdate_Click() {}
    virtual void cmdGetDomains_Click() {}
    virtual void chkFirewall_Click(bool checked) { Q_UNUSED(checked); }
    virtual QString currentIP() const { return {}; }
    // The window is going away and the program ends: the engine's work stops, and no
    // timer tick and no engine call may reach the window any more.
    virtual void WindowUnloading() {}
};
