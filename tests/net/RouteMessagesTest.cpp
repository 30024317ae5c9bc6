// SPDX-License-Identifier: MIT
#include "RouteMessages.h"
#include "DefaultGateway.h"

#include <gtest/gtest.h>

#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>

namespace {

using Kind = RouteEvent::Kind;

// Builds datagrams the way the kernel lays them out: native byte order, 4-byte padding.
void Pad(QByteArray &bytes)
{
    // Netlink starts each message and attribute on a 4-byte boundary, so the gap is filled with
    // zeros. An empty array or one already aligned stays as it is.
    while (bytes.size() % 4)
        bytes.append('\0');
}

// Copies the object's memory as it stands, so integers come out in the machine's own byte order,
// which netlink uses for headers and plain numbers. T has to be a flat type without pointers, such
// as the kernel structs here. The result owns its bytes, so a temporary may be passed.
template <typename T> QByteArray Bytes(const T &value)
{
    return QByteArray(reinterpret_cast<const char *>(&value), sizeof value);
}

// A header whose length field counts itself and the payload, then the payload, padded.
template <typename Header, typename Length>
QByteArray Framed(Header header, Length Header::*length, const QByteArray &payload)
{
    // The length is set before padding, because netlink counts the header and payload but not the
    // fill bytes. The 3-byte payload "abc" in an rtattr gives a length of 4 + 3 = 7 while the
    // result takes 8 bytes.
    header.*length = Length(sizeof header + payload.size());
    QByteArray out = Bytes(header) + payload;
    Pad(out);
    return out;
}

// The result is padded, so attributes can be joined with + and the next one still starts aligned.
// An attribute with a 4-byte payload takes 8 bytes.
QByteArray Attribute(quint16 type, const QByteArray &payload)
{
    rtattr header{};
    header.rta_type = type;
    return Framed(header, &rtattr::rta_len, payload);
}

QByteArray Ipv4(const char *text)
{
    return Bytes(htonl(QHostAddress(QString::fromLatin1(text)).toIPv4Address()));
}

// Q_IPV6ADDR already holds its 16 bytes in network order, so unlike in Ipv4() nothing is swapped.
QByteArray Ipv6(const char *text)
{
    const Q_IPV6ADDR bytes = QHostAddress(QString::fromLatin1(text)).toIPv6Address();
    return QByteArray(reinterpret_cast<const char *>(bytes.c), 16);
}

// For interface indexes, metrics, table numbers and flags. These stay in host order, so they must
// not go through htonl() as addresses do.
QByteArray Number(quint32 value)
{
    return Bytes(value);
}

// Wraps a body in the 16-byte netlink header. Flags, sequence number and port id stay 0. Since the
// result is padded, several messages joined with + form one datagram, as the kernel may send them.
QByteArray Message(quint16 type, const QByteArray &body)
{
    nlmsghdr header{};
    header.nlmsg_type = type;
    return Framed(header, &nlmsghdr::nlmsg_len, body);
}

// The ifaddrmsg is 8 bytes long, so the attributes behind it start aligned. The prefix is cut to 8
// bits but not checked against the family, which lets the cases send 33 for IPv4 or 129 for IPv6.
// The header's own flags stay 0; a case that wants flags adds IFA_FLAGS.
QByteArray Address(quint16 type, int index, const QByteArray &attributes, int prefix = 24,
                   quint8 scope = RT_SCOPE_UNIVERSE, quint8 family = AF_INET)
{
    ifaddrmsg header{};
    header.ifa_family = family;
    header.ifa_prefixlen = quint8(prefix);
    header.ifa_scope = scope;
    header.ifa_index = quint32(index);
    return Message(type, Bytes(header) + attributes);
}

// The cases fill this by position, so the order of the members matters: {RT_TABLE_UNSPEC} changes
// the table alone, and {RT_TABLE_MAIN, RTN_UNICAST, 24} sets the prefix too. An empty {} stands
// for an IPv4 unicast route of length 0 in the main table, which is a default route.
struct RouteHeader
{
    quint8 table = RT_TABLE_MAIN;
    quint8 type = RTN_UNICAST;
    quint8 dstLen = 0;
    quint32 flags = 0;
    quint8 family = AF_INET;
};

QByteArray Route(quint16 type, const RouteHeader &h, const QByteArray &attributes)
{
    rtmsg header{};
    header.rtm_family = h.family;
    header.rtm_dst_len = h.dstLen;
    header.rtm_table = h.table;
    header.rtm_type = h.type;
    header.rtm_flags = h.flags;
    return Message(type, Bytes(header) + attributes);
}

// Builds the event a case expects. Without a gateway the field keeps the default of RouteEvent,
// which is what a route straight out of an interface should give. A metric of 0 fits messages
// without RTA_PRIORITY.
RouteEvent Event(Kind kind, int index, const char *address, int prefix,
                 const char *gateway = nullptr, quint32 metric = 0)
{
    RouteEvent event;
    event.kind = kind;
    event.interfaceIndex = index;
    event.address = QHostAddress(QString::fromLatin1(address));
    event.prefixLength = prefix;
    if (gateway)
        event.gateway = QHostAddress(QString::fromLatin1(gateway));
    event.metric = metric;
    return event;
}

// Interface 2 and prefix 64 are fixed, so the IPv6 cases that expect an event must build their
// message with the same two values.
RouteEvent V6Address(Kind kind, const char *address, quint32 flags, quint32 preferred)
{
    RouteEvent event = Event(kind, 2, address, 64);
    event.addressFlags = flags;
    event.preferredLifetime = preferred;
    return event;
}

const QByteArray Local5 = Attribute(IFA_LOCAL, Ipv4("192.0.2.5"));
const QByteArray OnEth = Attribute(RTA_OIF, Number(2));

// One row of a table test. An empty expected list means that the datagram must be read without
// giving an event; what names the row in a failure.
struct Case
{
    const char *what;
    QByteArray datagram;
    QList<RouteEvent> expected;
};

} // namespace

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RouteEvent and not move into the unnamed one above. Gateway, metric, address flags and lifetime
// are not printed, so two events that differ just there look alike in a failure.
void PrintTo(const RouteEvent &e, std::ostream *os)
{
    *os << "{kind " << int(e.kind) << ", interface " << e.interfaceIndex << ", "
        << qPrintable(e.address.toString()) << "/" << e.prefixLength << "}";
}

// Checks which messages become events and what is taken from them. IFA_LOCAL goes before
// IFA_ADDRESS, since on a point-to-point link the latter is the peer. Loopback, link-local,
// host-scope, multicast and local-table entries give nothing. An overrun gives one default-built
// RouteEvent, so that lost messages still show.
TEST(RouteMessagesTest, WellFormedMessages)
{
    const RouteEvent added = Event(Kind::AddressAdded, 2, "192.0.2.5", 24);
    const RouteEvent defaultRoute = Event(Kind::RouteChanged, 2, "0.0.0.0", 0);
    // Some values need an attribute because the header field is too narrow: table 51820 does not
    // fit the 8-bit rtm_table, nor IFA_F_MANAGETEMPADDR the 8-bit ifa_flags. In ifa_cacheinfo the
    // preferred lifetime comes first, so {0, 3600, 0, 0} gives 0, valid for 3600 s; without that
    // attribute the expected lifetime is 0xffffffff, without end.
    const Case cases[] = {
        {"address added",
         Address(RTM_NEWADDR, 2, Attribute(IFA_ADDRESS, Ipv4("192.0.2.5")) + Local5),
         {added}},
        {"address removed",
         Address(RTM_DELADDR, 2, Local5),
         {Event(Kind::AddressRemoved, 2, "192.0.2.5", 24)}},
        {"point-to-point: the local end, not the peer",
         Address(RTM_NEWADDR, 2, Attribute(IFA_ADDRESS, Ipv4("198.51.100.1")) + Local5),
         {added}},
        {"only IFA_ADDRESS",
         Address(RTM_NEWADDR, 2, Attribute(IFA_ADDRESS, Ipv4("192.0.2.5"))),
         {added}},
        {"an attribute of an unknown type is passed over",
         Address(RTM_NEWADDR, 2, Attribute(0x7ff0, "xyzw") + Local5),
         {added}},
        {"loopback address",
         Address(RTM_NEWADDR, 1, Attribute(IFA_LOCAL, Ipv4("127.0.0.1")), 8),
         {}},
        {"host scope", Address(RTM_NEWADDR, 2, Local5, 32, RT_SCOPE_HOST), {}},
        {"IPv6 family with an IPv4-sized address",
         Address(RTM_NEWADDR, 2, Local5, 64, RT_SCOPE_UNIVERSE, AF_INET6),
         {}},
        {"IPv6 address with its flags and lifetimes",
         Address(RTM_NEWADDR, 2,
                 Attribute(IFA_ADDRESS, Ipv6("2001:db8::5")) +
                     Attribute(IFA_FLAGS, Number(IFA_F_DEPRECATED | IFA_F_MANAGETEMPADDR)) +
                     Attribute(IFA_CACHEINFO, Bytes(ifa_cacheinfo{0, 3600, 0, 0})),
                 64, RT_SCOPE_UNIVERSE, AF_INET6),
         {V6Address(Kind::AddressAdded, "2001:db8::5", IFA_F_DEPRECATED | IFA_F_MANAGETEMPADDR,
                    0)}},
        {"IPv6 address with the flags of the header only",
         Address(RTM_DELADDR, 2, Attribute(IFA_ADDRESS, Ipv6("fd00::5")), 64, RT_SCOPE_UNIVERSE,
                 AF_INET6),
         {V6Address(Kind::AddressRemoved, "fd00::5", 0, 0xffffffff)}},
        {"IPv6 link-local address",
         Address(RTM_NEWADDR, 2, Attribute(IFA_ADDRESS, Ipv6("fe80::5")), 64, RT_SCOPE_LINK,
                 AF_INET6),
         {}},
        {"IPv6 link-local address in universe scope",
         Address(RTM_NEWADDR, 2, Attribute(IFA_ADDRESS, Ipv6("fe80::5")), 64, RT_SCOPE_UNIVERSE,
                 AF_INET6),
         {}},
        {"IPv6 loopback",
         Address(RTM_NEWADDR, 1, Attribute(IFA_ADDRESS, Ipv6("::1")), 128, RT_SCOPE_UNIVERSE,
                 AF_INET6),
         {}},
        {"IPv6 prefix longer than 128",
         Address(RTM_NEWADDR, 2, Attribute(IFA_ADDRESS, Ipv6("2001:db8::5")), 129,
                 RT_SCOPE_UNIVERSE, AF_INET6),
         {}},
        {"no address at all", Address(RTM_NEWADDR, 2, QByteArray()), {}},
        {"default route", Route(RTM_NEWROUTE, {}, OnEth), {defaultRoute}},
        {"default route through a router, with its metric",
         Route(RTM_NEWROUTE, {},
               OnEth + Attribute(RTA_GATEWAY, Ipv4("192.168.1.1")) +
                   Attribute(RTA_PRIORITY, Number(600))),
         {Event(Kind::RouteChanged, 2, "0.0.0.0", 0, "192.168.1.1", 600)}},
        {"a policy table's router is not the home router",
         Route(RTM_NEWROUTE, {RT_TABLE_UNSPEC},
               Attribute(RTA_TABLE, Number(51820)) + Attribute(RTA_GATEWAY, Ipv4("10.0.0.1")) +
                   OnEth),
         {defaultRoute}},
        {"route removed, with a destination",
         Route(RTM_DELROUTE, {RT_TABLE_MAIN, RTN_UNICAST, 24},
               Attribute(RTA_DST, Ipv4("192.0.2.0")) + OnEth),
         {Event(Kind::RouteChanged, 2, "192.0.2.0", 24)}},
        {"a policy table named by RTA_TABLE",
         Route(RTM_NEWROUTE, {RT_TABLE_UNSPEC}, Attribute(RTA_TABLE, Number(51820)) + OnEth),
         {defaultRoute}},
        {"the local table", Route(RTM_NEWROUTE, {RT_TABLE_LOCAL, RTN_LOCAL, 32}, OnEth), {}},
        {"the local table named by RTA_TABLE",
         Route(RTM_NEWROUTE, {RT_TABLE_UNSPEC}, Attribute(RTA_TABLE, Number(RT_TABLE_LOCAL))),
         {}},
        {"broadcast route", Route(RTM_NEWROUTE, {RT_TABLE_MAIN, RTN_BROADCAST, 32}, OnEth), {}},
        {"cached route",
         Route(RTM_NEWROUTE, {RT_TABLE_MAIN, RTN_UNICAST, 32, RTM_F_CLONED}, OnEth),
         {}},
        {"route to the loopback net",
         Route(RTM_NEWROUTE, {RT_TABLE_MAIN, RTN_UNICAST, 8},
               Attribute(RTA_DST, Ipv4("127.0.0.0"))),
         {}},
        {"IPv6 default route through a link-local router",
         Route(RTM_NEWROUTE, {RT_TABLE_MAIN, RTN_UNICAST, 0, 0, AF_INET6},
               OnEth + Attribute(RTA_GATEWAY, Ipv6("fe80::1")) +
                   Attribute(RTA_PRIORITY, Number(1024))),
         {Event(Kind::RouteChanged, 2, "::", 0, "fe80::1", 1024)}},
        {"IPv6 prefix route",
         Route(RTM_DELROUTE, {RT_TABLE_MAIN, RTN_UNICAST, 64, 0, AF_INET6},
               Attribute(RTA_DST, Ipv6("2001:db8::")) + OnEth),
         {Event(Kind::RouteChanged, 2, "2001:db8::", 64)}},
        {"IPv6 link-local and multicast routes",
         Route(RTM_NEWROUTE, {RT_TABLE_MAIN, RTN_UNICAST, 64, 0, AF_INET6},
               Attribute(RTA_DST, Ipv6("fe80::")) + OnEth) +
             Route(RTM_NEWROUTE, {RT_TABLE_MAIN, RTN_UNICAST, 8, 0, AF_INET6},
                   Attribute(RTA_DST, Ipv6("ff00::")) + OnEth),
         {}},
        {"overrun", Message(NLMSG_OVERRUN, QByteArray()), {RouteEvent{}}},
        {"other message types",
         Message(NLMSG_DONE, Number(0)) + Message(RTM_NEWLINK, QByteArray(16, '\0')) +
             Message(NLMSG_ERROR, QByteArray(20, '\0')),
         {}},
        {"several messages in order",
         Address(RTM_DELADDR, 2, Local5) + Route(RTM_NEWROUTE, {}, OnEth) +
             Address(RTM_NEWADDR, 2, Local5),
         {Event(Kind::AddressRemoved, 2, "192.0.2.5", 24), defaultRoute, added}},
    };
    // Comparing whole lists checks number and order of the events too. EXPECT rather than ASSERT
    // lets the rows after a failing one still run.
    for (const Case &c : cases)
        EXPECT_EQ(ParseRouteMessages(c.datagram), c.expected) << c.what;
}

// Pins how far damage spreads. A bad message length ends the reading, since the next message
// cannot be found, but events before it stay. A bad attribute length drops its message. An
// attribute with a payload of the wrong size counts as absent: IFA_ADDRESS takes over from a
// 3-byte IFA_LOCAL, and a 2-byte interface index leaves 0.
TEST(RouteMessagesTest, MalformedMessagesAreIgnored)
{
    // 16 bytes of nlmsghdr, 8 of ifaddrmsg and 8 of attribute make 32. So left(10) cuts inside the
    // header, while left(20) keeps a whole header that promises 32 bytes.
    const QByteArray good = Address(RTM_NEWADDR, 2, Local5);
    const QList<RouteEvent> first = {Event(Kind::AddressAdded, 2, "192.0.2.5", 24)};
    QByteArray shortLength = good;
    shortLength[0] = 8; // nlmsg_len below the header's own size
    QByteArray longLength = good;
    // 32 + 4 = 36: still aligned and a plausible length, but 4 bytes more than the datagram has.
    longLength[0] = char(good.size() + 4);
    // The short bodies stay just under or well under the fixed structs: 11 bytes against the 12 of
    // rtmsg, 5 against the 8 of ifaddrmsg. The row with the short length in front expects nothing,
    // although a good message follows it.
    const Case cases[] = {
        {"empty", QByteArray(), {}},
        {"half a header", good.left(10), {}},
        {"length below the header", shortLength + good, {}},
        {"length past the datagram", longLength, {}},
        {"a good message, then half of one", good + good.left(20), first},
        {"a good message, then a bad length", good + shortLength, first},
        {"body shorter than ifaddrmsg", Message(RTM_NEWADDR, QByteArray(5, '\x02')), {}},
        {"body shorter than rtmsg", Message(RTM_NEWROUTE, QByteArray(11, '\x02')), {}},
        {"attribute length below its header",
         Address(RTM_NEWADDR, 2, QByteArray::fromHex("02000200") + Local5),
         {}},
        {"attribute length past the message",
         Address(RTM_NEWADDR, 2, QByteArray::fromHex("40000200c0000205")),
         {}},
        {"address of 3 bytes", Address(RTM_NEWADDR, 2, Attribute(IFA_LOCAL, "abc")), {}},
        {"address of 3 bytes, IFA_ADDRESS beside it",
         Address(RTM_NEWADDR, 2,
                 Attribute(IFA_LOCAL, "abc") + Attribute(IFA_ADDRESS, Ipv4("192.0.2.5"))),
         first},
        {"address prefix longer than 32", Address(RTM_NEWADDR, 2, Local5, 33), {}},
        {"route prefix longer than 32",
         Route(RTM_NEWROUTE, {RT_TABLE_MAIN, RTN_UNICAST, 40}, OnEth),
         {}},
        {"interface index of 2 bytes",
         Route(RTM_NEWROUTE, {}, Attribute(RTA_OIF, QByteArray("\x02\x00", 2))),
         {Event(Kind::RouteChanged, 0, "0.0.0.0", 0)}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParseRouteMessages(c.datagram), c.expected) << c.what;
}

// Every cut and every changed byte of a real-looking datagram: no read outside it (the
// sanitized build checks), and never more events than messages.
TEST(RouteMessagesTest, EveryPrefixAndEveryByteChangeIsSafe)
{
    // An address message of 40 bytes and a route message of 52, 92 in all. Two messages are the
    // reason for the limit of 2 events below.
    const QByteArray datagram =
        Address(RTM_NEWADDR, 2, Attribute(IFA_ADDRESS, Ipv4("192.0.2.5")) + Local5) +
        Route(RTM_NEWROUTE, {RT_TABLE_UNSPEC},
              Attribute(RTA_TABLE, Number(254)) + OnEth + Attribute(RTA_DST, Ipv4("192.0.2.0")));
    // The bound is inclusive, so both the empty view and the whole datagram are among the lengths
    // tried.
    for (qsizetype cut = 0; cut <= datagram.size(); ++cut)
        EXPECT_LE(ParseRouteMessages(QByteArrayView(datagram).first(cut)).size(), 2);
    for (qsizetype at = 0; at < datagram.size(); ++at) {
        // The small values make lengths that are shorter than a header, the large ones lengths
        // past the end. A length of 0 matters most: a loop that advanced by it would stand still,
        // so that the test ends at all is part of the check.
        for (char value : {'\x00', '\x01', '\x03', '\x7f', '\xff'}) {
            // A new copy for each value keeps it to one changed byte at a time.
            QByteArray changed = datagram;
            changed[at] = value;
            EXPECT_LE(ParseRouteMessages(changed).size(), 2) << "byte " << at;
        }
    }
}

namespace {

// Makes a route event directly, without going through the parser, so the choice of the gateway is
// tested by itself.
RouteEvent Via(const char *destination, int prefix, const char *gateway, quint32 metric,
               int index = 2)
{
    return Event(Kind::RouteChanged, index, destination, prefix, gateway, metric);
}

} // namespace

TEST(RouteMessagesTest, DefaultGatewayIsTheCheapestDefaultRouteThroughARouter)
{
    struct GatewayCase
    {
        const char *what;
        QList<RouteEvent> routes;
        const char *gateway; // "" for none
        int index;
    };
    const GatewayCase cases[] = {
        {"no routes", {}, "", 0},
        {"default route without a router (a tunnel)",
         {Event(Kind::RouteChanged, 5, "0.0.0.0", 0)},
         "",
         0},
        {"a route through a router that is not the default",
         {Via("10.8.0.0", 16, "192.168.1.254", 0)},
         "",
         0},
        {"the lower metric wins, whatever the order",
         {Via("0.0.0.0", 0, "192.168.1.1", 600, 2), Via("0.0.0.0", 0, "10.0.0.1", 100, 3)},
         "10.0.0.1",
         3},
        {"an address change is not a route",
         {Event(Kind::AddressAdded, 2, "192.168.1.5", 24), Via("0.0.0.0", 0, "192.168.1.1", 0)},
         "192.168.1.1",
         2},
    };
    // Address and interface are checked together, because the index must belong to the same route
    // as the chosen address.
    for (const GatewayCase &c : cases) {
        const DefaultGateway gateway = ChooseDefaultGateway(c.routes);
        EXPECT_EQ(gateway.address, QHostAddress(QString::fromLatin1(c.gateway))) << c.what;
        EXPECT_EQ(gateway.interfaceIndex, c.index) << c.what;
    }
}
