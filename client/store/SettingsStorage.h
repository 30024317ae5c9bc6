// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

class clsINI;
class DomainList;
class Settings;

// Moving the settings record and the domain list between tarvio.ini and the objects the
// window binds to. The store's CipherKey must be set before (see LoadServerSettings).
//
// Each returns the problems it met as sentences for the status log (kind "error"):
// damaged values, repeated update URLs, missing entries, a file that could not be
// written. Loading goes on past a damaged value and keeps what it could load; a value
// that cannot be loaded leaves its setting as it was.

// The enciphered password entry is read without the usual 254-character limit, so that
// passwords longer than 28 characters come back whole.
constexpr int PasswordReadLimit = 65535;

QStringList LoadSettings(clsINI &ini, Settings &settings);
QStringList SaveSettings(clsINI &ini, const Settings &settings);
QStringList LoadDomainList(clsINI &ini, DomainList &list);
QStringList SaveDomainList(clsINI &ini, const DomainList &list);

// The account alone: the user name and the enciphered password entry; nothing else of
// the file is touched.
QStringList SaveAccount(clsINI &ini, const QString &userName, const QString &password);

// Sets the check mark of the stored entries whose host name is host (any letter case) by
// writing their Enabled keys alone, so that nothing else of the file changes, a damaged
// entry included. matched: the entries of that name; changed: those whose mark changed.
QStringList SaveDomainEnabled(clsINI &ini, const QString &host, bool enabled, int &matched,
                              int &changed);
// Writes the recorded address of every stored entry whose update URL is the key of a row
// of list, where it differs from the row's; nothing else of the file changes.
QStringList SaveDomainAddresses(clsINI &ini, const DomainList &list);
