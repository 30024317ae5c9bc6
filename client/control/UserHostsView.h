// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonArray>
#include <QString>

class HostPasswords;
struct HostState;
class UserHostList;

// How tarvioctl shows the hosts the user added, in hosts list and in status: the same
// states as the provider's hosts, and each family's confirmed address.

// "last try 2027-01-03 14:05, refused; next try 14:35: 911 server busy", in local time.
QString HostAttemptText(const HostState &state);

// One object a host, with where its password is kept as passwords say. withTemplate adds
// the update URL as written, which may hold the account's token; otherwise a URL host
// shows only the URL's server.
QJsonArray UserHostsJson(const UserHostList &hosts, HostPasswords &passwords, bool withTemplate);

// A line a host: check mark, name, protocol and server, families, confirmed addresses
// and status in columns; below it, with the configuration the URL, success words and
// user, with attempts how the last attempt ended.
// passwords: where each password is kept, with the configuration.
QString UserHostsText(const UserHostList &hosts, HostPasswords &passwords, bool withConfiguration,
                      bool withAttempts);

// The checked hosts whose last attempt the provider refused or did not answer.
int UserHostsNotUpdated(const UserHostList &hosts);
