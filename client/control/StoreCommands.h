// SPDX-License-Identifier: MIT
#pragma once

#include "AppPaths.h"
#include "CtlRequest.h"
#include "CtlResult.h"
#include "PasswordSource.h"

#include <QDateTime>
#include <QStringList>

#include <optional>

class clsINI;
class ClientStore;
class DomainList;
class HostPasswords;
class Settings;
class UserHostList;
struct ServerSettings;

// Whether a client runs for this user, as the single-instance lock tells.
enum class ClientState
{
    NotRunning,
    Running,
    Unknown
};

// What is known of the client: whether one runs and, when the request runs inside it,
// the address it detected last and when. Nothing of the check is stored in tarvio.ini.
// What the running client has learned from the home router.
struct RouterInfo
{
    QString protocol;      // "NAT-PMP", "PCP", "UPnP" or "none"; empty: asking is turned off
    QString publicAddress; // empty: not known
    bool announces = false;
    bool started = false; // false during the start-up, before the router watch has begun
};

struct ClientInfo
{
    ClientState state = ClientState::Unknown;
    QString currentIp;                // empty: no check known
    QString currentIPv6;              // empty: none known
    QDateTime lastChecked;            // invalid: no check known
    std::optional<RouterInfo> router; // known inside the running client only
};

// The commands that need tarvio.ini alone: status, login, domains, enable, disable, get
// and set (hosts has HostCommands).
// Reading commands leave a missing tarvio.ini missing; writing commands change only the
// keys they are about, so nothing else in the file is lost, a damaged value included.
class StoreCommands
{
public:
    StoreCommands(clsINI &ini, const AppPaths &paths);

    CtlResult Run(const CtlRequest &request, const ClientInfo &client);

    // login stores the account through this store, so that its password keeper puts the
    // password where it lives (the keyring); without one it is enciphered in tarvio.ini.
    void setAccountStore(ClientStore *store) { m_account = store; }

    // How long login waits for the keyring to confirm that it keeps the password.
    static constexpr int KeyringWaitMs = 30 * 1000;

    // status and domains over settings and a host list at hand: a running client's own.
    static CtlResult ShowStatus(const CtlRequest &request, const ClientInfo &client,
                                const AppPaths &paths, const PasswordOrigin &password,
                                const Settings &settings, const ServerSettings &servers,
                                const DomainList &domains, const UserHostList &userHosts,
                                HostPasswords &hostPasswords);
    static CtlResult ShowSettings(const CtlRequest &request, const Settings &settings,
                                  const ServerSettings &servers);
    static CtlResult ShowDomains(const CtlRequest &request, const DomainList &domains);

    // Opens tarvio.ini for reading and loads what is asked for; false (with the reason in
    // result) when it cannot be read. A missing file gives the defaults; damaged values
    // are warnings.
    bool Load(Settings *settings, DomainList *domains, CtlResult &result,
              PasswordEntry *entry = nullptr);

private:
    CtlResult Login(const CtlRequest &request);
    CtlResult SetEnabled(const CtlRequest &request, bool enabled);
    CtlResult Set(const CtlRequest &request);
    // The first of hosts that names a stored entry holding the provider's error answer in
    // place of a host; tarvio.ini is read once.
    std::optional<QString> FindStoredErrorRow(const QStringList &hosts);
    void ReportWriteErrors(const QStringList &errors, CtlResult &result) const;

    clsINI &m_ini;
    AppPaths m_paths;
    ClientStore *m_account = nullptr;
};
