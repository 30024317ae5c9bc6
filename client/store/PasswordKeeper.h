// SPDX-License-Identifier: MIT
#pragma once

#include "PasswordSource.h"
#include "SecretStore.h"
#include "SettingsStorage.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class Settings;
class StatusLog;
class clsINI;

// Where the account's password lives, and keeping it there. A password handed in from
// outside (a systemd credential, TARVIO_PASSWORD_FILE) wins and is never written back.
// Otherwise, with the keyring chosen ([Main] PasswordStore) and a keyring that answers,
// the password lives in the keyring and tarvio.ini's entry holds the keyring marker; the
// first save moves an enciphered entry there. Without a keyring, or with the file
// chosen, the entry holds the password enciphered, as it always has.
//
// The keyring answers asynchronously, perhaps only after the user has unlocked it: while
// the password is being read, Settings::passwordPending() is true and the password is
// empty. An item that cannot be read is reported and left as it is, marker included;
// the file holds the password until the keyring has confirmed that it keeps it.
class PasswordKeeper : public QObject
{
    Q_OBJECT

public:
    // keyring may be null: no keyring on this machine.
    PasswordKeeper(clsINI &ini, Settings &settings, StatusLog &log, SecretStore *keyring,
                   PasswordOverride given);

    // After the settings were loaded, with the form of the password entry they found.
    // Without readStored the keyring's item is not read: a command that replaces the
    // password (login) needs only to know where it goes.
    void Loaded(PasswordEntry entry, bool readStored = true);
    // The password's part of a save; the problems of the file's writes, for the status log.
    QStringList Save();
    // Runs events until every answer of the keyring is in; false when timeoutMs passed.
    bool Finish(int timeoutMs);
    bool busy() const { return m_waiting > 0; }

    PasswordOrigin origin() const { return OriginOf(m_override, m_entry); }

signals:
    void answered();

private:
    enum class Keyring
    {
        Unknown,
        Asking,
        Present,
        Absent
    };

    bool usesOverride() const;
    SecretAccount account() const;
    // Runs then once it is known whether a keyring answers.
    void whenProbed(std::function<void()> then);
    void readKeyring();
    QStringList writeFile(const QString &password);
    QStringList writeKeyring(const QString &password);
    void sayNoKeyring(const QString &password);
    void report(const QStringList &problems);
    void settle();

    clsINI &m_ini;
    Settings &m_settings;
    StatusLog &m_log;
    SecretStore *m_keyring;
    PasswordOverride m_override;

    PasswordEntry m_entry = PasswordEntry::None;
    QString m_filePassword;          // what the enciphered entry holds
    bool m_loadedEnciphered = false; // the file held the password when it was loaded
    Keyring m_keyringState = Keyring::Unknown;
    std::vector<std::function<void()>> m_afterProbe;
    std::optional<QString> m_keyringHolds; // for m_keyringAccount, as far as known
    SecretAccount m_keyringAccount;
    bool m_writing = false;
    bool m_saveAfterWrite = false;
    bool m_saveAfterProbe = false;
    bool m_saidNoKeyring = false;
    int m_waiting = 0;
};
