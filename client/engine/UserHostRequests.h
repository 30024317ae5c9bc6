// SPDX-License-Identifier: MIT
#pragma once

#include "CustomUrlProtocol.h"
#include "UserHostList.h"

#include <QDateTime>
#include <QList>
#include <QString>

// The addresses an update of a user host can carry; each is empty while its family has no
// usable (Internet) address.
struct UserHostAddresses
{
    QString ipv4;
    QString ipv6;
    bool isEmpty() const { return ipv4.isEmpty() && ipv6.isEmpty(); }
    bool operator==(const UserHostAddresses &other) const
    {
        return ipv4 == other.ipv4 && ipv6 == other.ipv6;
    }
};

// The current addresses of the host's families.
UserHostAddresses SendableAddresses(const UserHost &host, const UserHostAddresses &current);
// Whether a sendable address differs from the one the provider last confirmed.
bool ChangesConfirmedAddress(const UserHostEntry &entry, const UserHostAddresses &sent);

// What a run does with an enabled user host.
enum class UserHostTurn
{
    Send,
    UpToDate,  // the provider confirmed the current addresses and the last attempt did too
    Waits,     // refused, and its wait is not over
    Stopped,   // refused for good until the user acts
    NoAddress, // none of its families has a usable address
};
// A forced run sends every host that has an address; a stopped host and a waiting one only
// then.
UserHostTurn TurnOf(const UserHostEntry &entry, const UserHostAddresses &current, bool force,
                    const QDateTime &now);

// A host that goes out in this run.
struct OutgoingHost
{
    int row = -1;
    UserHostEntry entry;
    UserHostAddresses addresses;
    QString password; // the login's; empty without one
};

// One update request. dyndns2 hosts of one server and login with the same addresses share
// a request, up to MaxHostsPerRequest of them; a URL host goes alone.
struct UserHostRequest
{
    static constexpr int MaxHostsPerRequest = 20;

    QList<OutgoingHost> hosts;
    QString url;     // empty when the host's server, template or success words cannot be used
    QString problem; // why not, then
    CustomUrlProtocol::SuccessRule success; // a URL host's
    const OutgoingHost &first() const { return hosts.first(); }
};

// The requests for these hosts, in the order of their first host.
QList<UserHostRequest> GroupUserHostRequests(const QList<OutgoingHost> &hosts);
