// SPDX-License-Identifier: MIT
#pragma once

#include "RouteMessages.h"

#include <QList>
#include <QString>

// Local detection over IPv6: the one of the machine's own addresses that its host names
// should point at. The addresses come from the kernel with their flags, which no other
// interface listing shows.

// Of the added addresses given (in the kernel's order), the global unicast ones
// (IPv6Scope::Internet) that are neither temporary (privacy addresses change daily),
// deprecated, tentative, optimistic nor failed in duplicate detection; of these a stable
// one first: a permanent address or the one with the longest preferred lifetime, the
// first of equals. The empty text when none is left.
QString ChooseIPv6Address(const QList<RouteEvent> &addresses);

// Asks the kernel for its IPv6 addresses and chooses among those of interfaces that are
// up and not loopback.
QString QueryLocalIPv6Address();
