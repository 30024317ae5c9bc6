// SPDX-License-Identifier: MIT
#pragma once

#include "SecretStore.h"

#include <QByteArray>
#include <QString>

#include <optional>

// What the client and its keyring helper say to each other over the helper's standard
// input and output: one request in, one answer out, each a QDataStream record. The
// password crosses only these pipes, never a command line, the environment or a file.
struct KeyringRequest
{
    enum class Kind : qint32
    {
        Read,
        Write,
        Remove
    };
    Kind kind = Kind::Read;
    QString key;    // the item's key
    QString secret; // for Write only
};

QByteArray EncodeRequest(const KeyringRequest &request);
// Nothing for a record that is cut short, damaged or of an unknown kind.
std::optional<KeyringRequest> DecodeRequest(const QByteArray &record);

QByteArray EncodeAnswer(const SecretAnswer &answer);
std::optional<SecretAnswer> DecodeAnswer(const QByteArray &record);

// Overwrites a buffer that held a password before it is let go.
void Wipe(QByteArray &buffer);
