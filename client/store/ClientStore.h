// SPDX-License-Identifier: MIT
#pragma once

#include "PasswordSource.h"
#include "UserHostList.h"

#include <QStringList>

class clsINI;
class DomainList;
class HostPasswords;
class PasswordKeeper;
class Settings;
class StatusLog;

// The client's stored state: the settings record, the domain list and the hosts the user
// added, kept in tarvio.ini
// through one INI store. Everyone who loads or saves them goes through here: the start
// sequence, every close attempt of the window, and the engine around a download. The
// problems met become error entries of the status log; each call tells whether there
// were none.
class ClientStore
{
public:
    ClientStore(clsINI &ini, Settings &settings, DomainList &domains, StatusLog &log);
    ClientStore(const ClientStore &) = delete;
    ClientStore &operator=(const ClientStore &) = delete;

    clsINI &ini() const { return m_ini; }
    Settings &settings() const { return m_settings; }
    DomainList &domains() const { return m_domains; }
    UserHostList &userHosts() { return m_userHosts; }
    const UserHostList &userHosts() const { return m_userHosts; }
    StatusLog &log() const { return m_log; }

    // A store of a short-lived tool (tarvioctl) writes only the settings that changed, so
    // that a run adds no keys of its own to the user's file. The window writes them all.
    void setSavesChangesOnly(bool on) { m_changesOnly = on; }
    // The keeper of the password, where it lives outside tarvio.ini's entry too; without
    // one the entry holds it enciphered.
    void setPasswordKeeper(PasswordKeeper *keeper) { m_keeper = keeper; }
    PasswordKeeper *passwordKeeper() const { return m_keeper; }
    // The passwords of the user-added hosts; null where nothing keeps them.
    void setHostPasswords(HostPasswords *passwords) { m_hostPasswords = passwords; }
    HostPasswords *hostPasswords() const { return m_hostPasswords; }
    // Where the password in use comes from; without a keeper, tarvio.ini's entry.
    PasswordOrigin passwordOrigin() const;

    bool LoadSettings();
    bool LoadDomainList();
    bool SaveSettings();
    bool SaveDomainList();
    // The user's hosts with their states; a section that cannot be read stays in the file
    // as it stands and is named in the status log.
    bool LoadUserHosts();
    // The host of the row, its configuration and its state, in one write.
    bool SaveUserHost(int row);
    // Removes the host from the list, its section from the file and its password (the
    // keyring's item goes once the keyring answers).
    bool RemoveUserHost(const QString &name);
    // Every user host's state, after an update run.
    bool SaveUserHostStates();

private:
    bool report(const QStringList &problems);

    clsINI &m_ini;
    Settings &m_settings;
    DomainList &m_domains;
    UserHostList m_userHosts;
    StatusLog &m_log;
    bool m_changesOnly = false;
    PasswordKeeper *m_keeper = nullptr;
    HostPasswords *m_hostPasswords = nullptr;
};
