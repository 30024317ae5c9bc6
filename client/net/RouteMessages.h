// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayView>
#include <QHostAddress>
#include <QList>

// One IPv4 or IPv6 change the kernel announced on its routing socket.
struct RouteEvent
{
    enum class Kind
    {
        AddressAdded,
        AddressRemoved,
        RouteChanged,
        // Announcements were dropped (the socket's buffer overflowed, a datagram was cut
        // short): anything may have changed.
        MessagesLost,
    };

    Kind kind = Kind::MessagesLost;
    int interfaceIndex = 0; // 0 when the message names no interface
    QHostAddress address;   // the interface address, or the route's destination
    int prefixLength = 0;
    // A route of the main table through a router: that router, and the route's metric.
    QHostAddress gateway;
    quint32 metric = 0;
    // An address's flags (IFA_F_TEMPORARY, IFA_F_DEPRECATED, IFA_F_TENTATIVE, ...) and its
    // preferred lifetime in seconds (0xffffffff: for ever) when the kernel tells it.
    quint32 addressFlags = 0;
    quint32 preferredLifetime = 0xffffffff;

    bool operator==(const RouteEvent &other) const
    {
        return kind == other.kind && interfaceIndex == other.interfaceIndex &&
               address == other.address && prefixLength == other.prefixLength &&
               gateway == other.gateway && metric == other.metric &&
               addressFlags == other.addressFlags && preferredLifetime == other.preferredLifetime;
    }
};

// Reads one datagram of the kernel's routing socket (a run of netlink messages) and
// returns the IPv4 and IPv6 address and route changes it announces, in order. Left out,
// because they can never carry the machine's Internet address: loopback addresses
// (127.0.0.0/8, ::1, host scope), link-local addresses and routes (fe80::/10, link
// scope), the kernel's own table of local and broadcast routes, multicast and cached
// routes, and every other family or message type. A message whose lengths do not add up ends the
// reading: what came before it is kept, nothing after it is trusted.
QList<RouteEvent> ParseRouteMessages(QByteArrayView datagram);
