// SPDX-License-Identifier: MIT
#pragma once

#include "KeyringExchange.h"
#include "SecretStore.h"

#include <QObject>

#include <optional>
#include <vector>

// The desktop keyring: a Secret Service (GNOME Keyring, KWallet's Secret Service,
// KeePassXC) on the session bus. One item per account under the service "Tarvio Update",
// its key naming the user and the settings file, and one per user-added host, its key
// naming the host and the settings file.
//
// Each read or write runs in a short-lived helper program, tarvio-keyring, that links the
// keyring library: the client keeps none of that library's code, bus connection or
// threads, and the password passes only over the helper's standard input and output.
//
// Probe asks the Secret Service itself for its collections, once, with a bound of
// ProbeTimeoutMs: a bus without one, or one that does not answer in time, is no keyring.
// A locked keyring answers the probe at once; a read or write then waits for as long as
// the user takes to unlock it, without holding up anything else.
class KeyringSecretStore : public QObject, public SecretStore
{
    Q_OBJECT

public:
    static constexpr int ProbeTimeoutMs = 2000;

    // The helper is looked for in ../libexec beside the program unless named here.
    explicit KeyringSecretStore(QString helper = DefaultHelper(), QObject *parent = nullptr);

    void Probe(std::function<void(bool)> answer) override;
    void Read(const SecretAccount &account, Answer answer) override;
    void Write(const SecretAccount &account, const QString &secret, Answer answer) override;
    void Remove(const SecretAccount &account, Answer answer) override;

    // The item's key, as the keyring shows it: "USER (FILE)" for an account, "HOST (FILE)
    // [Host]" for a host. A host's key alone ends in ']' and a host name holds no blank,
    // so no two items share a key.
    static QString ItemKey(const SecretAccount &account);
    static QString DefaultHelper();

private:
    void Ask(const KeyringRequest &request, Answer answer);

    QString m_helper;
    std::optional<bool> m_present;
    std::vector<std::function<void(bool)>> m_waiting;
};
