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

// Messages and their attributes both start on 4-byte boundaries.
constexpr qsizetype Align(qsizetype length)
{
    return (length + NLMSG_ALIGNTO - 1) & ~qsizetype(NLMSG_ALIGNTO - 1);
}

qsizetype RecordLength(const nlmsghdr &header)
{
    return qsizetype(header.nlmsg_len);
}

qsizetype RecordLength(const rtattr &header)
{
    return qsizetype(header.rta_len);
}

// Calls visit(header, body) for each record of a run of records that begin with their own
// length (the messages of a datagram, the attributes of a message). The first record whose
// length does not fit ends the run.
template <typename Header, typename Visit> void ForEachRecord(QByteArrayView area, Visit visit)
{
    constexpr qsizetype HeaderSize = Align(sizeof(Header));
    static_assert(HeaderSize == qsizetype(sizeof(Header)));
    qsizetype offset = 0;
    Header header{};
    while (ReadAt(area, offset, &header)) {
        const qsizetype length = RecordLength(header);
        if (length < HeaderSize || length > area.size() - offset)
            return;
        visit(header, area.sliced(offset + HeaderSize, length - HeaderSize));
        offset += Align(length);
    }
}

// The attributes that follow a message's fixed header.
struct Attributes
{
    QByteArrayView payload[RTA_MAX + 1] = {};

    explicit Attributes(QByteArrayView area)
    {
        ForEachRecord<rtattr>(area, [this](const rtattr &header, QByteArrayView value) {
            if (header.rta_type <= RTA_MAX)
                payload[header.rta_type] = value;
        });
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

    bool ipv6(int type, QHostAddress *out) const
    {
        const QByteArrayView value = payload[type];
        if (value.size() != 16)
            return false;
        Q_IPV6ADDR bytes{};
        std::memcpy(bytes.c, value.data(), 16);
        *out = QHostAddress(bytes);
        return true;
    }

    // An address of the message's family.
    bool address(int family, int type, QHostAddress *out) const
    {
        return family == AF_INET ? ipv4(type, out) : ipv6(type, out);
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
    return address.isInSubnet(QHostAddress(QHostAddress::LocalHost), 8) ||
           address == QHostAddress(QHostAddress::LocalHostIPv6);
}

bool IsLinkLocalOrMulticast(const QHostAddress &address)
{
    return address.protocol() == QAbstractSocket::IPv6Protocol &&
           (address.isLinkLocal() || address.isMulticast());
}

int MaxPrefix(int family)
{
    return family == AF_INET ? 32 : 128;
}

bool ReadAddress(quint16 type, QByteArrayView message, RouteEvent *event)
{
    ifaddrmsg header{};
    if (!ReadAt(message, 0, &header) ||
        (header.ifa_family != AF_INET && header.ifa_family != AF_INET6) ||
        header.ifa_scope == RT_SCOPE_HOST || header.ifa_scope == RT_SCOPE_LINK ||
        header.ifa_prefixlen > MaxPrefix(header.ifa_family))
        return false;
    const int family = header.ifa_family;
    const Attributes attributes(message.sliced(Align(sizeof header)));
    // On a point-to-point link IFA_ADDRESS is the peer; IFA_LOCAL is always our own.
    if (!attributes.address(family, IFA_LOCAL, &event->address) &&
        !attributes.address(family, IFA_ADDRESS, &event->address))
        return false;
    if (IsLoopback(event->address) || IsLinkLocalOrMulticast(event->address))
        return false;
    // The header has room for the first eight flags; IFA_FLAGS holds them all.
    event->addressFlags = header.ifa_flags;
    attributes.number(IFA_FLAGS, &event->addressFlags);
    const QByteArrayView cache = attributes.payload[IFA_CACHEINFO];
    ifa_cacheinfo lifetimes{};
    if (ReadAt(cache, 0, &lifetimes))
        event->preferredLifetime = lifetimes.ifa_prefered;
    event->kind =
        type == RTM_NEWADDR ? RouteEvent::Kind::AddressAdded : RouteEvent::Kind::AddressRemoved;
    event->interfaceIndex = int(header.ifa_index);
    event->prefixLength = header.ifa_prefixlen;
    return true;
}

bool ReadRoute(QByteArrayView message, RouteEvent *event)
{
    rtmsg header{};
    if (!ReadAt(message, 0, &header) ||
        (header.rtm_family != AF_INET && header.rtm_family != AF_INET6) ||
        (header.rtm_flags & RTM_F_CLONED) || header.rtm_dst_len > MaxPrefix(header.rtm_family))
        return false;
    const int family = header.rtm_family;
    const Attributes attributes(message.sliced(Align(sizeof header)));
    quint32 table = header.rtm_table;
    attributes.number(RTA_TABLE, &table);
    // The local table mirrors the addresses, which are announced on their own.
    if (table == RT_TABLE_LOCAL || header.rtm_type == RTN_LOCAL ||
        header.rtm_type == RTN_BROADCAST || header.rtm_type == RTN_MULTICAST)
        return false;
    if (!attributes.address(family, RTA_DST, &event->address)) // the default route
        event->address = family == AF_INET ? QHostAddress(QHostAddress::AnyIPv4)
                                           : QHostAddress(QHostAddress::AnyIPv6);
    if (header.rtm_dst_len > 0 &&
        (IsLoopback(event->address) || IsLinkLocalOrMulticast(event->address)))
        return false;
    quint32 interfaceIndex = 0;
    attributes.number(RTA_OIF, &interfaceIndex);
    if (table == RT_TABLE_MAIN && attributes.address(family, RTA_GATEWAY, &event->gateway))
        attributes.number(RTA_PRIORITY, &event->metric);
    event->kind = RouteEvent::Kind::RouteChanged;
    event->interfaceIndex = int(interfaceIndex);
    event->prefixLength = header.rtm_dst_len;
    return true;
}

} // namespace

QList<RouteEvent> ParseRouteMessages(QByteArrayView datagram)
{
    QList<RouteEvent> events;
    ForEachRecord<nlmsghdr>(datagram, [&events](const nlmsghdr &header, QByteArrayView body) {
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
    });
    return events;
}
