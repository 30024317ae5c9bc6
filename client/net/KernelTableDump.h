// SPDX-License-Identifier: MIT
#pragma once

#include "RouteMessages.h"

#include <QList>

// Asks the kernel for one of its tables over rtnetlink, RTM_GETROUTE (routes) or
// RTM_GETADDR (interface addresses), of one family (AF_INET or AF_INET6), and reads the
// answer, which comes at once, as ParseRouteMessages does. Empty when the socket cannot
// be opened.
QList<RouteEvent> DumpKernelTable(quint16 requestType, quint8 family);
