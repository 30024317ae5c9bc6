// SPDX-License-Identifier: MIT
#pragma once

#include "UserHosts.h"

#include <QString>

#include <optional>

// What "tarvioctl hosts add|set" was given for a host: each field that is set replaces
// the host's own, the others stay as they are.
struct UserHostOptions
{
    std::optional<UserHost::Protocol> protocol;
    std::optional<QString> server;
    std::optional<QString> urlTemplate;
    std::optional<QString> success;
    std::optional<QString> user;
    std::optional<UserHost::Family> family;

    bool any() const { return protocol || server || urlTemplate || success || user || family; }
    bool operator==(const UserHostOptions &other) const;
};

// The host with the options applied. A new protocol drops the values of the old one.
UserHost ApplyUserHostOptions(UserHost host, const UserHostOptions &options);

// Why the options cannot be used, as one line for standard error; empty when they can.
// The values given are checked each for itself (a server no update URL comes of, a
// template without a placeholder, a broken success expression, a value tarvio.ini would
// give back changed), and when the protocol is known, an option of the other protocol
// is refused. What a host lacks is UserHostLine's.
QString UserHostOptionsProblem(const UserHostOptions &options,
                               std::optional<UserHost::Protocol> protocol);

// The first thing that keeps the host from being stored and sent, as one line for
// standard error naming the option to mend; empty when it can be.
QString UserHostLine(const UserHost &host);
