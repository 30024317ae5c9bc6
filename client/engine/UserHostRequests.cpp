// SPDX-License-Identifier: MIT
#include "UserHostRequests.h"

#include "Dyndns2Protocol.h"

#include <QStringList>

#include <algorithm>

UserHostAddresses SendableAddresses(const UserHost &host, const UserHostAddresses &current)
{
    UserHostAddresses sendable;
    if (host.sendsIPv4())
        sendable.ipv4 = current.ipv4;
    if (host.sendsIPv6())
        sendable.ipv6 = current.ipv6;
    return sendable;
}

bool ChangesConfirmedAddress(const UserHostEntry &entry, const UserHostAddresses &sent)
{
    return (!sent.ipv4.isEmpty() && sent.ipv4 != entry.confirmedIPv4) ||
           (!sent.ipv6.isEmpty() && sent.ipv6 != entry.confirmedIPv6);
}

UserHostTurn TurnOf(const UserHostEntry &entry, const UserHostAddresses &current, bool force,
                    const QDateTime &now)
{
    const UserHostAddresses sendable = SendableAddresses(entry.host, current);
    if (sendable.isEmpty())
        return UserHostTurn::NoAddress;
    if (force)
        return UserHostTurn::Send;
    if (entry.state.outcome == HostOutcome::Stopped)
        return UserHostTurn::Stopped;
    if (entry.state.waitsAt(now))
        return UserHostTurn::Waits;
    if (ChangesConfirmedAddress(entry, sendable) || entry.state.notUpdated())
        return UserHostTurn::Send;
    return UserHostTurn::UpToDate;
}

namespace {

bool SharesRequest(const UserHostRequest &request, const OutgoingHost &host)
{
    const OutgoingHost &first = request.first();
    return first.entry.host.protocol == UserHost::Protocol::Dyndns2 &&
           host.entry.host.protocol == UserHost::Protocol::Dyndns2 &&
           request.hosts.size() < UserHostRequest::MaxHostsPerRequest &&
           first.entry.host.server.trimmed().compare(host.entry.host.server.trimmed(),
                                                     Qt::CaseInsensitive) == 0 &&
           first.entry.host.user == host.entry.host.user && first.password == host.password &&
           first.addresses == host.addresses;
}

void SetUrl(UserHostRequest &request)
{
    const OutgoingHost &first = request.first();
    const UserHost &host = first.entry.host;
    if (host.protocol == UserHost::Protocol::Url) {
        request.problem = CustomUrlProtocol::templateProblem(host.urlTemplate);
        if (request.problem.isEmpty() && !request.success.parse(host.success)) {
            request.problem = QStringLiteral("the success words cannot be read: ") +
                              request.success.errorString();
        }
        if (request.problem.isEmpty()) {
            request.url = CustomUrlProtocol::updateRequest(host.urlTemplate, first.addresses.ipv4,
                                                           first.addresses.ipv6, first.password);
        }
        return;
    }
    QStringList names;
    for (const OutgoingHost &outgoing : request.hosts)
        names << outgoing.entry.host.name;
    request.url = Dyndns2Protocol::updateRequest(host.server, names, first.addresses.ipv4,
                                                 first.addresses.ipv6);
    if (request.url.isEmpty()) {
        request.problem = QStringLiteral("the server \"") + host.server +
                          QStringLiteral("\" cannot be used for an update");
    }
}

} // namespace

QList<UserHostRequest> GroupUserHostRequests(const QList<OutgoingHost> &hosts)
{
    QList<UserHostRequest> requests;
    for (const OutgoingHost &host : hosts) {
        auto shared = std::find_if(requests.begin(), requests.end(), [&](const UserHostRequest &r) {
            return SharesRequest(r, host);
        });
        if (shared != requests.end())
            shared->hosts.append(host);
        else
            requests.append(UserHostRequest{{host}, {}, {}, {}});
    }
    for (UserHostRequest &request : requests)
        SetUrl(request);
    return requests;
}
