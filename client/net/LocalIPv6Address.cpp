// SPDX-License-Identifier: MIT
#include "LocalIPv6Address.h"

#include "IPv6Address.h"
#include "KernelTableDump.h"

#include <QNetworkInterface>

#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

namespace {

// Picks one IPv6 address in two passes: the query drops entries by the state of their interface,
// then the choice, which works from the list alone, drops others by flags and scope and keeps the
// most stable.
constexpr quint32 Unusable =
    IFA_F_TEMPORARY | IFA_F_DEPRECATED | IFA_F_TENTATIVE | IFA_F_OPTIMISTIC | IFA_F_DADFAILED;
constexpr quint32 Forever = 0xffffffff;

quint32 Stability(const RouteEvent &address)
{
    // A permanent address ranks level with one whose lifetime is unlimited, whatever lifetime came
    // with it.
    return (address.addressFlags & IFA_F_PERMANENT) ? Forever : address.preferredLifetime;
}

} // namespace

QString ChooseIPv6Address(const QList<RouteEvent> &addresses)
{
    const RouteEvent *best = nullptr;
    for (const RouteEvent &address : addresses) {
        if (address.kind != RouteEvent::Kind::AddressAdded ||
            address.address.protocol() != QAbstractSocket::IPv6Protocol ||
            (address.addressFlags & Unusable))
            continue;
        const QString text = address.address.toString();
        if (ClassifyIPv6Address(text) != IPv6Scope::Internet)
            continue;
        // Strictly greater, so a tie keeps the earlier entry: with lifetimes 600, 3600 and 3600
        // the second wins.
        if (!best || Stability(address) > Stability(*best))
            best = &address;
    }
    return best ? CanonicalIPv6Address(best->address.toString()) : QString();
}

QString QueryLocalIPv6Address()
{
    QList<RouteEvent> addresses = DumpKernelTable(RTM_GETADDR, AF_INET6);
    addresses.removeIf([](const RouteEvent &address) {
        // An interface that has gone since the dump gives an invalid object, so its address is
        // dropped too.
        const QNetworkInterface iface =
            QNetworkInterface::interfaceFromIndex(address.interfaceIndex);
        return !iface.isValid() || !iface.flags().testFlag(QNetworkInterface::IsUp) ||
               iface.flags().testFlag(QNetworkInterface::IsLoopBack);
    });
    return ChooseIPv6Address(addresses);
}
