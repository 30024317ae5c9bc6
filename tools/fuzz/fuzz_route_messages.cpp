// SPDX-License-Identifier: MIT
// Reads any bytes as a datagram of the kernel's routing socket; checks what comes out.
#include "RouteMessages.h"

#include "FuzzCheck.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView datagram(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<RouteEvent> events = ParseRouteMessages(datagram);
    // Every message takes at least a netlink header of 16 bytes.
    check(events.size() <= datagram.size() / 16);
    for (const RouteEvent &event : events) {
        if (event.kind == RouteEvent::Kind::MessagesLost)
            continue;
        // An address or route of either family, its prefix within the family's width.
        const auto family = event.address.protocol();
        check(family == QAbstractSocket::IPv4Protocol || family == QAbstractSocket::IPv6Protocol);
        const int width = family == QAbstractSocket::IPv4Protocol ? 32 : 128;
        check(event.prefixLength >= 0 && event.prefixLength <= width);
        check(event.gateway.isNull() || event.gateway.protocol() == family);
    }
    return 0;
}
