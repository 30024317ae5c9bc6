// SPDX-License-Identifier: MIT
#pragma once

#include "HostUpdateOutcome.h"

#include <QList>
#include <QString>
#include <QStringList>

// The dyndns2 update protocol that most dynamic-DNS providers speak: one GET with HTTP
// basic authentication updates one or more hosts of an account, and the answer has one
// line per host, in the order of the request. Plain functions without a network: the
// engine makes the request (with the program's User-Agent) and hands the answer over
// whatever its HTTP status, since providers send "911" with a 500.
namespace Dyndns2Protocol {

// The least wait after "911" or "dnserr", as the protocol asks of its clients.
inline constexpr int ProviderTroubleWaitSeconds = 30 * 60;

// The update URL: "https://SERVER/nic/update?hostname=NAME[,NAME...]&myip=ADDRESS[,ADDRESS6]".
// The server is a host name with an optional port (https is used), or an http or https
// URL: without a path "/nic/update" is added, with one that path is the update's (for a
// provider whose endpoint lives elsewhere). Names and addresses are percent-encoded, the
// commas between them are not. myip carries the IPv4 address, the IPv6 one, or both in
// that order; without either it is left out. Empty when the server is not usable.
QString updateRequest(const QString &server, const QStringList &hostNames, const QString &address,
                      const QString &address6);

// Reads the answer to a request for these hosts, one outcome per host in their order.
// The first word of each line decides; blank lines are skipped. A single refusal or
// trouble line for several hosts is the account's answer and holds for each of them (a
// "badauth" comes once); a host without a line of its own is otherwise tried again
// later. Without a known word a 401 or 403 status counts as a refused login.
QList<HostUpdateOutcome> readAnswer(const QString &answer, qsizetype hostCount,
                                    int httpStatus = 200);

} // namespace Dyndns2Protocol
