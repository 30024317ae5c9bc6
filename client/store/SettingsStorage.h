// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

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

// What the password entry holds.
enum class PasswordEntry
{
    None,       // no entry, or an empty one
    Enciphered, // the password itself, enciphered
    Keyring     // the keyring marker: the password is in the desktop keyring
};

// The keyring marker as the entry's value: a pair of quotes, which a reader that knows no
// marker takes off and finds an empty password behind, never a wrong one.
extern const QString KeyringMarker;

// entry, when given, gets the form of the password entry; the marker loads as an empty
// password.
QStringList LoadSettings(clsINI &ini, Settings &settings, PasswordEntry *entry = nullptr);
// withPassword false leaves the password entry as it stands (its keeper writes it).
QStringList SaveSettings(clsINI &ini, const Settings &settings, bool withPassword = true);
// Writes only the values that differ from what tarvio.ini gives now: a command that
// changes one setting adds no other key, and leaves a damaged value to the user.
QStringList SaveChangedSettings(clsINI &ini, const Settings &settings, bool withPassword = true);

// The password entry alone: the enciphered password, or the keyring marker.
QStringList SavePasswordEntry(clsINI &ini, const QString &password);
QStringList SaveKeyringMarker(clsINI &ini);
// The same entry, "Password", in another section whose names stay plain (a user-added
// host's): the password enciphered in the same two layers under the same key, or the
// keyring marker. password, when given, gets the deciphered password.
PasswordEntry LoadSectionPassword(clsINI &ini, const QString &section, QString *password);
QStringList SaveSectionPassword(clsINI &ini, const QString &section, const QString &password);
QStringList SaveSectionKeyringMarker(clsINI &ini, const QString &section);
QStringList RemoveSectionPassword(clsINI &ini, const QString &section);
// The user name alone.
QStringList SaveUserName(clsINI &ini, const QString &userName);
QStringList LoadDomainList(clsINI &ini, DomainList &list);
QStringList SaveDomainList(clsINI &ini, const DomainList &list);

// The account alone: the user name and the enciphered password entry; nothing else of
// the file is touched.
QStringList SaveAccount(clsINI &ini, const QString &userName, const QString &password);

// What SaveDomainEnabled found for one of the hosts it was given.
struct HostMark
{
    QString storedName;   // the name as the first matching entry stores it; empty: no entry
    bool changed = false; // the mark of an entry of that name changed
};

// Sets the check mark of the stored entries whose host name is one of hosts (any letter
// case) by writing their Enabled keys alone (and, for a refused host checked again, the
// end of its wait), so that nothing else of the file changes, a damaged entry included;
// in one write. When one of the hosts has no entry, nothing is written. marks: one for
// each of hosts, in their order.
QStringList SaveDomainEnabled(clsINI &ini, const QStringList &hosts, bool enabled,
                              QVector<HostMark> &marks);
// Writes the recorded address and the state of the last attempt of every stored entry
// whose update URL is the key of a row of list, where they differ from the row's; nothing
// else of the file changes.
QStringList SaveDomainOutcomes(clsINI &ini, const DomainList &list);
