// SPDX-License-Identifier: MIT
#pragma once

#include "ClientHooks.h"
#include "clsINI.h"

class DomainList;
class Settings;

// The client's storage behind the window's hooks: tarvio.ini through one INI store.
// The engine's calls stay the base class's empty ones until the engine is plugged in.
class ClientParts : public ClientHooks
{
public:
    ClientParts(Settings &settings, DomainList &domains);

    clsINI &ini() { return m_ini; }

    QStringList LoadSettings() override;
    QStringList LoadDomainList() override;
    QStringList SaveSettings() override;
    QStringList SaveDomainList() override;

private:
    Settings &m_settings;
    DomainList &m_domains;
    clsINI m_ini;
};
