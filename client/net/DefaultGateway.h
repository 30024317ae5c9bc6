// SPDX-License-Identifier: MIT
#pragma once

#include "RouteMessages.h"

#include <QHostAddress>
#include <QList>

// The router the kernel sends Internet traffic through.
struct DefaultGateway
{
    QHostAddress address; // null when the machine has no default route through a router
    int interfaceIndex = 0;

    bool operator==(const DefaultGateway &other) const
    {
        return address == other.address && interfaceIndex == other.interfaceIndex;
    }
    bool operator!=(const DefaultGateway &other) const { return !(*this == other); }
};

// Of the routes given, the default route through a router with the lowest metric.
DefaultGateway ChooseDefaultGateway(const QList<RouteEvent> &routes);

// Asks the kernel for its IPv4 routes (the answer is immediate) and chooses among them.
DefaultGateway QueryDefaultGateway();
