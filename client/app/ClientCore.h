// SPDX-License-Identifier: MIT
#pragma once

#include "AppPaths.h"
#include "ClientControl.h"
#include "ClientStore.h"
#include "DomainList.h"
#include "HostPasswords.h"
#include "HostResolver.h"
#include "HttpClient.h"
#include "IdleHeapTrim.h"
#include "JournalWriter.h"
#include "KeyringSecretStore.h"
#include "LogFileWriter.h"
#include "NetworkWatcher.h"
#include "PasswordKeeper.h"
#include "ServerSettings.h"
#include "Settings.h"
#include "SleepDetector.h"
#include "StatusLog.h"
#include "UpdateEngine.h"
#include "clsINI.h"

#include <optional>

class SingleInstance;

// The running client's work, with or without a window: tarvio.ini and its servers, the
// settings, the domain list, the status log with its monthly file and, where nobody sees
// a window, its journal lines on standard error; the engine and its timer, the answers
// to tarvioctl, and the watch on network changes, sleep and the home router. Both the
// window's main and tarvioctl run compose the client from this; whoever runs the start
// and stop sequences calls the steps below in their order.
class ClientCore
{
public:
    // Opens tarvio.ini and makes every part; nothing is loaded or asked yet but the
    // start-up's IP-check page, which goes out at once. unseen: nobody can see a window
    // (no display, or none at all), so the status entries also go to standard error, as
    // they do under systemd's journal.
    ClientCore(SingleInstance &instance, const AppPaths &paths, bool unseen);
    ClientCore(const ClientCore &) = delete;
    ClientCore &operator=(const ClientCore &) = delete;

    // The check timer and the watch on network changes and wakes: from before the start
    // sequence's detection, so that a link coming up meanwhile is checked after it.
    void StartWatching();

    // The start sequence's steps that are not a window's, in their order.
    void LoadSettingsAndDomains();
    void DetectAddress();
    void CheckHostsAtStart() { m_engine.checkHostsAtStart(); }
    // After the start sequence: what the network watch could not do, and the home
    // router, once the settings have said whether to ask it.
    void AfterStartUp();

    // Every close attempt: the running request is cancelled, settings and domain list are
    // saved.
    void CloseAttempt();
    // The close that goes through: the engine's work ends.
    void Unload() { m_engine.shutDown(); }
    // After the main loop: the last save may still be on its way into the keyring;
    // tarvio.ini holds the password until the keyring has it, so a keyring that takes
    // longer loses nothing.
    void FinishSaving();

    Settings &settings() { return m_settings; }
    DomainList &domains() { return m_domains; }
    ClientStore &store() { return m_store; }
    StatusLog &log() { return m_log; }
    UpdateEngine &engine() { return m_engine; }
    HttpClient &http() { return m_http; }
    const ServerSettings &servers() const { return m_servers; }

private:
    AppPaths m_paths;
    clsINI m_ini;
    ServerSettings m_servers;
    Settings m_settings;
    DomainList m_domains;
    StatusLog m_log;
    std::optional<JournalWriter> m_journal;
    ClientStore m_store;
    // The password: a credential or password file handed in, else the desktop keyring
    // where one answers, else tarvio.ini's enciphered entry.
    KeyringSecretStore m_keyring;
    PasswordKeeper m_passwords;
    // The user-added hosts' passwords, where the account's is kept.
    HostPasswords m_hostPasswords;
    LogFileWriter m_logFile;
    HttpClient m_http;
    SystemHostResolver m_resolver;
    UpdateEngine m_engine;
    IdleHeapTrim m_heapTrim;
    ClientControl m_control;
    SystemSleepClocks m_sleepClocks;
    NetworkWatcher m_networkWatcher;
};
