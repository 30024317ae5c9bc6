// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class clsINI;

// A host the user added at a provider of their choice, beside the account's downloaded
// hosts. Each one is a section of its own in tarvio.ini, "[Host NAME]", so that the
// [Domains] rows stay as they are and a copy of an earlier release, which reads only the
// sections it knows and writes back the others as they stand, goes on working with the
// provider's hosts.
//
// The record holds no password: HostPasswords keeps it where the account's password is
// kept (the keyring, or the section's Password entry enciphered).
struct UserHost
{
    enum class Protocol
    {
        Dyndns2, // "dyndns2": Server, User
        Url,     // "url": URL (the template), Success, and User when it asks for a login
    };
    // The address families the host is updated with.
    enum class Family
    {
        IPv4, // "ipv4"
        IPv6, // "ipv6"
        Both, // "both"
    };

    QString name;
    Protocol protocol = Protocol::Dyndns2;
    QString server;      // dyndns2: the provider's host name or URL
    QString urlTemplate; // url: the update URL with {address} and {address6}
    QString success;     // url: the success words or /expression/, as the user wrote them
    QString user;        // the login's user name; empty: none
    Family family = Family::IPv4;
    bool enabled = true;

    // Whether updates of the host carry each family's address.
    bool sendsIPv4() const { return family != Family::IPv6; }
    bool sendsIPv6() const { return family != Family::IPv4; }

    bool operator==(const UserHost &other) const;
};

// The words as tarvio.ini and the command line write them, and back; false for another.
QString ProtocolName(UserHost::Protocol protocol);
bool ParseProtocolName(const QString &name, UserHost::Protocol *protocol);
QString FamilyName(UserHost::Family family);
bool ParseFamilyName(const QString &name, UserHost::Family *family);

// Why the name cannot be a host's: empty when it can (letters, digits, '-', '_' and dots
// between labels, at most 253 characters).
QString HostNameProblem(const QString &name);

// Why the value cannot be kept in a host's section as given (a line break, blanks at its
// ends, enclosing quotes, more than 2048 characters); empty when it can.
QString UserHostValueProblem(const QString &value);

// The host's section in tarvio.ini: "Host NAME".
QString UserHostSection(const QString &name);
// Whether tarvio.ini has the host's section (any letter case), readable or not.
bool HasUserHostSection(clsINI &ini, const QString &name);

// Every [Host NAME] section in file order. A section that cannot be read (a bad name, an
// unknown protocol or family, a missing server or URL) is passed over with a sentence for
// the status log and left in the file as it stands.
QStringList LoadUserHosts(clsINI &ini, QList<UserHost> &hosts);
// Writes the host's section, in one write, with the keys of its protocol only (a key of
// the other protocol is removed). Nothing is written when a value cannot be stored as
// given (a line break, blanks at its ends, too long).
QStringList SaveUserHost(clsINI &ini, const UserHost &host);
// Removes the host's section; false when there is none.
bool RemoveUserHost(clsINI &ini, const QString &name, QStringList *problems);
