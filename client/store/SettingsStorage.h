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
