// SPDX-License-Identifier: MIT
#pragma once

#include "CtlRequest.h"
#include "CtlResult.h"

#include <QString>

class ClientStore;
class HostPasswords;
class UserHostList;

// tarvioctl hosts: the hosts the user added, over the store that holds them (the running
// client's, whose list the window shows, or one that tarvioctl loaded for the command)
// and the keeper of their passwords. The list changes first, then the host's section in
// tarvio.ini, in one write, then its password. A change that cannot be written is taken
// back from the list, so that list and file never part.
class HostCommands
{
public:
    HostCommands(ClientStore &store, HostPasswords &passwords);

    CtlResult Run(const CtlRequest &request);

    static CtlResult List(const CtlRequest &request, const UserHostList &hosts,
                          HostPasswords &passwords);
    // Loads the store's hosts from its tarvio.ini (iniFile), a section that cannot be read
    // a warning in result.
    static void Load(ClientStore &store, const QString &iniFile, CtlResult &result);

    // How long a change waits for the keyring to keep or drop a password.
    static constexpr int KeyringWaitMs = 30 * 1000;

private:
    CtlResult Add(const CtlRequest &request);
    CtlResult Set(const CtlRequest &request);
    CtlResult Remove(const CtlRequest &request);
    // Keeps the password of a host whose section is written; false (result says why)
    // when it is not kept.
    bool KeepPassword(const QString &name, const QString &password, CtlResult &result);
    // Whether tarvio.ini holds a section of this name that loading passed over.
    bool HasUnreadSection(const QString &name) const;
    // Saves the row's host; false (result says why) when tarvio.ini was not changed.
    bool SaveRow(int row, CtlResult &result);

    ClientStore &m_store;
    HostPasswords &m_passwords;
};
