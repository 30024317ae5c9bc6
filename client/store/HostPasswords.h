// SPDX-License-Identifier: MIT
#pragma once

#include "PasswordSource.h"
#include "SecretStore.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>

class Settings;
class StatusLog;
class clsINI;

// The passwords of the hosts the user added, kept where the account's password is kept:
// with the keyring chosen ([Main] PasswordStore) and a keyring that answers, as an item
// of its own per host (its key names the host and tarvio.ini, so it clashes neither with
// the account's item nor with another set-up's), the host's Password entry then holding
// the keyring marker; otherwise in that entry, enciphered as the account's entry is.
//
// Nothing is lost: a password goes into the file first and leaves it only once the
// keyring has confirmed that it keeps it; an item that cannot be read is left as it is,
// marker included. Host names are compared without regard to case, as the sections are.
//
// Every answer comes later from the event loop, never inside the call, as SecretStore's.
// The operations on one host run one after the other in the order asked. The answers'
// reasons are sentences for the caller to show; a password kept in the file because the
// keyring would not keep it is said in the status log (a warning) and answered Done.
class HostPasswords : public QObject
{
    Q_OBJECT

public:
    // keyring may be null: no keyring on this machine. The settings give the choice of
    // store and are read at each operation.
    HostPasswords(clsINI &ini, Settings &settings, StatusLog &log, SecretStore *keyring);

    // Done with the secret; Missing when the host has none kept (or the keyring lost it);
    // Refused with a reason (the keyring would not give it, no keyring answered). A password
    // that the file kept while no keyring answered moves into the keyring after the first
    // read that finds the keyring chosen and answering (tried once per run).
    void Read(const QString &hostName, SecretStore::Answer answer);
    // Keeps the password. The host's section must exist (save the host first); Refused
    // when it does not or tarvio.ini cannot be written. An empty password removes it.
    void Write(const QString &hostName, const QString &password, SecretStore::Answer answer);
    // Removes the password from the file and the keyring's item: call it before the
    // host's section goes. Refused when the keyring would not remove its item (the
    // file's entry is removed all the same).
    void Remove(const QString &hostName, SecretStore::Answer answer);

    // Runs events until every answer is in; false when timeoutMs passed.
    bool Finish(int timeoutMs);
    bool busy() const { return m_waiting > 0; }

    // Where the host's password is now, as tarvio.ini's entry says: Keyring, SettingsFile
    // or None.
    PasswordSource sourceOf(const QString &hostName);

signals:
    void answered();

private:
    struct Queue
    {
        std::deque<std::function<void()>> operations;
        bool running = false;
    };

    void enqueue(const QString &hostName, SecretStore::Answer answer,
                 std::function<void(const SecretStore::Answer &done)> operation);
    void pump(const QString &key);
    SecretAccount account(const QString &hostName) const;
    void read(const QString &hostName, const SecretStore::Answer &done);
    void write(const QString &hostName, const QString &password, const SecretStore::Answer &done);
    // moving: a password the file kept, moved by a read; said once it moved, and nothing
    // said when it stays in the file (the next write says why).
    void moveIntoKeyring(const QString &hostName, const QString &password);
    void writeKeyring(const QString &hostName, const QString &password, bool moving,
                      const SecretStore::Answer &done);
    void remove(const QString &hostName, bool keyringHeldIt, const SecretStore::Answer &done);
    // Asks the keyring to remove the host's item, when one answers.
    void removeItem(const QString &hostName, bool required, const SecretStore::Answer &done);

    clsINI &m_ini;
    Settings &m_settings;
    StatusLog &m_log;
    SecretStore *m_keyring;
    QHash<QString, Queue> m_queues; // by the host's name in lower case
    QSet<QString> m_moveTried;      // hosts whose file-kept password a read tried to move
    int m_waiting = 0;
};
