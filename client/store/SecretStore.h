// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <functional>

// One item in a secret store: the account's password, by the user name and the settings
// file it belongs to, so that two set-ups of one user do not share an item; or, with
// host set, the password of that user-added host of the settings file.
struct SecretAccount
{
    QString userName;
    QString settingsFile;
    QString host; // empty: the account's own item
};

struct SecretAnswer
{
    enum class Outcome
    {
        Done,     // read (secret holds it), stored or removed
        Missing,  // the store holds no item for the account
        Refused,  // the store or its user refused, or it failed (reason says why)
        NoKeyring // no store answered
    };
    Outcome outcome = Outcome::NoKeyring;
    QString secret;
    QString reason;
};

// Where passwords are kept outside tarvio.ini: the desktop keyring. Every call answers
// later, from the event loop, never inside the call; an answer may take as long as the
// user takes to unlock the keyring.
class SecretStore
{
public:
    using Answer = std::function<void(const SecretAnswer &)>;

    virtual ~SecretStore() = default;

    // Whether a store answers at all, within a short bound; asked once, the answer kept.
    virtual void Probe(std::function<void(bool)> answer) = 0;
    virtual void Read(const SecretAccount &account, Answer answer) = 0;
    virtual void Write(const SecretAccount &account, const QString &secret, Answer answer) = 0;
    // Missing when there was no item to remove.
    virtual void Remove(const SecretAccount &account, Answer answer) = 0;
};
