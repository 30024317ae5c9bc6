// SPDX-License-Identifier: MIT
#pragma once

#include "IPv4Address.h"

#include <QString>

// Whether an address that the engine or tarvio.ini holds is one: neither empty (none
// detected or recorded yet) nor the unknown address that a failed detection leaves.
inline bool IsKnownAddress(const QString &address)
{
    return !address.isEmpty() && address != UnknownAddress;
}
