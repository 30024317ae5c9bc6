// SPDX-License-Identifier: MIT
#pragma once

#include <QProcessEnvironment>
#include <QString>

// Where the password in use came from.
enum class PasswordSource
{
    None,         // no password is stored
    Credential,   // the service's systemd credential ($CREDENTIALS_DIRECTORY/password)
    PasswordFile, // the file TARVIO_PASSWORD_FILE names
    Keyring,      // the desktop keyring
    SettingsFile  // tarvio.ini's enciphered entry
};

// A password handed to the program from outside its own stores: a systemd credential
// first, then TARVIO_PASSWORD_FILE. Never written back anywhere.
struct PasswordOverride
{
    PasswordSource source = PasswordSource::None; // None: neither is there
    QString path;
    QString password;
    QString problem; // the file is named but cannot serve, as a sentence for the status log
};

// The longest first line a password file may have, in bytes.
constexpr int MaxPasswordFileLine = 4096;

PasswordOverride FindPasswordOverride(const QProcessEnvironment &env);

// Where the password in use comes from: the override when it serves, else the entry.
struct PasswordOrigin
{
    PasswordSource source = PasswordSource::None;
    QString path; // the override's file
};
enum class PasswordEntry;
PasswordOrigin OriginOf(const PasswordOverride &given, PasswordEntry entry);

// The first line of the file without its line end (LF or CR LF); empty with problem set
// when the file cannot be read, its first line is empty or too long, or it is no UTF-8.
QString ReadPasswordFile(const QString &path, QString *problem);

// "the desktop keyring", "tarvio.ini (enciphered)", ...: for tarvioctl status.
QString PasswordSourceText(PasswordSource source, const QString &path);
// "keyring", "file", ...: for scripts.
QString PasswordSourceName(PasswordSource source);
