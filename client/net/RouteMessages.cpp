// SPDX-License-Identifier: MIT
#include "RouteMessages.h"

#include <cstring>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>

namespace {

// The datagram comes straight from a socket buffer, so nothing in it is aligned for us:
// every header is copied out before it is read.
template <typename T> bool ReadAt(QByteArrayView data, qsizetype offset, T *out)
{
    if (offset < 0 || offset > data.size() || data.size() - offset < qsizetype(sizeof(T)))
        return false;
    std::memcpy(out, data.data() + offset, sizeof(T));
    return true;
}

constexpr qsizetype Align(qsizetype length)
{
    return (length + NLMSG_ALIGNTO - 1) & ~qsizetype(NLMSG_ALIGNTO - 1);
}

// The attributes that follow a message's fixed header. Reading stops at the first
// attribute whose length does not fit.
struct Attributes
{
    QByteArrayView payload[RTA_MAX + 1] = {};

    explicit Attributes(QByteArrayView area)
    {
        qsizetype offset = 0;
        rtattr header{};
        while (ReadAt(area, offset, &header)) {
            const qsizetype length = header.rta_len;
            if (length < qsizetype(sizeof(rtattr)) || length > area.size() - offset)
                return;
            if (header.rta_type <= RTA_MAX)
                payload[header.rta_type] =
                    area.sliced(offset + Align(sizeof(rtattr)), length - Align(sizeof(rtattr)));
            offset += Align(length);
        }
    }

    bool ipv4(int type, QHostAddress *out) const
    {
        const QByteArrayView value = payload[type];
        if (value.size() != 4)
            return false;
        quint32 networkOrder = 0;
        std::memcpy(&networkOrder, value.data(), 4);
        *out = QHostAddress(ntohl(networkOrder));
        return true;
    }

    bool number(int type, quint32 *out) const
    {
        const QByteArrayView value = payload[type];
        if (value.size() != 4)
            return false;
        std::memcpy(out, value.data(), 4);
        return true;
    }
};

bool IsLoopback(const QHostAddress &address)
{
    return address.isInSubnet(QHostAddress(QHostAddress::LocalHost), 8);
}

bool ReadAddress(quint16 type, QByteArrayView message, RouteEvent *event)
{
    ifaddrmsg header{};
    if (!ReadAt(message, 0, &header) || header.ifa_family != AF_INET ||
        header.ifa_scope == RT_SCOPE_HOST || header.ifa_prefixlen > 32)
        return false;
    const Attributes attributes(message.sliced(Align(sizeof header)));
    // On a point-to-point link IFA_ADDRESS is the peer; IFA_LOCAL is always our own.
    if (!attributes.ipv4(IFA_LOCAL, &event->address) &&
        !attributes.ipv4(IFA_ADDRESS, &event->address))
        return false;
    if (IsLoopback(event->address))
        return false;
    event->kind =
        type == RTM_NEWADDR ? RouteEvent::Kind::AddressAdded : RouteEvent::Kind::AddressRemoved;
    event->interfaceIndex = int(header.ifa_index);
    event->prefixLength = header.ifa_prefixlen;
    return true;
}

bool ReadRoute(QByteArrayView message, RouteEvent *event)
{
    rtmsg header{};
    if (!ReadAt(message, 0, &header) || header.rtm_family != AF_INET ||
        (header.rtm_flags & RTM_F_CLONED) || header.rtm_dst_len > 32)
        return false;
    const Attributes attributes(message.sliced(Align(sizeof header)));
    quint32 table = header.rtm_table;
    attributes.number(RTA_TABLE, &table);
    // The local table mirrors the addresses, which are announced on their own.
    if (table == RT_TABLE_LOCAL || header.rtm_type == RTN_LOCAL ||
        header.rtm_type == RTN_BROADCAST || header.rtm_type == RTN_MULTICAST)
        return false;
    if (!attributes.ipv4(RTA_DST, &event->address))
        event->address = QHostAddress(quint32(0)); // the default route
    if (header.rtm_dst_len > 0 && IsLoopback(event->address))
        return false;
    quint32 interfaceIndex = 0;
    attributes.number(RTA_OIF, &interfaceIndex);
    event->kind = RouteEvent::Kind::RouteChanged;
    event->interfaceIndex = int(interfaceIndex);
    event->prefixLength = header.rtm_dst_len;
    return true;
}

} // namespace

QList<RouteEvent> ParseRouteMessages(QByteArrayView datagram)
{
    QList<RouteEvent> events;
    qsizetype offset = 0;
    nlmsghdr header{};
    while (ReadAt(datagram, offset, &header)) {
        const qsizetype length = header.nlmsg_len;
        if (length < qsizetype(sizeof(nlmsghdr)) || length > datagram.size() - offset)
            break;
        const QByteArrayView body =
            datagram.sliced(offset + Align(sizeof(nlmsghdr)), length - Align(sizeof(nlmsghdr)));
        RouteEvent event;
        bool wanted = false;
        switch (header.nlmsg_type) {
        case RTM_NEWADDR:
        case RTM_DELADDR:
            wanted = ReadAddress(header.nlmsg_type, body, &event);
            break;
        case RTM_NEWROUTE:
        case RTM_DELROUTE:
            wanted = ReadRoute(body, &event);
            break;
        case NLMSG_OVERRUN:
            wanted = true;
            break;
        default:
            break;
        }
        if (wanted)
            events.append(event);
        if (Align(length) >= datagram.size() - offset)
            break;
        offset += Align(length);
    }
    return events;
}
