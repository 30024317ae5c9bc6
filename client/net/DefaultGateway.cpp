// SPDX-License-Identifier: MIT
#include "DefaultGateway.h"

#include "KernelTableDump.h"

#include <linux/rtnetlink.h>
#include <sys/socket.h>

DefaultGateway ChooseDefaultGateway(const QList<RouteEvent> &routes)
{
    DefaultGateway best;
    quint32 bestMetric = 0;
    for (const RouteEvent &route : routes) {
        // A prefix length of 0 marks a default route; one without an IPv4 gateway names no router
        // and is passed over.
        if (route.kind != RouteEvent::Kind::RouteChanged || route.prefixLength != 0 ||
            route.gateway.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        // The null address lets the first candidate in whatever its metric; equal metrics keep the
        // earlier route.
        if (best.address.isNull() || route.metric < bestMetric) {
            best = {route.gateway, route.interfaceIndex};
            bestMetric = route.metric;
        }
    }
    return best;
}

DefaultGateway QueryDefaultGateway()
{
    return ChooseDefaultGateway(DumpKernelTable(RTM_GETROUTE, AF_INET));
}
